// The emulator's memory over a long run of partial refreshes: a clock that
// updates a 240 x 104 window (3 120 bytes a load) once a minute, driven
// through the real panel operations. Prints the process's peak and present
// resident memory after 1 000 and 10 000 refreshes, and past the point where
// every record in memory has reached its cap, where it must stay flat.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "epd_ops.h"
#include "epd_ops_pi.h"
#include "epd_sim.h"

namespace {

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // KiB on Linux
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the heap holds now (allocated, whether touched or not).
double heap_mib() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

constexpr unsigned kRows = 104, kColumns = 240; // the window: 30 bytes a row

} // namespace

int main() {
    epdsim::configure(epdsim::in_process_config());
    std::vector<unsigned char> digits(kRows * kColumns / 8);
    std::printf("%10s  %13s  %12s  %12s  %14s  %10s\n", "refreshes", "heap MiB", "peak RSS MiB",
                "now RSS MiB", "commands kept", "log lines");
    auto line = [](unsigned n) {
        std::printf("%10u  %13.1f  %12.1f  %12.1f  %14zu  %10zu\n", n, heap_mib(), peak_mib(), resident_mib(),
                    epdsim::commands().size(), epdsim::log_lines().size());
        std::fflush(stdout);
    };
    line(0);
    EPD_Init();
    EPD_WhiteScreen_White_Basemap();
    EPD_Init_Part();
    const unsigned marks[] = {1000, 10000, 30000, 60000};
    unsigned done = 0;
    for (unsigned mark : marks) {
        for (; done < mark; done++) {
            for (std::size_t i = 0; i < digits.size(); i++) digits[i] = static_cast<unsigned char>(done + i);
            EPD_Dis_Part(280, 188, digits.data(), kRows, kColumns);
            epdsim::sleep_ns(60ull * 1000000000ull);
        }
        line(done);
    }
    return epdsim::screens().size() == done + 1 ? 0 : 1;
}
