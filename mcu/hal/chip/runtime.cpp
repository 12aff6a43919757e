// The two C library routines the compiler calls on its own (zero-filling a
// record, copying a block), small rather than fast: nothing in the firmware
// copies or fills more than a few dozen bytes with them. Built with
// -fno-tree-loop-distribute-patterns, so these loops stay loops.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memset(void *dest, int value, size_t count) {
    auto *d = static_cast<uint8_t *>(dest);
    while (count-- > 0u) *d++ = static_cast<uint8_t>(value);
    return dest;
}

void *memcpy(void *dest, const void *src, size_t count) {
    auto *d = static_cast<uint8_t *>(dest);
    const auto *s = static_cast<const uint8_t *>(src);
    while (count-- > 0u) *d++ = *s++;
    return dest;
}

} // extern "C"
