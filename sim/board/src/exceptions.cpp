// Exception entry and return, done by the board: unicorn's Cortex-M core
// has no NVIC and does not take exceptions by itself.
//
// Entry (ARMv7-M): push r0-r3, r12, lr, the return address and xPSR on the
// main stack (8-byte aligned when CCR.STKALIGN is set, noted in bit 9 of the
// stacked xPSR), LR = EXC_RETURN (0xFFFFFFF9 from thread mode, 0xFFFFFFF1
// from a handler), IPSR = the exception number, PC = the vector.
//
// Return: the handler branches to EXC_RETURN. Unicorn does not perform it;
// it raises an interrupt to the UC_HOOK_INTR hook instead, number 8
// (exception exit) or, when IPSR was written without rebuilding the flags,
// number 3 (prefetch abort) with PC >= 0xFFFFFFF0. The hook calls
// exc_return, which pops the frame by hand and writes PC with the Thumb bit;
// a hook that left PC alone would see the same interrupt for ever. After
// IPSR the flags (APSR) are always written again, which keeps unicorn's view
// of xPSR whole.
//
// Faults: the board's memory map and unicorn report bad accesses and
// rejected instructions; exc_fault takes the fault exception the core would
// (the configurable fault when enabled, else HardFault) or, where the core
// cannot take one, ends the run as a lockup.
#include <algorithm>
#include <cstdio>

#include "machine.h"

namespace epdboard {

namespace {

uint64_t &word_of(Exceptions &e, int n) { return n < 64 ? e.pending_lo : e.pending_hi; }
uint64_t word_of(const Exceptions &e, int n) { return n < 64 ? e.pending_lo : e.pending_hi; }
uint64_t bit_of(int n) { return 1ull << (n & 63); }

int raw_priority(const Machine &m, int n) {
    if (n == 1) return -3;
    if (n == kExcNmi) return -2;
    if (n == kExcHardFault) return -1;
    if (n < 16) return m.scb.shpr[n - 4];
    return n - 16 < 64 ? m.nvic.ipr[n - 16] : 0;
}

int group_of(const Machine &m, int raw) {
    if (raw < 0) return raw;
    const uint32_t mask = (0xFFu << (m.scb.prigroup + 1)) & 0xFFu;
    return static_cast<int>(static_cast<uint32_t>(raw) & mask);
}

bool takeable(const Machine &m, int n) {
    if (n < 16) return n >= 2;
    const int irq = n - 16;
    return irq < kDeviceIrqs && ((m.nvic.iser[irq / 32] >> (irq % 32)) & 1u);
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

const char *exception_name(int n) {
    switch (n) {
    case kExcNmi:
        return "NMI";
    case kExcHardFault:
        return "HardFault";
    case kExcMemManage:
        return "MemManage";
    case kExcBusFault:
        return "BusFault";
    case kExcUsageFault:
        return "UsageFault";
    case kExcSvc:
        return "SVCall";
    case kExcPendSv:
        return "PendSV";
    case kExcSysTick:
        return "SysTick";
    default:
        return n >= 16 ? "device interrupt" : "exception";
    }
}

bool in_ram(uint32_t address, uint32_t size) {
    return address >= kRamBase && address - kRamBase <= kRamSize && size <= kRamSize - (address - kRamBase);
}

void lockup(Machine &m, const std::string &why) { m.final(StopKind::Lockup, why); }

// Pushes the frame and vectors to exception n; return_pc is where the
// exception returns to. False when the core could not enter it (lockup).
bool enter(Machine &m, int n, uint32_t return_pc) {
    if (m.reg(UC_ARM_REG_CONTROL) & 2u) {
        m.board_error("the process stack (CONTROL.SPSEL) is in use: the board models the main stack only");
        return false;
    }
    const uint32_t sp = m.reg(UC_ARM_REG_SP);
    const bool align = (m.scb.ccr & (1u << 9)) && (sp & 4u);
    const uint32_t frame_sp = sp - 32u - (align ? 4u : 0u);
    const uint32_t xpsr = m.reg(UC_ARM_REG_XPSR);
    const uint32_t stacked_xpsr = (xpsr & ~(1u << 9) & ~0x0600FC00u) | (align ? 1u << 9 : 0u) | (1u << 24);
    const uint32_t frame[8] = {m.reg(UC_ARM_REG_R0), m.reg(UC_ARM_REG_R1),  m.reg(UC_ARM_REG_R2),
                               m.reg(UC_ARM_REG_R3), m.reg(UC_ARM_REG_R12), m.reg(UC_ARM_REG_LR),
                               return_pc & ~1u,      stacked_xpsr};
    if (!in_ram(frame_sp, sizeof frame)) {
        lockup(m, std::string("entry to ") + exception_name(n) + " cannot push its frame: SP is " + hex(sp));
        return false;
    }
    uc_mem_write(m.uc, frame_sp, frame, sizeof frame);
    uint32_t vector = 0;
    const uint32_t vector_at = m.scb.vtor + 4u * static_cast<uint32_t>(n);
    if (uc_mem_read(m.uc, vector_at, &vector, 4) != UC_ERR_OK || !(vector & 1u)) {
        lockup(m, std::string("vector of ") + exception_name(n) + " (" + std::to_string(n) + ") at " +
                      hex(vector_at) + " is " + hex(vector) + ", not a Thumb address");
        return false;
    }
    const bool from_handler = (m.reg(UC_ARM_REG_IPSR) & 0x1FFu) != 0;
    const uint32_t apsr = m.reg(UC_ARM_REG_APSR);
    m.set_reg(UC_ARM_REG_SP, frame_sp);
    m.set_reg(UC_ARM_REG_LR, from_handler ? 0xFFFFFFF1u : 0xFFFFFFF9u);
    m.set_reg(UC_ARM_REG_IPSR, static_cast<uint32_t>(n));
    m.set_reg(UC_ARM_REG_APSR, apsr);
    m.set_reg(UC_ARM_REG_PC, vector | 1u);
    exc_clear_pending(m, n);
    m.exc.active.push_back(n);
    m.exc.taken++;
    if (n == kExcSysTick) m.exc.taken_systick++;
    m.cycles += kExcEntryCycles;
    m.extra_cycles += kExcEntryCycles;
    return true;
}

} // namespace

void exc_pend(Machine &m, int n) { word_of(m.exc, n) |= bit_of(n); }
bool exc_is_pending(const Machine &m, int n) { return (word_of(m.exc, n) & bit_of(n)) != 0; }
void exc_clear_pending(Machine &m, int n) { word_of(m.exc, n) &= ~bit_of(n); }
int exc_group_priority(const Machine &m, int n) { return group_of(m, raw_priority(m, n)); }

int exc_highest_pending(const Machine &m) {
    int best = 0;
    for (int n = 2; n < 16 + kDeviceIrqs; n++) {
        if (!exc_is_pending(m, n) || !takeable(m, n)) continue;
        if (best == 0 || exc_group_priority(m, n) < exc_group_priority(m, best) ||
            (exc_group_priority(m, n) == exc_group_priority(m, best) &&
             raw_priority(m, n) < raw_priority(m, best)))
            best = n;
    }
    return best;
}

int exc_execution_priority(const Machine &m) {
    int prio = 256;
    for (int n : m.exc.active) prio = std::min(prio, exc_group_priority(m, n));
    const uint32_t basepri = m.reg(UC_ARM_REG_BASEPRI) & 0xF0u;
    if (basepri) prio = std::min(prio, group_of(m, static_cast<int>(basepri)));
    if (m.reg(UC_ARM_REG_PRIMASK) & 1u) prio = std::min(prio, 0);
    if (m.reg(UC_ARM_REG_FAULTMASK) & 1u) prio = std::min(prio, -1);
    return prio;
}

bool exc_take_pending(Machine &m) {
    if ((m.exc.pending_lo | m.exc.pending_hi) == 0) return false;
    const int n = exc_highest_pending(m);
    if (n == 0 || exc_group_priority(m, n) >= exc_execution_priority(m)) return false;
    return enter(m, n, m.pc());
}

bool exc_can_interrupt(const Machine &m) {
    const int exec = exc_execution_priority(m);
    if (systick_interrupts(m) && exc_group_priority(m, kExcSysTick) < exec) return true;
    const int n = exc_highest_pending(m);
    return n != 0 && exc_group_priority(m, n) < exec;
}

void exc_return(Machine &m, uint32_t value) {
    const int n = static_cast<int>(m.reg(UC_ARM_REG_IPSR) & 0x1FFu);
    if (n == 0 || m.exc.active.empty()) {
        exc_fault(m, FaultKind::BusFetch, value & ~1u, value & ~1u,
                  "branch to " + hex(value) + " outside an exception handler");
        return;
    }
    if (value == 0xFFFFFFFDu) {
        m.board_error(
            "exception return to the process stack (EXC_RETURN 0xFFFFFFFD): the board models the main stack "
            "only");
        return;
    }
    if (value != 0xFFFFFFF1u && value != 0xFFFFFFF9u) {
        exc_fault(m, FaultKind::InvalidPc, static_cast<uint32_t>(m.last_pc), 0,
                  "exception return with EXC_RETURN " + hex(value));
        return;
    }
    if (m.exc.active.back() != n) {
        m.board_error("IPSR (" + std::to_string(n) + ") is not the exception being handled (" +
                      std::to_string(m.exc.active.back()) + ")");
        return;
    }
    const uint32_t sp = m.reg(UC_ARM_REG_SP);
    uint32_t frame[8];
    if (!in_ram(sp, sizeof frame)) {
        lockup(m, "exception return cannot pop its frame: SP is " + hex(sp));
        return;
    }
    uc_mem_read(m.uc, sp, frame, sizeof frame);
    const uint32_t stacked_ipsr = frame[7] & 0x1FFu;
    const bool to_thread = value == 0xFFFFFFF9u;
    const bool consistent = to_thread
                                ? (stacked_ipsr == 0 && m.exc.active.size() == 1)
                                : (stacked_ipsr != 0 && m.exc.active.size() >= 2 &&
                                   m.exc.active[m.exc.active.size() - 2] == static_cast<int>(stacked_ipsr));
    if (!consistent) {
        exc_fault(m, FaultKind::InvalidPc, static_cast<uint32_t>(m.last_pc), 0,
                  "exception return with EXC_RETURN " + hex(value) + " does not match the stacked state");
        return;
    }
    m.exc.active.pop_back();
    m.set_reg(UC_ARM_REG_R0, frame[0]);
    m.set_reg(UC_ARM_REG_R1, frame[1]);
    m.set_reg(UC_ARM_REG_R2, frame[2]);
    m.set_reg(UC_ARM_REG_R3, frame[3]);
    m.set_reg(UC_ARM_REG_R12, frame[4]);
    m.set_reg(UC_ARM_REG_LR, frame[5]);
    m.set_reg(UC_ARM_REG_SP, sp + 32u + ((frame[7] & (1u << 9)) ? 4u : 0u));
    m.set_reg(UC_ARM_REG_IPSR, stacked_ipsr);
    m.set_reg(UC_ARM_REG_APSR, frame[7] & 0xF8000000u);
    m.set_reg(UC_ARM_REG_PC, frame[6] | 1u);
    m.cycles += kExcReturnCycles;
    m.extra_cycles += kExcReturnCycles;
    exc_take_pending(m); // tail-chain into whatever is pending and allowed
}

void exc_fault(Machine &m, FaultKind kind, uint32_t pc, uint32_t address, const std::string &what) {
    int target = kExcHardFault;
    uint32_t enable_bit = 0;
    switch (kind) {
    case FaultKind::BusData:
        m.scb.cfsr |= (1u << 9) | (1u << 15); // PRECISERR, BFARVALID
        m.scb.bfar = address;
        target = kExcBusFault;
        enable_bit = 1u << 17;
        break;
    case FaultKind::BusFetch:
        m.scb.cfsr |= 1u << 8; // IBUSERR
        target = kExcBusFault;
        enable_bit = 1u << 17;
        break;
    case FaultKind::Undefined:
        m.scb.cfsr |= 1u << 16;
        target = kExcUsageFault;
        enable_bit = 1u << 18;
        break;
    case FaultKind::InvalidState:
        m.scb.cfsr |= 1u << 17;
        target = kExcUsageFault;
        enable_bit = 1u << 18;
        break;
    case FaultKind::InvalidPc:
        m.scb.cfsr |= 1u << 18;
        target = kExcUsageFault;
        enable_bit = 1u << 18;
        break;
    case FaultKind::Breakpoint:
        m.scb.hfsr |= 1u << 31;
        break; // DEBUGEVT: no debugger attached
    }
    const int exec = exc_execution_priority(m);
    if (target != kExcHardFault && !((m.scb.shcsr & enable_bit) && exc_group_priority(m, target) < exec)) {
        target = kExcHardFault;
        m.scb.hfsr |= 1u << 30; // FORCED
    }
    m.last_fault = std::string(exception_name(target)) + ": " + what + " at " + m.image.describe(pc);
    if (exec <= -1) {
        lockup(m, m.last_fault + ", while the core could not take a fault (in HardFault or NMI)");
        return;
    }
    enter(m, target, pc);
}

void exc_svc(Machine &m, uint32_t pc) {
    if (exc_group_priority(m, kExcSvc) < exc_execution_priority(m)) {
        enter(m, kExcSvc, pc);
        return;
    }
    m.scb.hfsr |= 1u << 30;
    m.last_fault = "HardFault: SVC at " + m.image.describe(pc - 2u) + " while SVCall could not run";
    if (exc_execution_priority(m) <= -1) {
        lockup(m, m.last_fault);
        return;
    }
    enter(m, kExcHardFault, pc);
}

} // namespace epdboard
