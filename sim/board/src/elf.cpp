// ELF32 reader for firmware images. The file is outside input: every offset
// and size is checked against the file before it is used.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epd_elf.h"

namespace epdboard {

namespace {

// Assembles a little-endian value byte by byte, so alignment and host byte order don't matter.
// There is no bounds check: the caller must have proved that at + 1 (at + 3 for u32) lies within
// the file.
uint16_t u16(const std::vector<uint8_t> &f, std::size_t at) {
    return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}
uint32_t u32(const std::vector<uint8_t> &f, std::size_t at) {
    return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
           (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}

// [offset, offset + size) lies inside a file of file_size bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
    // Subtracts only after the first comparison holds, so nothing wraps. For offset 90, size 20
    // and a 100-byte file, 20 <= 10 fails. An empty range exactly at the end passes.
    return offset <= file_size && size <= file_size - offset;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr int kSttObject = 1;
constexpr int kSttFunc = 2;

// A NUL-terminated, non-empty name at `at` of a string table of `size`
// bytes at `table`; empty when it is not one.
std::string name_at(const std::vector<uint8_t> &f, uint32_t table, uint32_t size, uint32_t at) {
    // Also covers an empty table, so a caller without a string table can pass size 0 and gets an
    // empty name. For any other size the caller must already have checked that the table lies
    // inside the file.
    if (at >= size) return {};
    const char *begin = reinterpret_cast<const char *>(&f[table + at]);
    const std::size_t len = strnlen(begin, size - at);
    if (len == size - at) return {}; // unterminated
    return std::string(begin, len);
}

// Fills sections and symbols as far as the file allows. A missing or malformed table is skipped
// without an error, because loading flash needs only the program headers. The fixed header reads
// rely on read_elf having required 52 bytes.
void read_sections(ElfFile &file) {
    const std::vector<uint8_t> &f = file.bytes;
    const uint32_t shoff = u32(f, 32);
    const uint16_t shentsize = u16(f, 46);
    const uint16_t shnum = u16(f, 48);
    const uint16_t shstrndx = u16(f, 50);
    // The loop reads header fields up to offset 36 + 4, so an entry needs at least 40 bytes.
    if (shoff == 0 || shnum == 0 || shentsize < 40) return;
    // Both factors are 16-bit and would be multiplied as int, which 65535 * 65535 overflows; hence
    // the cast.
    if (!inside(shoff, static_cast<uint64_t>(shentsize) * shnum, f.size())) return;
    auto header = [&](uint32_t s) { return shoff + static_cast<std::size_t>(s) * shentsize; };
    uint32_t names = 0, names_size = 0;
    if (shstrndx < shnum && inside(u32(f, header(shstrndx) + 16), u32(f, header(shstrndx) + 20), f.size())) {
        names = u32(f, header(shstrndx) + 16);
        names_size = u32(f, header(shstrndx) + 20);
    }
    for (uint16_t s = 0; s < shnum; s++) {
        const std::size_t sh = header(s);
        ElfSection sec;
        sec.name = name_at(f, names, names_size, u32(f, sh));
        sec.type = u32(f, sh + 4);
        sec.flags = u32(f, sh + 8);
        sec.addr = u32(f, sh + 12);
        sec.offset = u32(f, sh + 16);
        sec.size = u32(f, sh + 20);
        // Stored before any check of its contents, so offset and size of a recorded section may
        // point outside the file.
        file.sections.push_back(sec);
        if (sec.type != kShtSymtab) continue;
        // For a symbol table, link is the index of the section that holds its names.
        const uint32_t link = u32(f, sh + 24);
        const uint32_t entsize = u32(f, sh + 36);
        // The lower bound on entsize keeps the reads up to st + 15 within an entry, and also rules
        // out a zero step that would never end the loop below.
        if (entsize < 16 || link >= shnum || !inside(sec.offset, sec.size, f.size())) continue;
        const uint32_t stroff = u32(f, header(link) + 16);
        const uint32_t strsize = u32(f, header(link) + 20);
        if (!inside(stroff, strsize, f.size())) continue;
        // A trailing partial entry is ignored: with size 40 and entsize 16, entries at 0 and 16
        // are read, and 32 + 16 exceeds 40.
        for (uint32_t e = 0; e + entsize <= sec.size; e += entsize) {
            const std::size_t st = sec.offset + e;
            ElfSymbol sym;
            sym.name = name_at(f, stroff, strsize, u32(f, st));
            if (sym.name.empty()) continue;
            sym.value = u32(f, st + 4);
            sym.size = u32(f, st + 8);
            // The low four bits hold the type, the high four the binding: 0x12 gives 2, a
            // function.
            sym.type = f[st + 12] & 0xF;
            sym.shndx = u16(f, st + 14);
            file.symbols.push_back(sym);
        }
    }
}

void read_segments(ElfFile &file) {
    const std::vector<uint8_t> &f = file.bytes;
    const uint32_t phoff = u32(f, 28);
    const uint16_t phentsize = u16(f, 42);
    const uint16_t phnum = u16(f, 44);
    if (phentsize < 32 || !inside(phoff, static_cast<uint64_t>(phentsize) * phnum, f.size())) return;
    // Set even when the table has zero entries; parse_elf uses it to tell a misplaced table from
    // an empty one.
    file.program_headers_inside = true;
    for (uint16_t i = 0; i < phnum; i++) {
        const std::size_t ph = phoff + static_cast<std::size_t>(i) * phentsize;
        ElfSegment seg;
        seg.type = u32(f, ph);
        seg.offset = u32(f, ph + 4);
        seg.vaddr = u32(f, ph + 8);
        seg.paddr = u32(f, ph + 12);
        seg.filesz = u32(f, ph + 16);
        seg.memsz = u32(f, ph + 20);
        file.segments.push_back(seg);
    }
}

// The functions and data objects of the image, Thumb bit cleared, sorted by
// address.
void take_symbols(const ElfFile &file, ElfImage &image) {
    for (const ElfSymbol &s : file.symbols) {
        // Section index 0 marks an undefined symbol, one that is only referenced here and has no
        // address.
        if ((s.type != kSttFunc && s.type != kSttObject) || s.shndx == 0) continue;
        Symbol sym;
        sym.name = s.name;
        sym.function = s.type == kSttFunc;
        // A Thumb function at 0x08000120 is recorded as 0x08000121. Data keeps its low bit, since
        // an object may sit at an odd address.
        sym.address = sym.function ? (s.value & ~1u) : s.value;
        sym.size = s.size;
        image.symbols.push_back(sym);
    }
    std::stable_sort(image.symbols.begin(), image.symbols.end(),
                     [](const Symbol &a, const Symbol &b) { return a.address < b.address; });
    // The map stores indices, so it must be built after the sort. Among equal names the one at the
    // lowest address is kept.
    for (std::size_t i = 0; i < image.symbols.size(); i++)
        image.by_name.emplace(image.symbols[i].name, i); // first of equal names wins
}

} // namespace

// The pointer refers into symbols and goes stale when the image is parsed again.
const Symbol *ElfImage::find(const std::string &name) const {
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : &symbols[it->second];
}

// Relies on the address order set up by take_symbols. Later matches replace earlier ones, so the
// innermost start wins: with A at 0x100 size 0x20 and B at 0x110 size 4, 0x112 gives B and 0x118
// gives A. A symbol of size 0 covers one byte.
const Symbol *ElfImage::containing(uint32_t address) const {
    const Symbol *best = nullptr;
    for (const Symbol &s : symbols) {
        if (s.address > address) break;
        if (address < s.address + std::max<uint32_t>(s.size, 1u)) best = &s;
    }
    return best;
}

// With main at 0x08000120, address 0x08000124 gives "0x08000124 (main+0x4)"; the start itself has
// no offset, and an address in no symbol is just the number.
std::string ElfImage::describe(uint32_t address) const {
    const Symbol *s = containing(address);
    if (!s) return hex(address);
    char buf[32];
    std::snprintf(buf, sizeof buf, "+0x%X", address - s->address);
    return hex(address) + " (" + s->name + (address == s->address ? "" : buf) + ")";
}

const ElfSection *ElfFile::section(const std::string &name) const {
    for (const ElfSection &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

const ElfSymbol *ElfFile::symbol(const std::string &name) const {
    for (const ElfSymbol &s : symbols)
        if (s.name == name) return &s;
    return nullptr;
}

bool read_elf(std::vector<uint8_t> bytes, const std::string &path, ElfFile &file, std::string &error) {
    file = ElfFile{};
    file.bytes = std::move(bytes);
    const std::vector<uint8_t> &f = file.bytes;
    auto fail = [&](const std::string &why) {
        error = path + ": " + why;
        return false;
    };
    // 52 bytes is the full ELF32 header, which makes the fixed-offset reads here and in the two
    // readers valid. The magic is split into two literals because E is a hex digit and would
    // otherwise join the \x7F escape.
    if (f.size() < 52 || std::memcmp(f.data(),
                                     "\x7F"
                                     "ELF",
                                     4) != 0)
        return fail("not an ELF file");
    if (f[4] != 1 || f[5] != 1) return fail("not a 32-bit little-endian ELF file");
    file.type = u16(f, 16);
    file.machine = u16(f, 18);
    file.entry = u32(f, 24);
    read_segments(file);
    read_sections(file);
    return true;
}

// On failure, image may be partly filled; only a true result makes it usable.
bool parse_elf(const std::vector<uint8_t> &bytes, const std::string &path, ElfImage &image,
               std::string &error) {
    image = ElfImage{};
    image.path = path;
    // Bytes that no segment covers keep 0xFF, the value of erased flash.
    image.flash.assign(kFlashSize, 0xFF);
    auto fail = [&](const std::string &why) {
        error = path + ": " + why;
        return false;
    };
    ElfFile file;
    if (!read_elf(bytes, path, file, error)) return false;
    const std::vector<uint8_t> &f = file.bytes;
    if (file.type != 2) return fail("not an executable (ELF type is not EXEC)");
    if (file.machine != 40) return fail("not an ARM image");
    // Tested before the bounds flag so that an image without any headers gets its own message.
    if (u16(f, 44) == 0) return fail("no program headers");
    if (!file.program_headers_inside) return fail("program headers lie outside the file");
    bool loaded = false;
    for (const ElfSegment &seg : file.segments) {
        if (seg.type != kPtLoad) continue;
        if (seg.filesz == 0) continue; // .bss and the stack: nothing to program
        if (!inside(seg.offset, seg.filesz, f.size())) return fail("a segment lies outside the file");
        // Uses the physical address, where the bytes are stored: initialised data runs at a RAM
        // vaddr but is kept in flash. The first test keeps the subtraction from wrapping.
        if (seg.paddr < kFlashBase || !inside(seg.paddr - kFlashBase, seg.filesz, kFlashSize))
            return fail("a segment of " + std::to_string(seg.filesz) + " bytes at " + hex(seg.paddr) +
                        " does not lie in flash (" + hex(kFlashBase) + ", 128 KB)");
        std::memcpy(&image.flash[seg.paddr - kFlashBase], &f[seg.offset], seg.filesz);
        // A high-water mark from the flash base, gaps included: 0x20 bytes at base + 0x100 give
        // 0x120.
        image.flash_used = std::max(image.flash_used, seg.paddr - kFlashBase + seg.filesz);
        loaded = true;
    }
    if (!loaded) return fail("nothing to load into flash");
    // Word 0 is the initial stack pointer and word 1, at offset 4, the reset vector, so both need
    // 8 bytes.
    if (image.flash_used < 8) return fail("no vector table at the start of flash");
    // The core fetches its first instruction from the reset vector: only
    // flash (or its boot alias at 0) and SRAM hold code it could run.
    uint32_t reset = 0;
    std::memcpy(&reset, &image.flash[4], 4);
    const uint32_t entry = reset & ~1u;
    const bool runnable = entry < kFlashSize || (entry >= kFlashBase && entry - kFlashBase < kFlashSize) ||
                          (entry >= kRamBase && entry - kRamBase < kRamSize);
    if (!runnable) return fail("the reset vector " + hex(reset) + " points outside flash and SRAM");
    take_symbols(file, image);
    return true;
}

bool load_elf(const std::string &path, ImageLimits limits, ElfImage &image, std::string &error) {
    // A plain read() loop with a size bound: a directory, a device such as
    // /dev/zero or an endless pipe ends in a one-line error, not an
    // exception or an exhausted heap.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it has to be recognised here to get a clear
    // message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = path + ": is a directory, not a firmware image";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the read before any data arrived; just try again.
            if (errno == EINTR) continue;
            // The message is built before close, which may change errno.
            error = path + ": read error: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Checked before appending, so the buffer never grows past the limit; a file of exactly
        // that size is accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > limits.max_file_bytes) {
            ::close(fd);
            error = path + ": larger than " + std::to_string(limits.max_file_bytes >> 20) +
                    " MB, too large for a firmware image of a 128 KB flash";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return parse_elf(bytes, path, image, error);
}

bool load_elf(const std::string &path, ElfImage &image, std::string &error) {
    return load_elf(path, ImageLimits{}, image, error);
}

} // namespace epdboard
