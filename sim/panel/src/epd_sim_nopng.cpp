// Builds without libpng: no picture files, screens stay in memory.
#include "epd_sim.h"

namespace epdsim {

bool write_png(const std::string &, const std::vector<uint8_t> &, int, int) { return false; }

} // namespace epdsim
