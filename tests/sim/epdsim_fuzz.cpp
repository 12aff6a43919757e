// libFuzzer target: the input is a stream of (operation, value) byte pairs
// driving the emulated panel's lines, bytes and clock.
#include <cstddef>
#include <cstdint>

#include "epd_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
    epdsim::configure(epdsim::in_process_config());
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = in[i], v = in[i + 1];
        switch (op & 7) {
        case 0:
        case 1:
        case 2:
            epdsim::set_dc(op & 1);
            epdsim::set_cs(0);
            epdsim::spi_byte(v);
            break;
        case 3:
            // A run of data bytes, long enough to fill planes and windows.
            epdsim::set_dc(1);
            epdsim::set_cs(0);
            for (int k = 0; k < (op >> 3) * 1600; k++) epdsim::spi_byte(static_cast<uint8_t>(v + k));
            break;
        case 4:
            epdsim::set_rst(v & 1);
            break;
        case 5:
            epdsim::set_cs(v & 1);
            break;
        case 6:
            epdsim::advance_ns(uint64_t{v} << (op >> 3));
            break;
        default:
            (void)epdsim::busy();
            break;
        }
    }
    epdsim::finish();
    return 0;
}
