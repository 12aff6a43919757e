// The system control space at 0xE000E000: SysTick, the NVIC and the SCB.
//
// SysTick is the chip models' one (sim/stm32/stm32_systick.h), on the
// board's HCLK cycle count; with TICKINT its wrap pends the SysTick
// exception. The STM32F103 implements four priority bits (7:4).
#include "machine.h"
#include "stm32_scb.h"
#include "stm32_systick.h"

namespace epdboard {

namespace {

uint8_t implemented(uint32_t priority) { return stm32::scb_priority_bits(priority); }

// The low nine bits of IPSR hold the number of the exception being handled, 0 in thread mode.
int current_ipsr(const Machine &m) { return static_cast<int>(m.reg(UC_ARM_REG_IPSR) & 0x1FFu); }

} // namespace

// Several wraps since the last call still count as one change of world and pend the exception
// once. world moves because a wrap changes the machine's state without any store by the firmware.
void systick_settle(Machine &m) {
    SysTick &t = m.systick;
    if (stm32::systick_settle(t, m.cycles) == 0) return;
    m.world++;
    if (t.csr & stm32::systick_bits::kTickInt) exc_pend(m, kExcSysTick);
}

uint64_t systick_next_wrap(const Machine &m) { return stm32::systick_next_wrap(m.systick); }

bool systick_interrupts(const Machine &m) { return stm32::systick_interrupts(m.systick); }

bool scs_read(Machine &m, uint32_t off, uint32_t &v) {
    SysTick &t = m.systick;
    // Each priority is one byte, lowest IRQ in the lowest byte: offset 0x404 gives irq = 4 and
    // packs ipr[4] to ipr[7].
    if (off >= 0x400 && off < 0x440) { // NVIC_IPR, four IRQs a word
        const uint32_t irq = off - 0x400;
        v = 0;
        for (uint32_t i = 0; i < 4; i++) v |= static_cast<uint32_t>(m.nvic.ipr[irq + i]) << (8 * i);
        return true;
    }
    // ICSR (0xD04) is kept out of the SCB model because its value is put together below from the
    // live exception state.
    if (off >= 0xD00 && off < 0xD40 && off != 0xD04) return stm32::scb_read(m.scb, off - 0xD00, v);
    // Word 0 covers IRQs 0 to 31 and word 1 starts at 32; bits at or past kDeviceIrqs read as 0.
    // Pending state is kept by exception number, hence the 16 added to the IRQ.
    auto device_bits = [&](uint32_t word, bool pending) {
        uint32_t bits = 0;
        for (int b = 0; b < 32; b++) {
            const int irq = static_cast<int>(word) * 32 + b;
            if (irq >= kDeviceIrqs) break;
            const bool on = pending ? exc_is_pending(m, 16 + irq) : ((m.nvic.iser[word] >> b) & 1u);
            bits |= static_cast<uint32_t>(on) << b;
        }
        return bits;
    };
    switch (off) {
    case 0x004:
        v = 1;
        return true; // ICTR: up to 64 interrupts
    case 0x008:
        v = 0;
        return true; // ACTLR
    // Settling first brings in wraps up to this cycle, so COUNTFLAG and the pending SysTick
    // exception are current when the firmware polls.
    case 0x010:
        systick_settle(m);
        return stm32::systick_read(t, 0x0, m.cycles, v);
    case 0x014:
    case 0x018:
    case 0x01C:
        return stm32::systick_read(t, off - 0x010, m.cycles, v);
    case 0x100:
    case 0x104:
    case 0x180:
    case 0x184: // ISER, ICER
        // Bit 2 of the offset selects the word, and the set and clear registers read back the same
        // state.
        v = device_bits((off & 0x4u) >> 2, false);
        return true;
    case 0x200:
    case 0x204:
    case 0x280:
    case 0x284: // ISPR, ICPR
        v = device_bits((off & 0x4u) >> 2, true);
        return true;
    case 0x300:
    case 0x304: { // IABR
        v = 0;
        // The active list holds exception numbers, so system exceptions (below 16) are skipped.
        // Exception 53 is IRQ 37: word 1, bit 5.
        for (int n : m.exc.active)
            if (n >= 16 && static_cast<uint32_t>(n - 16) / 32 == ((off & 4u) >> 2))
                v |= 1u << ((n - 16) % 32);
        return true;
    }
    case 0xD04: {
        const int active = current_ipsr(m);
        const int pending = exc_highest_pending(m);
        bool isr_pending = false;
        for (int irq = 0; irq < kDeviceIrqs; irq++) isr_pending = isr_pending || exc_is_pending(m, 16 + irq);
        // Bit 11 (RETTOBASE) is set when at most one exception is active, so a return would leave
        // no other handler to resume. The pending number from bit 12 is 0 when nothing is pending.
        v = static_cast<uint32_t>(active) | (m.exc.active.size() <= 1 ? 1u << 11 : 0u) |
            (static_cast<uint32_t>(pending) << 12) | (isr_pending ? 1u << 22 : 0u) |
            (exc_is_pending(m, kExcSysTick) ? 1u << 26 : 0u) |
            (exc_is_pending(m, kExcPendSv) ? 1u << 28 : 0u) | (exc_is_pending(m, kExcNmi) ? 1u << 31 : 0u);
        return true;
    }
    default:
        return false;
    }
}

bool scs_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    SysTick &t = m.systick;
    m.stop_soon(); // priorities, enables or pending bits may change what runs next
    if (off >= 0x400 && off < 0x440) {
        // Only bytes covered by the mask change: offset 0x404 with mask 0xFF00 updates ipr[5]
        // alone and leaves its three neighbours.
        for (uint32_t i = 0; i < 4; i++)
            if ((mask >> (8 * i)) & 0xFFu) m.nvic.ipr[off - 0x400 + i] = implemented(v >> (8 * i));
        return true;
    }
    if (off >= 0xD00 && off < 0xD40 && off != 0xD04) {
        bool reset_request = false;
        const bool known = stm32::scb_write(m.scb, off - 0xD00, v, mask, &reset_request);
        if (reset_request) m.final(StopKind::ResetRequest, "the firmware requested a system reset (AIRCR)");
        return known;
    }
    // Bytes not written become 0, which has no effect in the write-one registers below, so a
    // narrow store touches only its own bits.
    v &= mask;
    // A 1 bit acts on its IRQ and a 0 leaves it alone. Disabling an IRQ does not clear its pending
    // state; that takes a separate ICPR write.
    auto device_word = [&](uint32_t word, bool set_enable, bool clear_enable, bool set_pend,
                           bool clear_pend) {
        for (int b = 0; b < 32; b++) {
            const int irq = static_cast<int>(word) * 32 + b;
            if (irq >= kDeviceIrqs || !((v >> b) & 1u)) continue;
            if (set_enable) m.nvic.iser[word] |= 1u << b;
            if (clear_enable) m.nvic.iser[word] &= ~(1u << b);
            if (set_pend) exc_pend(m, 16 + irq);
            if (clear_pend) exc_clear_pending(m, 16 + irq);
        }
    };
    switch (off) {
    case 0x008:
        return true;
    case 0x010:
    case 0x014:
    case 0x018:
        // Wraps up to now must be counted under the old settings before the write changes them.
        systick_settle(m);
        return stm32::systick_write(t, off - 0x010, v, m.cycles);
    case 0x100:
    case 0x104:
        device_word((off & 4u) >> 2, true, false, false, false);
        return true;
    case 0x180:
    case 0x184:
        device_word((off & 4u) >> 2, false, true, false, false);
        return true;
    case 0x200:
    case 0x204:
        device_word((off & 4u) >> 2, false, false, true, false);
        return true;
    case 0x280:
    case 0x284:
        device_word((off & 4u) >> 2, false, false, false, true);
        return true;
    // Sets run before clears, so writing both bits of a pair leaves that exception not pending.
    case 0xD04:
        if (v & (1u << 31)) exc_pend(m, kExcNmi);
        if (v & (1u << 28)) exc_pend(m, kExcPendSv);
        if (v & (1u << 27)) exc_clear_pending(m, kExcPendSv);
        if (v & (1u << 26)) exc_pend(m, kExcSysTick);
        if (v & (1u << 25)) exc_clear_pending(m, kExcSysTick);
        return true;
    // STIR takes an IRQ number, not an exception number: writing 3 pends exception 19. A number
    // out of range is accepted and ignored.
    case 0xF00: // STIR
        if ((v & 0x1FFu) < static_cast<uint32_t>(kDeviceIrqs)) exc_pend(m, 16 + static_cast<int>(v & 0x1FFu));
        return true;
    default:
        return false;
    }
}

} // namespace epdboard
