// The recording transport's event list.
#include "epd_port.h"

namespace rec {
std::vector<Event> &events() {
    static std::vector<Event> list;
    return list;
}
} // namespace rec
