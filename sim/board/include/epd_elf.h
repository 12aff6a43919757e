// A firmware image as the board sees it: the bytes an ELF file puts into the
// STM32F103xB's flash, and the file's symbols for readable reports. Beneath
// it, the ELF32 file itself: header, program headers, sections and symbols
// as the file states them, for tools and tests that check how it is laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace epdboard {

constexpr uint32_t kFlashBase = 0x08000000u;
constexpr uint32_t kFlashSize = 128u * 1024u; // STM32F103xB
constexpr uint32_t kRamBase = 0x20000000u;
constexpr uint32_t kRamSize = 20u * 1024u;

// The ELF32 little-endian file as it is written, every table bounds-checked:
// a section or symbol table that lies outside the file is left empty.
struct ElfSection {
    std::string name; // empty where the section name table is unusable
    uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0;
};

struct ElfSegment {
    uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0; // as written: the Thumb bit set on functions
    uint32_t size = 0;
    int type = 0;       // STT_*
    uint16_t shndx = 0; // 0: undefined
};

struct ElfFile {
    std::vector<uint8_t> bytes;
    uint16_t type = 0, machine = 0;
    uint32_t entry = 0;
    bool program_headers_inside = false; // the program header table lies in the file
    std::vector<ElfSegment> segments;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols; // named ones, in file order

    const ElfSection *section(const std::string &name) const;
    const ElfSymbol *symbol(const std::string &name) const; // the first of that name
};

// Reads the tables of an ELF32 little-endian file; fails with a one-line
// message only for a file that is not one.
bool read_elf(std::vector<uint8_t> bytes, const std::string &path, ElfFile &file, std::string &error);

struct Symbol {
    std::string name;
    uint32_t address = 0; // Thumb bit cleared for functions
    uint32_t size = 0;
    bool function = false;
};

struct ElfImage {
    std::string path;
    std::vector<uint8_t> flash;  // kFlashSize bytes, erased flash (0xFF) where nothing loads
    uint32_t flash_used = 0;     // bytes from the start of flash up to the last loaded byte
    std::vector<Symbol> symbols; // sorted by address
    std::map<std::string, std::size_t> by_name;

    const Symbol *find(const std::string &name) const;
    // "name+0x12" for an address inside a known symbol, else "0x08001234".
    std::string describe(uint32_t address) const;
    // The symbol whose range holds the address (functions and objects), or null.
    const Symbol *containing(uint32_t address) const;
};

// The largest ELF file taken as a firmware image: 128 KB of flash with
// generous symbols and debug information stays far below it.
struct ImageLimits {
    std::size_t max_file_bytes = 32u << 20;
};

// Reads an ELF32 little-endian ARM executable. Every loadable segment with
// file contents must lie inside flash at its load (physical) address: that is
// what programming the chip writes, and the reset vector must point into
// flash or SRAM. Fails with a one-line message in error, also for a file
// that cannot be read or is larger than limits allow.
bool load_elf(const std::string &path, ElfImage &image, std::string &error);
bool load_elf(const std::string &path, ImageLimits limits, ElfImage &image, std::string &error);
// The same from bytes in memory (path is used in messages only).
bool parse_elf(const std::vector<uint8_t> &file, const std::string &path, ElfImage &image,
               std::string &error);

} // namespace epdboard
