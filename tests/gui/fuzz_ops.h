// Runs paint-library operations with arbitrary arguments decoded from a byte
// string, on canvases of odd sizes with guarded (and, under AddressSanitizer,
// poisoned) margins. After every operation it checks the guard bytes and
// that no pixel operation touched the padding bits of a row; a violation
// aborts with one line on stderr.
#pragma once

#include <cstddef>
#include <cstdint>

namespace guifuzz {

// Returns the number of operations run.
uint64_t run(const uint8_t *data, size_t size);

} // namespace guifuzz
