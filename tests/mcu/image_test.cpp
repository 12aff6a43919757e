// The chip image epd_firmware.elf as the STM32F103xB will boot it: the
// vector table at the start of flash, where everything lies, and what is
// not in it. Read straight from the ELF file.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "epd_elf.h"
#include "main.h"
#include "test_files.h"

namespace {

// The regions of the firmware's linker script (the build reads them from it).
constexpr uint32_t kFlash = EPD_FLASH_ORIGIN, kFlashSize = EPD_FLASH_LENGTH;
// kRam + kRamSize is one past the last RAM byte, the address the stack pointer and end-of-stack
// checks compare with.
constexpr uint32_t kRam = EPD_RAM_ORIGIN, kRamSize = EPD_RAM_LENGTH;

// The ELF file's own tables, through the board emulator's ELF reader.
struct Image {
    epdboard::ElfFile file;
    std::string error; // why the file could not be read as ELF32

    // A missing section comes back as an empty value, so a test can read its size without a null
    // check; the .init_array check relies on this to accept an image that has no such section.
    epdboard::ElfSection section(const std::string &name) const {
        const epdboard::ElfSection *s = file.section(name);
        return s ? *s : epdboard::ElfSection{};
    }
    bool has_section(const std::string &name) const { return file.section(name) != nullptr; }
    bool has_symbol(const std::string &name) const { return file.symbol(name) != nullptr; }
    // Gives 0 for a missing symbol. A reserved vector word is 0 too, so a test must rule out 0
    // before taking a match as proof.
    uint32_t symbol(const std::string &name) const {
        const epdboard::ElfSymbol *s = file.symbol(name);
        return s ? s->value : 0;
    }
    // Bytes of flash at a given address, through the section holding it.
    std::vector<uint8_t> flash(uint32_t addr, uint32_t size) const {
        for (const epdboard::ElfSection &s : file.sections) {
            // NOBITS sections such as .bss have no bytes in the file. The whole range must lie in
            // one section: 236 bytes from kFlash just fit a 236-byte .isr_vector, while 240 would
            // find nothing there.
            if (s.type == SHT_NOBITS || addr < s.addr || addr + size > s.addr + s.size) continue;
            // The distance into the section is the same in memory and in the file: an address 8
            // bytes past s.addr is read at s.offset + 8.
            const size_t off = s.offset + (addr - s.addr);
            if (off + size > file.bytes.size()) return {};
            return std::vector<uint8_t>(file.bytes.begin() + off, file.bytes.begin() + off + size);
        }
        return {};
    }
};

const Image &image() {
    // Read once, on the first call, and then shared read-only by the tests. A read failure is kept
    // in m.error rather than reported here.
    static const Image img = [] {
        Image m;
        epdboard::read_elf(epdtest::read_bytes(EPD_FIRMWARE_ELF), EPD_FIRMWARE_ELF, m.file, m.error);
        return m;
    }();
    return img;
}

TEST(ChipImage, IsACortexM3ProgramEnteredAtItsResetHandler) {
    const Image &m = image();
    // The reader takes only a file with the ELF magic, 32-bit and little-endian.
    ASSERT_TRUE(m.error.empty()) << m.error;
    ASSERT_GE(m.file.bytes.size(), sizeof(Elf32_Ehdr));
    EXPECT_EQ(m.file.bytes[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(m.file.machine, EM_ARM);
    EXPECT_EQ(m.file.type, ET_EXEC);
    EXPECT_EQ(m.file.entry, m.symbol("Reset_Handler"));
    // Cortex-M runs Thumb code only, and a function's symbol value carries that state in bit 0, so
    // the entry address is odd although the code itself starts at the even address below it.
    EXPECT_EQ(m.file.entry & 1u, 1u) << "Thumb code";
}

TEST(ChipImage, VectorTableOpensTheFlash) {
    const Image &m = image();
    const epdboard::ElfSection v = m.section(".isr_vector");
    ASSERT_EQ(v.addr, kFlash);
    // 59 words of 4 bytes make 236. This has to stop the test on a mismatch, because the memcpy
    // below copies v.size bytes into a vector of exactly 59 words.
    ASSERT_EQ(v.size, (16u + 43u) * 4u) << "16 system words and 43 device vectors";
    std::vector<uint32_t> words(59);
    std::memcpy(words.data(), &m.file.bytes[v.offset], v.size);

    // The core loads its stack pointer from word 0 at reset. The stack grows down and decrements
    // before storing, so the first push lands at kRam + kRamSize - 4, inside RAM.
    EXPECT_EQ(words[0], kRam + kRamSize) << "initial stack pointer: the top of RAM";
    EXPECT_EQ(words[0], m.symbol("_estack"));
    // Indexed by vector word. Words 7 to 10 and 13 are reserved; entry 0 is only a placeholder,
    // since word 0 holds the stack pointer and the loop starts at 1.
    const char *system[16] = {nullptr,
                              "Reset_Handler",
                              "NMI_Handler",
                              "HardFault_Handler",
                              "MemManage_Handler",
                              "BusFault_Handler",
                              "UsageFault_Handler",
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              "SVC_Handler",
                              "DebugMon_Handler",
                              nullptr,
                              "PendSV_Handler",
                              "SysTick_Handler"};
    for (int i = 1; i < 16; i++) {
        SCOPED_TRACE("word " + std::to_string(i));
        if (system[i] == nullptr) {
            EXPECT_EQ(words[i], 0u) << "reserved";
            continue;
        }
        // Without this, a handler missing from the symbol table would read as 0 and match an empty
        // table word.
        ASSERT_NE(m.symbol(system[i]), 0u) << system[i];
        EXPECT_EQ(words[i], m.symbol(system[i])) << system[i];
        EXPECT_EQ(words[i] & 1u, 1u) << system[i] << " without the Thumb bit";
    }
    const uint32_t fallback = m.symbol("Default_Handler");
    ASSERT_NE(fallback, 0u);
    // Word 16 is device vector 0 and word 58 is vector 42. Giving the firmware a peripheral
    // interrupt handler changes its word, and this loop must then make an exception for it.
    for (int i = 16; i < 59; i++) EXPECT_EQ(words[i], fallback) << "device vector " << i - 16;
}

TEST(ChipImage, RamHoldsSmallDataTheHandlesAndA1KStackAtTheTop) {
    const Image &m = image();
    const epdboard::ElfSection data = m.section(".data"), bss = m.section(".bss"),
                               stack = m.section("._stack");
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
    EXPECT_FALSE(m.has_section(".heap"));
    // C++ names appear mangled in the symbol table: _Znwj and _Znaj are operator new and new[]
    // with a 32-bit size, _ZdlPv is operator delete.
    for (const char *name : {"malloc", "free", "_sbrk", "sbrk", "_malloc_r", "_Znwj", "_Znaj", "_ZdlPv",
                             "__cxa_atexit", "__libc_init_array", "_init", "abort", "__aeabi_unwind_cpp_pr0"})
        EXPECT_FALSE(m.has_symbol(name)) << name;
    EXPECT_EQ(m.section(".init_array").size, 0u) << "no static constructors";
}

TEST(ChipImage, FlashHoldsCodePicturesAndTheInitialData) {
    const Image &m = image();
    uint32_t flash_end = kFlash;
    for (const epdboard::ElfSection &s : m.file.sections) {
        // s.addr is the run-time address, so .data counts as RAM here and its flash copy is left
        // out; the segment loop below adds it.
        if ((s.flags & SHF_ALLOC) == 0 || s.size == 0 || s.addr < kFlash || s.addr >= kFlash + kFlashSize)
            continue;
        EXPECT_LE(s.addr + s.size, kFlash + kFlashSize) << s.name;
        flash_end = std::max(flash_end, s.addr + s.size);
    }
    // .data's initial values are loaded from flash, right after the rest.
    bool found = false;
    for (const epdboard::ElfSegment &p : m.file.segments) {
        // vaddr is where the data runs and paddr where it is stored. A segment with only
        // zero-initialised data has filesz 0 and takes no flash.
        if (p.type != PT_LOAD || p.vaddr != kRam || p.filesz == 0) continue;
        found = true;
        EXPECT_GE(p.paddr, flash_end - 4);
        EXPECT_LE(p.paddr + p.filesz, kFlash + kFlashSize);
        flash_end = p.paddr + p.filesz;
    }
    EXPECT_TRUE(found) << ".data has a load address in flash";
    // Swaps the four characters ".elf" for ".bin" to find the raw image beside the ELF file.
    const std::vector<uint8_t> bin =
        epdtest::read_bytes(std::string(EPD_FIRMWARE_ELF, std::strlen(EPD_FIRMWARE_ELF) - 4) + ".bin");
    EXPECT_EQ(bin.size(), flash_end - kFlash) << "the raw image covers the used flash";
    ASSERT_GE(bin.size(), 236u);
    EXPECT_TRUE(std::equal(bin.begin(), bin.begin() + 236, m.flash(kFlash, 236).begin()));

    // The pictures and glyphs, the same bytes as the host build's.
    const struct {
        // 12000 bytes match 240 rows of 400 pixels at one bit each (50 x 240), and 624 match one
        // 48 x 104 glyph (6 x 104).
        const char *name;
        const unsigned char *host;
        uint32_t size;
    } data[] = {{"gImage_1", gImage_1, 12000},
                {"gImage_2", gImage_2, 12000},
                {"Num", Num, 6240},
                {"gImage_numdot", gImage_numdot, 624}};
    for (const auto &d : data) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(m.has_symbol(d.name));
        const epdboard::ElfSymbol &s = *m.file.symbol(d.name);
        EXPECT_EQ(s.size, d.size);
        const std::vector<uint8_t> bytes = m.flash(s.value, d.size);
        // An empty result would make the comparison below pass without looking at a byte.
        ASSERT_EQ(bytes.size(), d.size) << "in flash";
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.host));
    }
}

// EPD_Dis_PartAll is not in the list because both builds have one: the firmware's takes a window,
// the Pi builds' a whole-panel picture.
TEST(ChipImage, CarriesOnlyThisBuildsPanelOperations) {
    const Image &m = image();
    // The Raspberry Pi builds' operations and link set-up are not compiled in.
    for (const char *name : {"EPD_GPIO_Init", "EPD_Init_Gui", "EPD_Init_Fast", "EPD_WhiteScreen_ALL",
                             "EPD_WhiteScreen_ALL_Fast", "EPD_WhiteScreen_Black", "EPD_SetRAMValue_BaseMap",
                             "EPD_Dis_Part", "Epaper_Write_Command", "Epaper_Write_Data"})
        EXPECT_FALSE(m.has_symbol(name)) << name;
}

} // namespace
