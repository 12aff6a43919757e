// libFuzzer entry over the fuzz interpreter (built with clang's
// -fsanitize=fuzzer,address,undefined when clang++-14 is present).
#include <cstdio>

#include "fuzz_ops.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The circle's console line for centres off the view would flood the run.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    guifuzz::run(data, size);
    return 0;
}
