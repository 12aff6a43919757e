// Preloaded into epd_demo by the sequence test: records every lguSleep with
// the number of SPI bytes sent before it, and passes every call on to the
// lgpio underneath. That it works at all shows that a preloaded library can
// interpose the lg calls of the program.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

long long spi_bytes;

FILE *log_file() {
    static FILE *f = [] {
        const char *path = std::getenv("EPD_SPY_LOG");
        return path ? std::fopen(path, "w") : nullptr;
    }();
    return f;
}

template <typename F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int lgSpiWrite(int handle, const char *txBuf, int count) {
    static auto real = next<int (*)(int, const char *, int)>("lgSpiWrite");
    const int result = real(handle, txBuf, count);
    if (result > 0) spi_bytes += result;
    return result;
}

void lguSleep(double sleepSecs) {
    static auto real = next<void (*)(double)>("lguSleep");
    if (FILE *f = log_file()) {
        std::fprintf(f, "%lld %.6f\n", spi_bytes, sleepSecs);
        std::fflush(f);
    }
    real(sleepSecs);
}

} // extern "C"
