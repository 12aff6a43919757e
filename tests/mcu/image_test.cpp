// The chip image epd_firmware.elf as the STM32F103xB will boot it: the
// vector table at the start of flash, where everything lies, and what is
// not in it. Read straight from the ELF file.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "main.h"
#include "test_files.h"

namespace {

// The regions of the firmware's linker script (the build reads them from it).
constexpr uint32_t kFlash = EPD_FLASH_ORIGIN, kFlashSize = EPD_FLASH_LENGTH;
constexpr uint32_t kRam = EPD_RAM_ORIGIN, kRamSize = EPD_RAM_LENGTH;

struct Section {
    uint32_t addr = 0, size = 0, offset = 0, type = 0, flags = 0;
};

struct Image {
    std::vector<uint8_t> bytes;
    Elf32_Ehdr header{};
    std::map<std::string, Section> sections;
    std::map<std::string, Elf32_Sym> symbols;
    std::vector<Elf32_Phdr> segments;

    template <typename T>
    T at(size_t offset) const {
        T value{};
        if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, &bytes[offset], sizeof(T));
        return value;
    }
    Section section(const std::string &name) const {
        auto it = sections.find(name);
        return it == sections.end() ? Section{} : it->second;
    }
    uint32_t symbol(const std::string &name) const {
        auto it = symbols.find(name);
        return it == symbols.end() ? 0 : it->second.st_value;
    }
    // Bytes of flash at a given address, through the section holding it.
    std::vector<uint8_t> flash(uint32_t addr, uint32_t size) const {
        for (const auto &[name, s] : sections) {
            if (s.type == SHT_NOBITS || addr < s.addr || addr + size > s.addr + s.size) continue;
            const size_t off = s.offset + (addr - s.addr);
            return std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + off + size);
        }
        return {};
    }
};

const Image &image() {
    static const Image img = [] {
        Image m;
        m.bytes = epdtest::read_bytes(EPD_FIRMWARE_ELF);
        if (m.bytes.size() < sizeof(Elf32_Ehdr)) return m;
        m.header = m.at<Elf32_Ehdr>(0);
        std::vector<Elf32_Shdr> sh;
        for (int i = 0; i < m.header.e_shnum; i++)
            sh.push_back(m.at<Elf32_Shdr>(m.header.e_shoff + i * sizeof(Elf32_Shdr)));
        const Elf32_Shdr &names = sh.at(m.header.e_shstrndx);
        for (const Elf32_Shdr &s : sh) {
            const char *name = reinterpret_cast<const char *>(&m.bytes[names.sh_offset + s.sh_name]);
            m.sections[name] = {s.sh_addr, s.sh_size, s.sh_offset, s.sh_type, s.sh_flags};
            if (s.sh_type != SHT_SYMTAB) continue;
            const Elf32_Shdr &strings = sh.at(s.sh_link);
            for (uint32_t off = 0; off + sizeof(Elf32_Sym) <= s.sh_size; off += sizeof(Elf32_Sym)) {
                const auto sym = m.at<Elf32_Sym>(s.sh_offset + off);
                const char *sname = reinterpret_cast<const char *>(&m.bytes[strings.sh_offset + sym.st_name]);
                if (*sname != '\0' && !m.symbols.count(sname)) m.symbols[sname] = sym;
            }
        }
        for (int i = 0; i < m.header.e_phnum; i++)
            m.segments.push_back(m.at<Elf32_Phdr>(m.header.e_phoff + i * sizeof(Elf32_Phdr)));
        return m;
    }();
    return img;
}

TEST(ChipImage, IsACortexM3ProgramEnteredAtItsResetHandler) {
    const Image &m = image();
    ASSERT_GE(m.bytes.size(), sizeof(Elf32_Ehdr)) << "cannot read " << EPD_FIRMWARE_ELF;
    ASSERT_EQ(std::memcmp(m.header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(m.header.e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(m.header.e_machine, EM_ARM);
    EXPECT_EQ(m.header.e_type, ET_EXEC);
    EXPECT_EQ(m.header.e_entry, m.symbol("Reset_Handler"));
    EXPECT_EQ(m.header.e_entry & 1u, 1u) << "Thumb code";
}

TEST(ChipImage, VectorTableOpensTheFlash) {
    const Image &m = image();
    const Section v = m.section(".isr_vector");
    ASSERT_EQ(v.addr, kFlash);
    ASSERT_EQ(v.size, (16u + 43u) * 4u) << "16 system words and 43 device vectors";
    std::vector<uint32_t> words(59);
    std::memcpy(words.data(), &m.bytes[v.offset], v.size);

    EXPECT_EQ(words[0], kRam + kRamSize) << "initial stack pointer: the top of RAM";
    EXPECT_EQ(words[0], m.symbol("_estack"));
    const char *system[16] = {nullptr,          "Reset_Handler",     "NMI_Handler",
                              "HardFault_Handler", "MemManage_Handler", "BusFault_Handler",
                              "UsageFault_Handler", nullptr,           nullptr,
                              nullptr,          nullptr,             "SVC_Handler",
                              "DebugMon_Handler", nullptr,           "PendSV_Handler",
                              "SysTick_Handler"};
    for (int i = 1; i < 16; i++) {
        SCOPED_TRACE("word " + std::to_string(i));
        if (system[i] == nullptr) {
            EXPECT_EQ(words[i], 0u) << "reserved";
            continue;
        }
        ASSERT_NE(m.symbol(system[i]), 0u) << system[i];
        EXPECT_EQ(words[i], m.symbol(system[i])) << system[i];
        EXPECT_EQ(words[i] & 1u, 1u) << system[i] << " without the Thumb bit";
    }
    const uint32_t fallback = m.symbol("Default_Handler");
    ASSERT_NE(fallback, 0u);
    for (int i = 16; i < 59; i++) EXPECT_EQ(words[i], fallback) << "device vector " << i - 16;
}

TEST(ChipImage, RamHoldsSmallDataTheHandlesAndA1KStackAtTheTop) {
    const Image &m = image();
    const Section data = m.section(".data"), bss = m.section(".bss"), stack = m.section("._stack");
    EXPECT_EQ(data.addr, kRam);
    EXPECT_LE(data.size, 16u) << "the tick variables and SystemCoreClock";
    EXPECT_GE(bss.addr, data.addr + data.size);
    EXPECT_EQ(stack.size, 1024u);
    EXPECT_EQ(stack.addr + stack.size, kRam + kRamSize);
    EXPECT_LE(bss.addr + bss.size, stack.addr);
    for (const char *handle : {"hspi2", "huart1", "uwTick"}) {
        const uint32_t a = m.symbol(handle);
        EXPECT_TRUE(a >= bss.addr && a < bss.addr + bss.size) << handle << " in .bss";
    }
    // No heap, no allocator, nothing that needs a C library's start-up.
    EXPECT_EQ(m.sections.count(".heap"), 0u);
    for (const char *name : {"malloc", "free", "_sbrk", "sbrk", "_malloc_r", "_Znwj", "_Znaj", "_ZdlPv",
                             "__cxa_atexit", "__libc_init_array", "_init", "abort", "__aeabi_unwind_cpp_pr0"})
        EXPECT_EQ(m.symbols.count(name), 0u) << name;
    EXPECT_EQ(m.section(".init_array").size, 0u) << "no static constructors";
}

TEST(ChipImage, FlashHoldsCodePicturesAndTheInitialData) {
    const Image &m = image();
    uint32_t flash_end = kFlash;
    for (const auto &[name, s] : m.sections) {
        if ((s.flags & SHF_ALLOC) == 0 || s.size == 0 || s.addr < kFlash || s.addr >= kFlash + kFlashSize)
            continue;
        EXPECT_LE(s.addr + s.size, kFlash + kFlashSize) << name;
        flash_end = std::max(flash_end, s.addr + s.size);
    }
    // .data's initial values are loaded from flash, right after the rest.
    bool found = false;
    for (const Elf32_Phdr &p : m.segments) {
        if (p.p_type != PT_LOAD || p.p_vaddr != kRam || p.p_filesz == 0) continue;
        found = true;
        EXPECT_GE(p.p_paddr, flash_end - 4);
        EXPECT_LE(p.p_paddr + p.p_filesz, kFlash + kFlashSize);
        flash_end = p.p_paddr + p.p_filesz;
    }
    EXPECT_TRUE(found) << ".data has a load address in flash";
    const std::vector<uint8_t> bin = epdtest::read_bytes(std::string(EPD_FIRMWARE_ELF, std::strlen(EPD_FIRMWARE_ELF) - 4) + ".bin");
    EXPECT_EQ(bin.size(), flash_end - kFlash) << "the raw image covers the used flash";
    ASSERT_GE(bin.size(), 236u);
    EXPECT_TRUE(std::equal(bin.begin(), bin.begin() + 236, m.flash(kFlash, 236).begin()));

    // The pictures and glyphs, the same bytes as the host build's.
    const struct {
        const char *name;
        const unsigned char *host;
        uint32_t size;
    } data[] = {{"gImage_1", gImage_1, 12000}, {"gImage_2", gImage_2, 12000}, {"Num", Num, 6240},
                {"gImage_numdot", gImage_numdot, 624}};
    for (const auto &d : data) {
        SCOPED_TRACE(d.name);
        ASSERT_EQ(m.symbols.count(d.name), 1u);
        const Elf32_Sym &s = m.symbols.at(d.name);
        EXPECT_EQ(s.st_size, d.size);
        const std::vector<uint8_t> bytes = m.flash(s.st_value, d.size);
        ASSERT_EQ(bytes.size(), d.size) << "in flash";
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.host));
    }
}

TEST(ChipImage, CarriesOnlyThisBuildsPanelOperations) {
    const Image &m = image();
    // The Raspberry Pi builds' operations and link set-up are not compiled in.
    for (const char *name : {"EPD_GPIO_Init", "EPD_Init_Gui", "EPD_Init_Fast", "EPD_WhiteScreen_ALL",
                             "EPD_WhiteScreen_ALL_Fast", "EPD_WhiteScreen_Black", "EPD_SetRAMValue_BaseMap",
                             "EPD_Dis_Part", "Epaper_Write_Command", "Epaper_Write_Data"})
        EXPECT_EQ(m.symbols.count(name), 0u) << name;
}

}  // namespace
