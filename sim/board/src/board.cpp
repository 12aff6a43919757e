// The board: unicorn's Cortex-M3 core, the memory map, the time base and
// the run loop that stops for SysTick, exceptions, faults and endless loops.
//
// Memory map: flash (128 KB) at 0x08000000 and, as on the chip booting from
// flash, aliased at 0x00000000; SRAM (20 KB) at 0x20000000; one unicorn MMIO
// region per modelled peripheral block. Everything else is unmapped: an
// access there is a bus fault. Flash is read-only to the core.
//
// Counting: a UC_HOOK_CODE hook counts instructions (the built-in count
// cannot be read from callbacks) and calls uc_emu_stop at the next deadline:
// the next SysTick wrap, a periodic check every 10 ms of emulated time, or
// "now" when a register write may let an exception in. Unicorn never stops
// inside an IT block, so a deadline may be overrun by a few instructions.
// The same hook notices a short loop going round a thousand times; when its
// body does nothing (NOPs and branches, as in `while (1) { __NOP(); }`) it
// is an endless loop: Error_Handler's, a fault handler's, Default_Handler's
// or the idle loop. Loops that poll something are left to run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "epd_sim.h"
#include "machine.h"

namespace epdboard {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr uint32_t kLoopRepeats = 1000; // a short loop going round this often is looked at
constexpr uint64_t kShortLoopBytes = 8; // a loop body of at most a few instructions
constexpr uint64_t kChecksPerSecond = 100;
constexpr uint64_t kWaitLoopBytes = 128;      // backward branches this short may close a wait loop
constexpr uint64_t kBusyPollCycles = 8192;    // a BUSY poll is fast-forwarded this far at a time
constexpr uint32_t kIntrWithoutCode = 64;     // exceptions in a row with no instruction run: a lockup
constexpr uint32_t kRoundsWithoutCycles = 64; // run-loop rounds in a row in which no time passed

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// ---- MMIO dispatch ----

enum class BlockId { Rcc, FlashIf, GpioA, GpioB, GpioC, GpioD, Afio, Spi2, Usart1, Scs };

struct BlockDef {
    BlockId id;
    const char *name;
    uint32_t base;
    uint32_t size;
};

const BlockDef kBlocks[] = {
    {BlockId::Rcc, "RCC", kRccBase, 0x400},
    {BlockId::FlashIf, "FLASH", kFlashIfBase, 0x400},
    {BlockId::GpioA, "GPIOA", kGpioBase, 0x400},
    {BlockId::GpioB, "GPIOB", kGpioBase + 0x400, 0x400},
    {BlockId::GpioC, "GPIOC", kGpioBase + 0x800, 0x400},
    {BlockId::GpioD, "GPIOD", kGpioBase + 0xC00, 0x400},
    {BlockId::Afio, "AFIO", kAfioBase, 0x400},
    {BlockId::Spi2, "SPI2", kSpi2Base, 0x400},
    {BlockId::Usart1, "USART1", kUsart1Base, 0x400},
    {BlockId::Scs, "SCS", kScsBase, 0x1000},
};

// Whether the block's bus clock is on (RCC enables). Unclocked blocks read
// as 0 and ignore writes, as on the chip.
bool clocked(const Machine &m, BlockId id) {
    switch (id) {
    case BlockId::GpioA:
    case BlockId::GpioB:
    case BlockId::GpioC:
    case BlockId::GpioD:
        return (m.rcc.apb2enr & (kApb2GpioA << (static_cast<int>(id) - static_cast<int>(BlockId::GpioA)))) !=
               0;
    case BlockId::Afio:
        return (m.rcc.apb2enr & kApb2Afio) != 0;
    case BlockId::Usart1:
        return (m.rcc.apb2enr & kApb2Usart1) != 0;
    case BlockId::Spi2:
        return (m.rcc.apb1enr & kApb1Spi2) != 0;
    default:
        return true;
    }
}

bool block_read(Machine &m, BlockId id, uint32_t off, uint32_t &v) {
    switch (id) {
    case BlockId::Rcc:
        return rcc_read(m, off, v);
    case BlockId::FlashIf:
        return flash_if_read(m, off, v);
    case BlockId::GpioA:
    case BlockId::GpioB:
    case BlockId::GpioC:
    case BlockId::GpioD:
        return gpio_read(m, static_cast<int>(id) - static_cast<int>(BlockId::GpioA), off, v);
    case BlockId::Afio:
        return afio_read(m, off, v);
    case BlockId::Spi2:
        return spi_read(m, off, v);
    case BlockId::Usart1:
        return usart_read(m, off, v);
    case BlockId::Scs:
        return scs_read(m, off, v);
    }
    return false;
}

bool block_write(Machine &m, BlockId id, uint32_t off, uint32_t v, uint32_t mask) {
    switch (id) {
    case BlockId::Rcc:
        return rcc_write(m, off, v, mask);
    case BlockId::FlashIf:
        return flash_if_write(m, off, v, mask);
    case BlockId::GpioA:
    case BlockId::GpioB:
    case BlockId::GpioC:
    case BlockId::GpioD:
        return gpio_write(m, static_cast<int>(id) - static_cast<int>(BlockId::GpioA), off, v, mask);
    case BlockId::Afio:
        return afio_write(m, off, v, mask);
    case BlockId::Spi2:
        return spi_write(m, off, v, mask);
    case BlockId::Usart1:
        return usart_write(m, off, v, mask);
    case BlockId::Scs:
        return scs_write(m, off, v, mask);
    }
    return false;
}

uint32_t size_mask(unsigned size) { return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1u); }

std::string reg_name(const BlockDef &def, uint32_t off) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s+0x%03X (%s)", def.name, off, hex(def.base + off).c_str());
    return buf;
}

uint64_t on_mmio_read(uc_engine *, uint64_t offset, unsigned size, void *user) {
    auto *ctx = static_cast<BlockCtx *>(user);
    Machine &m = *ctx->m;
    const BlockDef *def = &kBlocks[ctx->block];
    m.stats.mmio_accesses++;
    const uint32_t off = static_cast<uint32_t>(offset) & ~3u;
    const unsigned shift = (static_cast<unsigned>(offset) & 3u) * 8u;
    if (!clocked(m, def->id)) {
        m.diag_once_for(std::string("unclocked-read-") + def->name,
                        std::string("read of ") + def->name + " while its clock is off (RCC): reads 0");
        return 0;
    }
    if (def->id == BlockId::Rcc || (def->id == BlockId::Scs && off == 0x018)) m.unstable_reads++;
    uint32_t v = 0;
    if (!block_read(m, def->id, off, v)) {
        m.board_error("read of " + reg_name(*def, off) + ", a register the board does not model");
        return 0;
    }
    return (v >> shift) & size_mask(size);
}

void on_mmio_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
    auto *ctx = static_cast<BlockCtx *>(user);
    Machine &m = *ctx->m;
    const BlockDef *def = &kBlocks[ctx->block];
    m.stats.mmio_accesses++;
    const uint32_t off = static_cast<uint32_t>(offset) & ~3u;
    const unsigned shift = (static_cast<unsigned>(offset) & 3u) * 8u;
    if (!clocked(m, def->id)) {
        m.diag_once_for(std::string("unclocked-write-") + def->name,
                        std::string("write to ") + def->name + " while its clock is off (RCC): ignored");
        return;
    }
    m.progress();
    m.writes++;
    const uint32_t mask = size_mask(size) << shift;
    if (!block_write(m, def->id, off, static_cast<uint32_t>(value) << shift, mask))
        m.board_error("write of " + hex(static_cast<uint32_t>(value)) + " to " + reg_name(*def, off) +
                      ", a register the board does not model");
}

// ---- hooks ----

bool does_nothing(const Machine &m, uint32_t head, uint32_t tail);

const int kLoopRegs[18] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,   UC_ARM_REG_R4,      UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,   UC_ARM_REG_R10,     UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI};

// Whether a debugger's breakpoint lies in the code a round of the loop ran.
bool breakpoint_within(const Machine &m, const WatchedLoop &w) {
    const auto it = std::lower_bound(m.breakpoints.begin(), m.breakpoints.end(), static_cast<uint32_t>(w.lo));
    return it != m.breakpoints.end() && *it <= w.hi;
}

// A wait loop: the core came back to a loop head with every register as
// it was one round ago, and in that round it stored nothing that outlives
// the round, took no exception, read nothing that changes with time alone,
// and nothing changed by itself (an SPI frame ending, a SysTick wrap, a
// BUSY edge), even where no read saw it yet. Each further round would then
// be the same until the next event: the next SysTick wrap or check of the
// run loop (the deadline), the end of the SPI byte shifting out, a BUSY
// edge. Those rounds are counted instead of run. BUSY has no announced
// time, so a loop that reads it is moved on kBusyPollCycles at a time, with
// a real round between steps to look at the pin.
//
// A round runs from one arrival at the head to the next, whatever other
// loop heads it passes: a poll loop that looks at the tick every few polls
// is two loops, and only the outer one comes back with every register as
// it was; compiled without optimisation the two may even overlap. So the
// heads reached last are each watched with the state of their own last
// arrival.
// What a round is compared with: the counters at the loop head.
void mark_round(Machine &m, WatchedLoop &w) {
    w.writes = m.writes;
    w.unstable = m.unstable_reads;
    w.busy = m.busy_reads;
    w.taken = m.exc.taken;
    w.world = m.world;
    w.cycle = m.cycles;
    w.dirty = false;
    w.lo = w.head;
    w.hi = w.head;
}

void read_loop_regs(Machine &m, uint32_t (&regs)[18]) {
    void *ptrs[18];
    for (int i = 0; i < 18; i++) ptrs[i] = &regs[i];
    uc_reg_read_batch(m.uc, const_cast<int *>(kLoopRegs), ptrs, 18);
}

void fast_forward(Machine &m, WatchedLoop &w) {
    const bool clean = !w.dirty && m.writes == w.writes && m.unstable_reads == w.unstable &&
                       m.exc.taken == w.taken && m.world == w.world &&
                       (m.breakpoints.empty() || !breakpoint_within(m, w));
    const bool busy_poll = m.busy_reads != w.busy;
    const uint64_t period = m.cycles - w.cycle;
    mark_round(m, w);
    if (w.never || !m.opt.fast_forward) return;
    uint32_t regs[18];
    read_loop_regs(m, regs);
    // After a round that changed something, the next one is compared with
    // this arrival.
    const bool same = clean && w.have_regs && std::memcmp(regs, w.regs, sizeof regs) == 0;
    std::memcpy(w.regs, regs, sizeof regs);
    w.have_regs = true;
    if (!same || period == 0) return;
    uint64_t event = m.deadline;
    if (m.spi.shifting) event = std::min(event, m.spi.shift_end_cycle);
    if (busy_poll) event = std::min(event, m.cycles + kBusyPollCycles);
    if (event <= m.cycles + 1) return;
    // Whole rounds whose every read comes before the event.
    const uint64_t rounds = (event - m.cycles - 1) / period;
    m.cycles += rounds * period;
    m.ff_skipped += rounds * period;
    w.cycle = m.cycles;
}

// A backward branch to head: the round of a loop watched there ends, or
// the head is watched from now on in place of the one reached longest ago.
void loop_head_reached(Machine &m, uint64_t head, uint64_t tail) {
    // The code the rounds in progress ran since the last head: a debugger's
    // breakpoint there keeps them from being counted.
    if (!m.breakpoints.empty())
        for (WatchedLoop &w : m.ff_loops) {
            w.lo = std::min(w.lo, m.seg_lo);
            w.hi = std::max(w.hi, m.seg_hi);
        }
    m.seg_lo = m.seg_hi = head;
    WatchedLoop *oldest = &m.ff_loops[0];
    for (WatchedLoop &w : m.ff_loops) {
        if (w.head == head) {
            w.last_used = ++m.ff_arrivals;
            fast_forward(m, w);
            return;
        }
        if (w.last_used < oldest->last_used) oldest = &w;
    }
    WatchedLoop &w = *oldest;
    w.head = head;
    w.last_used = ++m.ff_arrivals;
    w.never = false;
    if (tail - head <= kShortLoopBytes) {
        const uint64_t key = head << 8 | (tail - head);
        const auto it = m.nothing_loops.find(key);
        w.never = it != m.nothing_loops.end()
                      ? it->second
                      : (m.nothing_loops[key] =
                             does_nothing(m, static_cast<uint32_t>(head), static_cast<uint32_t>(tail)));
    }
    // The registers as the first round starts: one round later the loop
    // can be recognised.
    read_loop_regs(m, w.regs);
    w.have_regs = !w.never && m.opt.fast_forward;
    mark_round(m, w);
}

// A store into a function's stack frame ending at `end`: it changes the
// state of every watched loop whose frame lies at or above it. A loop's
// own frame begins at the stack pointer it comes round with; below it are
// the frames of the functions it calls, which nothing reads once the call
// has returned (at -Og the HAL's helpers are such calls, each with its
// PUSH).
void stack_store(Machine &m, uint32_t end) {
    for (WatchedLoop &w : m.ff_loops)
        if (w.have_regs && end > w.regs[13]) w.dirty = true;
}

// Whether the Thumb instruction whose first halfword is hw1 may store to
// memory: STR/STRB/STRH, PUSH, STM, STRD, STREX and coprocessor stores.
// Errs on the side of a store (an encoding a core would reject counts).
bool may_store(uint16_t hw1) {
    if ((hw1 & 0xF800u) >= 0xE800u) {                            // 32-bit
        if ((hw1 & 0xFE00u) == 0xE800u) return !(hw1 & 0x0010u); // STM, STRD, STREX
        if ((hw1 & 0xFE10u) == 0xF800u) return true;             // STR, STRB, STRH (all forms)
        return (hw1 & 0xEE10u) == 0xEC00u;                       // STC
    }
    return (hw1 >= 0x5000u && hw1 < 0x5600u) || // STR, STRH, STRB (register)
           (hw1 & 0xF800u) == 0x6000u ||        // STR (immediate)
           (hw1 & 0xF800u) == 0x7000u ||        // STRB (immediate)
           (hw1 & 0xF800u) == 0x8000u ||        // STRH (immediate)
           (hw1 & 0xF800u) == 0x9000u ||        // STR (SP-relative)
           (hw1 & 0xFE00u) == 0xB400u ||        // PUSH
           (hw1 & 0xF800u) == 0xC000u;          // STMIA
}

// Where a store relative to SP ends (one past its last byte), for the forms
// a compiler uses for stack frames: PUSH, STMDB SP!, STR Rt, [SP, #imm] and
// STR Rt, [SP, #+/-imm]!. False for any other store.
bool stack_store_end(const Machine &m, uint64_t off, uint16_t hw1, uint32_t &end) {
    const uint32_t sp = m.reg(UC_ARM_REG_SP);
    if ((hw1 & 0xFE00u) == 0xB400u || hw1 == 0xE92Du) { // PUSH, PUSH.W: below SP
        end = sp;
        return true;
    }
    if ((hw1 & 0xF800u) == 0x9000u) { // STR Rt, [SP, #imm8 * 4]
        end = sp + (hw1 & 0xFFu) * 4u + 4u;
        return true;
    }
    if (hw1 != 0xF8CDu && hw1 != 0xF84Du) return false;
    if (off + 3 >= kFlashSize) return false;
    uint16_t hw2;
    std::memcpy(&hw2, &m.flash[off + 2], 2);
    if (hw1 == 0xF8CDu) { // STR.W Rt, [SP, #imm12]
        end = sp + (hw2 & 0xFFFu) + 4u;
        return true;
    }
    if (!(hw2 & 0x0800u)) return false; // STR Rt, [SP, Rm]: anywhere
    const uint32_t imm = hw2 & 0xFFu;
    const uint32_t at = !(hw2 & 0x0400u) ? sp : ((hw2 & 0x0200u) ? sp + imm : sp - imm);
    end = at + 4u;
    return true;
}

// Whether the instruction at pc is a plain branch (B, B<cond>), the only
// way a loop goes round. A call (BL, BLX) or a return (BX LR, POP {PC})
// also moves the PC back, into a function below the loop or from one above
// it; an exception entry or return moves it anywhere. Those do not close a
// loop: a wait loop that calls HAL_GetTick comes round at its own branch.
// Code outside the flash image counts as a branch.
bool plain_branch_at(const Machine &m, uint64_t pc) {
    const uint64_t off = pc >= kFlashBase ? pc - kFlashBase : pc;
    if (off + 3 >= kFlashSize) return true;
    uint16_t hw[2];
    std::memcpy(hw, &m.flash[off], sizeof hw);
    if ((hw[0] & 0xF000u) == 0xD000u) return (hw[0] & 0x0E00u) != 0x0E00u; // B<cond> (not UDF, SVC)
    if ((hw[0] & 0xF800u) == 0xE000u) return true;                         // B
    if ((hw[0] & 0xF800u) == 0xF000u) return (hw[1] & 0xD000u) == 0x8000u || (hw[1] & 0xD000u) == 0x9000u;
    return false;
}

void on_code(uc_engine *uc, uint64_t address, uint32_t, void *user) {
    Machine &m = *static_cast<Machine *>(user);
    m.cycles++;
    m.intr_without_code = 0;
    // Stores, for the wait-loop test: decoded from the flash image (code
    // anywhere else counts as storing). Cheaper than a memory hook, which
    // would slow every store the firmware makes.
    const uint64_t off = address >= kFlashBase ? address - kFlashBase : address;
    if (off + 1 < kFlashSize) {
        uint16_t hw1;
        std::memcpy(&hw1, &m.flash[off], 2);
        if (may_store(hw1)) {
            uint32_t end = 0;
            if (stack_store_end(m, off, hw1, end))
                stack_store(m, end);
            else
                m.writes++;
        }
    } else {
        m.writes++;
    }
    if (!m.breakpoints.empty()) {
        m.seg_lo = std::min<uint64_t>(m.seg_lo, address);
        m.seg_hi = std::max<uint64_t>(m.seg_hi, address);
    }
    // A backward branch closes a loop: see fast_forward.
    if (address < m.last_pc && m.last_pc - address <= kWaitLoopBytes && plain_branch_at(m, m.last_pc))
        loop_head_reached(m, address, m.last_pc);
    if (address <= m.last_pc && m.last_pc - address <= kShortLoopBytes) { // a short loop went round
        if (address == m.loop_head) {
            if (++m.repeats >= kLoopRepeats && m.hook_stop == HookStop::None) {
                m.repeats = 0;
                if (std::find(m.busy_loops.begin(), m.busy_loops.end(), address) == m.busy_loops.end()) {
                    m.hook_stop = HookStop::SelfLoop;
                    m.hook_stop_pc = address;
                    m.loop_tail = m.last_pc;
                    uc_emu_stop(uc);
                }
            }
        } else {
            m.loop_head = address;
            m.repeats = 0;
        }
    }
    m.last_pc = address;
    // A debugger's breakpoint stops the core before the instruction, except
    // for the instruction it resumes at (it stopped there already).
    bool at_breakpoint =
        address == m.breakpoint ||
        (!m.breakpoints.empty() &&
         std::binary_search(m.breakpoints.begin(), m.breakpoints.end(), static_cast<uint32_t>(address)));
    if (at_breakpoint && m.resume_first && address == m.resume_pc) at_breakpoint = false;
    m.resume_first = false;
    // This instruction would be cycle number `cycles`: stop before it once
    // the deadline's cycle count has been run.
    if ((m.cycles > m.deadline || at_breakpoint) && m.hook_stop == HookStop::None) {
        m.hook_stop = at_breakpoint ? HookStop::Breakpoint : HookStop::Deadline;
        m.hook_stop_pc = address;
        uc_emu_stop(uc);
    }
}

void on_intr(uc_engine *uc, uint32_t intno, void *user) {
    Machine &m = *static_cast<Machine *>(user);
    const uint32_t pc = m.pc();
    switch (intno) {
    case 8: // exception exit
        exc_return(m, pc | 1u);
        break;
    case 3: // prefetch abort; at 0xFFFFFFF0 and above it is the branch to EXC_RETURN
        if (pc >= 0xFFFFFFF0u)
            exc_return(m, pc | 1u);
        else
            exc_fault(m, FaultKind::BusFetch, pc, pc, "instruction fetch from " + hex(pc));
        break;
    case 2: // SVC: PC is the instruction after it
        exc_svc(m, pc);
        break;
    case 7: // BKPT
        exc_fault(m, FaultKind::Breakpoint, static_cast<uint32_t>(m.last_pc), 0, "BKPT instruction");
        break;
    default:
        exc_fault(m, FaultKind::Undefined, static_cast<uint32_t>(m.last_pc), 0,
                  "the core raised exception " + std::to_string(intno));
        break;
    }
    // A core that raises exceptions without ever running an instruction
    // (a vector into peripheral or system space, an exception return as
    // the first thing it does) would keep unicorn in this hook for ever.
    if (!m.final_stop && ++m.intr_without_code >= kIntrWithoutCode)
        m.final(StopKind::Lockup,
                "the core takes exception after exception without running an "
                "instruction" +
                    (m.last_fault.empty() ? std::string() : " (" + m.last_fault + ")"));
    if (m.final_stop) {
        // Leave PC on a real instruction so unicorn does not raise the same
        // interrupt again before the stop takes effect: the last one that
        // ran, or the start of flash when none has.
        const uint32_t safe = m.last_pc != ~0ull ? static_cast<uint32_t>(m.last_pc) : kFlashBase;
        m.set_reg(UC_ARM_REG_PC, safe | 1u);
        uc_emu_stop(uc);
    }
}

bool on_bad_access(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
    BadAccess &bad = static_cast<Machine *>(user)->bad;
    bad.type = type;
    bad.address = address;
    bad.size = size;
    return false;
}

} // namespace

// ---- Machine ----

uint64_t Machine::now_ps() const {
    return seg_ps + static_cast<uint64_t>(static_cast<u128>(cycles - seg_cycle) * 1000000000000ull / hz);
}

uint64_t Machine::ns_to_cycles(uint64_t ns) const {
    return static_cast<uint64_t>(static_cast<u128>(ns) * hz / 1000000000ull);
}

uint64_t Machine::last_event() {
    if (progress_pending) {
        last_event_ns =
            now_ns() - static_cast<uint64_t>(static_cast<u128>(cycles - progress_cycle) * 1000000000ull / hz);
        progress_pending = false;
    }
    return last_event_ns;
}

void Machine::clock_changed() {
    const uint32_t hclk = clocks_of(rcc).hclk;
    if (hclk != hz) {
        last_event(); // at the old rate
        seg_ps = now_ps();
        seg_cycle = cycles;
        hz = hclk;
    }
    rcc_check_limits(*this);
    stop_soon();
}

void Machine::diag(const std::string &text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%.6f s] ", now_ns() / 1e9);
    diags.push_back(buf + text);
}

void Machine::diag_once_for(const std::string &key, const std::string &text) {
    for (const std::string &k : diag_once)
        if (k == key) return;
    diag_once.push_back(key);
    diag(text);
}

StopInfo Machine::make_stop(StopKind kind, const std::string &text) {
    StopInfo s;
    s.kind = kind;
    s.pc = pc();
    s.where = image.describe(s.pc);
    s.text = text;
    s.fault = last_fault;
    s.ns = now_ns();
    s.cycles = cycles;
    return s;
}

void Machine::final(StopKind kind, const std::string &text) {
    if (final_stop) return;
    final_stop = true;
    final_info = make_stop(kind, text);
    if (uc) uc_emu_stop(uc);
}

void Machine::board_error(const std::string &text) { final(StopKind::BoardError, text); }

uint32_t Machine::reg(int r) const {
    uint32_t v = 0;
    uc_reg_read(uc, r, &v);
    return v;
}

void Machine::set_reg(int r, uint32_t v) { uc_reg_write(uc, r, &v); }

uint32_t Machine::pc() const { return reg(UC_ARM_REG_PC); }

// ---- the run loop ----

namespace {

std::string describe_bad_access(const BadAccess &bad) {
    const char *what = "access to";
    switch (bad.type) {
    case UC_MEM_READ_UNMAPPED:
        what = "read of unmapped address";
        break;
    case UC_MEM_WRITE_UNMAPPED:
        what = "write to unmapped address";
        break;
    case UC_MEM_FETCH_UNMAPPED:
        what = "instruction fetch from unmapped address";
        break;
    case UC_MEM_WRITE_PROT:
        what = "write to read-only flash at";
        break;
    case UC_MEM_READ_PROT:
        what = "read of protected address";
        break;
    case UC_MEM_FETCH_PROT:
        what = "instruction fetch from non-executable address";
        break;
    default:
        break;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s 0x%08llX (%d bytes)", what,
                  static_cast<unsigned long long>(bad.address), bad.size);
    return buf;
}

// The last instruction the hook saw, or PC when that is where it stopped.
uint32_t fault_pc(const Machine &m) { return m.last_pc != ~0ull ? static_cast<uint32_t>(m.last_pc) : m.pc(); }

// Whether the loop from head to tail (its backward branch) does nothing at
// all: only NOP, YIELD, WFE, WFI, SEV and unconditional branches within it.
// Such a loop never ends by itself; a loop that reads or writes anything
// may (it polls).
bool does_nothing(const Machine &m, uint32_t head, uint32_t tail) {
    for (uint32_t a = head; a <= tail;) {
        uint16_t op = 0;
        if (uc_mem_read(m.uc, a, &op, 2) != UC_ERR_OK) return false;
        if (op == 0xBF00u || op == 0xBF10u || op == 0xBF20u || op == 0xBF30u || op == 0xBF40u) {
            a += 2;
        } else if ((op & 0xF800u) == 0xE000u) { // B (T2): target must stay inside the loop
            int32_t off = static_cast<int32_t>(op & 0x7FFu) << 1;
            if (off & 0x800) off -= 0x1000;
            const uint32_t target = a + 4u + static_cast<uint32_t>(off);
            if (target < head || target > tail) return false;
            a += 2;
        } else if (op == 0xF3AFu) { // NOP.W
            uint16_t op2 = 0;
            uc_mem_read(m.uc, a + 2u, &op2, 2);
            if (op2 != 0x8000u) return false;
            a += 4;
        } else {
            return false;
        }
    }
    return true;
}

uint64_t next_deadline(const Machine &m, uint64_t max_ns) {
    uint64_t d = m.cycles + std::max<uint64_t>(m.hz / kChecksPerSecond, 1000u);
    const uint64_t now = m.now_ns();
    if (max_ns > now) d = std::min(d, m.cycles + m.ns_to_cycles(max_ns - now) + 1u);
    d = std::min(d, systick_next_wrap(m));
    // A pending exception held off by PRIMASK, BASEPRI or a running handler
    // may be let in by an instruction the board does not see (CPSIE, MSR):
    // look again soon.
    if ((m.exc.pending_lo | m.exc.pending_hi) != 0) d = std::min(d, m.cycles + 64u);
    return std::max(d, m.cycles + 1u);
}

} // namespace

namespace {

// How far one call runs: to a stop, or also to a moment of emulated time
// (until_ns), or one instruction (step). Both end as StopKind::Paused.
struct RunLimit {
    uint64_t until_ns = ~0ull;
    bool step = false;
};

// The run's bounds in emulated time, from the options.
struct Bounds {
    uint64_t max_ns, stall_ns, idle_ns;
};

Bounds bounds_of(const Options &opt) {
    return {static_cast<uint64_t>(opt.max_s * 1e9), static_cast<uint64_t>(opt.stall_s * 1e9),
            static_cast<uint64_t>(opt.idle_s * 1e9)};
}

// What a step found: nothing (the run goes on), or the stop that ends it.
using Outcome = std::optional<StopInfo>;

// The end of a call: the figures of the run so far, the panel brought to now.
StopInfo close_run(Machine &m, std::chrono::steady_clock::time_point wall0, StopInfo s) {
    m.stats.wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    m.stats.cycles = m.cycles;
    m.stats.instructions = m.cycles - m.extra_cycles;
    m.stats.fast_forwarded = m.ff_skipped;
    panel_sync(m);
    return s;
}

// Before the core runs again: the bounds of emulated time, a stall, a core
// that makes no progress, the end of a paused slice.
Outcome check_bounds(Machine &m, const Bounds &b, const RunLimit &limit, uint64_t now) {
    if (now >= b.max_ns) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "the run reached its bound of %g s of emulated time", m.opt.max_s);
        return m.make_stop(StopKind::TimeLimit, buf);
    }
    if (!m.idling && b.stall_ns && now - m.last_event() >= b.stall_ns) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "%.1f s without a peripheral write, panel byte or BUSY edge (the last at %.3f s)",
                      m.opt.stall_s, m.last_event_ns / 1e9);
        m.final(StopKind::Stall, buf);
        return m.final_info;
    }
    // Every bound is in emulated time: a core that stops running
    // instructions without stopping the run would never reach one.
    if (m.cycles == m.round_cycles) {
        if (++m.rounds_without_cycles >= kRoundsWithoutCycles) {
            m.final(StopKind::Lockup, "the core makes no progress at " + m.image.describe(m.pc()));
            return m.final_info;
        }
    } else {
        m.rounds_without_cycles = 0;
        m.round_cycles = m.cycles;
    }
    if (limit.until_ns != ~0ull && now >= limit.until_ns)
        return m.make_stop(StopKind::Paused, "paused at " + m.image.describe(m.pc()));
    return std::nullopt;
}

// Where the code hook stops the core next.
void arm_deadline(Machine &m, const Bounds &b, const RunLimit &limit, uint64_t now) {
    m.deadline = next_deadline(m, b.max_ns);
    if (limit.until_ns != ~0ull)
        m.deadline = std::min(m.deadline, m.cycles + m.ns_to_cycles(limit.until_ns - now) + 1u);
    if (limit.step) m.deadline = m.cycles + 1u; // one instruction, then stop before the next
    m.hook_stop = HookStop::None;
    m.bad = BadAccess{};
}

// The core stopped with an error: the fault the chip would take, or a use
// the board cannot model.
void take_core_error(Machine &m, uc_err err, uint32_t pc) {
    switch (err) {
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_WRITE_PROT:
    case UC_ERR_READ_PROT:
        exc_fault(m, FaultKind::BusData, pc, static_cast<uint32_t>(m.bad.address),
                  describe_bad_access(m.bad));
        break;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
        exc_fault(m, FaultKind::BusFetch, pc, pc, describe_bad_access(m.bad));
        break;
    case UC_ERR_INSN_INVALID: {
        if (pc != fault_pc(m)) { // the core would not even decode at the target: ARM state
            exc_fault(m, FaultKind::InvalidState, pc, 0,
                      "branch to " + hex(pc) + " in ARM state (Thumb bit clear) from " +
                          m.image.describe(fault_pc(m)));
        } else {
            uint16_t insn[2] = {0, 0};
            uc_mem_read(m.uc, pc, insn, sizeof insn);
            char buf[64];
            std::snprintf(buf, sizeof buf, "undefined instruction 0x%04X 0x%04X", insn[0], insn[1]);
            exc_fault(m, FaultKind::Undefined, pc, 0, buf);
        }
        break;
    }
    default:
        m.board_error(std::string("the core stopped: ") + uc_strerror(err) + " at " + m.image.describe(pc));
        break;
    }
}

// The thread or a handler sits in a loop that does nothing, or in WFI: an
// endless loop that ends the run, the idle loop, or a wait for the next
// interrupt, which is skipped to with its cycles counted.
Outcome settle_loop(Machine &m, uint32_t pc, int ipsr, bool wfi, const Bounds &b) {
    m.repeats = 0;
    if (ipsr != 0 && m.hook_stop == HookStop::SelfLoop) {
        const Symbol *fn = m.image.containing(pc);
        std::string text = "endless loop in the handler of exception " + std::to_string(ipsr);
        if (ipsr >= 16) text += " (device interrupt " + std::to_string(ipsr - 16) + ")";
        if (fn) text += ", " + fn->name;
        m.final(StopKind::HandlerLoop, text);
        return m.final_info;
    }
    const bool masked = (m.reg(UC_ARM_REG_PRIMASK) & 1u) || (m.reg(UC_ARM_REG_FAULTMASK) & 1u);
    if (masked && m.hook_stop == HookStop::SelfLoop) {
        const Symbol *fn = m.image.containing(pc);
        m.final(StopKind::MaskedLoop,
                std::string("interrupts masked, endless loop") + (fn ? " in " + fn->name : std::string()));
        m.final_info.cause = rcc_unfinished_wait(m);
        return m.final_info;
    }
    if (!exc_can_interrupt(m)) {
        m.final(StopKind::Hang, std::string(wfi ? "WFI" : "endless loop") +
                                    " with no interrupt source that could ever end it");
        return m.final_info;
    }
    if (ipsr == 0) { // the thread idles: in a loop that does nothing, or asleep in WFI
        const uint32_t loop_pc = wfi ? pc - 2u : static_cast<uint32_t>(m.loop_head);
        if (!m.idling || m.idle_pc != loop_pc) {
            m.idle_pc = loop_pc;
            m.idling = true;
            if (m.stats.idle_since_ns == 0) m.stats.idle_since_ns = m.now_ns();
            m.idle_start_ns = m.now_ns();
        }
        if (m.now_ns() - m.idle_start_ns >= b.idle_ns)
            return m.make_stop(StopKind::Idle, "idle loop at " + m.image.describe(loop_pc));
    }
    // Nothing happens until the next interrupt: skip to it, counting
    // the loop's (or the sleep's) cycles.
    const uint64_t wake = std::min(systick_next_wrap(m), m.cycles + m.ns_to_cycles(b.idle_ns + 1));
    if (wake > m.cycles) {
        m.extra_cycles += wake - m.cycles;
        m.cycles = wake;
    }
    return std::nullopt;
}

// Why the core came back without an error: a deadline (time to look at the
// machine), a breakpoint, one step done, a loop, WFI.
Outcome after_slice(Machine &m, const Bounds &b, const RunLimit &limit) {
    const uint32_t pc = m.pc();
    // The instruction the hook stopped on did not run; it is counted
    // again when it does.
    if (m.hook_stop != HookStop::None && pc == m.hook_stop_pc) m.cycles--;

    const int ipsr = static_cast<int>(m.reg(UC_ARM_REG_IPSR) & 0x1FFu);
    if (m.hook_stop == HookStop::Deadline && ipsr == 0 &&
        (pc < m.idle_pc || pc > m.idle_pc + kShortLoopBytes))
        m.idling = false; // the thread left its idle loop

    if (m.hook_stop == HookStop::Breakpoint)
        return m.make_stop(StopKind::Breakpoint, "reached " + m.image.describe(pc));
    if (limit.step) return m.make_stop(StopKind::Paused, "stepped to " + m.image.describe(pc));

    uint16_t previous = 0;
    uc_mem_read(m.uc, pc - 2u, &previous, 2);
    const bool wfi = m.hook_stop == HookStop::None && previous == 0xBF30u;
    if (m.hook_stop == HookStop::SelfLoop &&
        !does_nothing(m, static_cast<uint32_t>(m.loop_head), static_cast<uint32_t>(m.loop_tail))) {
        m.busy_loops.push_back(m.loop_head); // a polling loop: let it run
        return std::nullopt;
    }
    if (m.hook_stop == HookStop::SelfLoop || wfi) return settle_loop(m, pc, ipsr, wfi, b);
    if (m.hook_stop == HookStop::None && pc == 0)
        return m.make_stop(StopKind::BoardError, "the core stopped at address 0");
    return std::nullopt;
}

// Runs the core in slices between deadlines until something ends the call:
// each round brings the peripherals to now, takes a pending exception,
// checks the bounds, runs a slice and looks at why it ended.
StopInfo run_machine(Machine &m, uint64_t breakpoint, RunLimit limit = RunLimit{}) {
    if (m.final_stop) return m.final_info;
    const auto wall0 = std::chrono::steady_clock::now();
    if (breakpoint != ~0ull && m.pc() == (breakpoint & ~1ull))
        return close_run(m, wall0, m.make_stop(StopKind::Breakpoint, "reached " + m.image.describe(m.pc())));
    m.breakpoint = breakpoint == ~0ull ? ~0ull : (breakpoint & ~1ull);
    m.resume_first = true;
    m.resume_pc = m.pc();
    const Bounds b = bounds_of(m.opt);
    for (;;) {
        systick_settle(m);
        spi_settle(m);
        exc_take_pending(m);
        if (m.final_stop) return close_run(m, wall0, m.final_info);

        const uint64_t now = m.now_ns();
        if (Outcome stop = check_bounds(m, b, limit, now)) return close_run(m, wall0, *stop);
        arm_deadline(m, b, limit, now);
        const uc_err err = uc_emu_start(m.uc, m.pc() | 1u, 0, 0, 0);
        if (m.final_stop) return close_run(m, wall0, m.final_info);

        if (err != UC_ERR_OK) {
            take_core_error(m, err, m.pc());
            if (m.final_stop) return close_run(m, wall0, m.final_info);
            m.repeats = 0;
            if (limit.step)
                return close_run(m, wall0,
                                 m.make_stop(StopKind::Paused, "stepped to " + m.image.describe(m.pc())));
            continue;
        }
        if (Outcome stop = after_slice(m, b, limit)) return close_run(m, wall0, *stop);
    }
}

} // namespace

// ---- Board ----

Board::Board(const ElfImage &image, const Options &options) : m_(new Machine) {
    Machine &m = *m_;
    m.image = image;
    m.opt = options;
    std::memset(m.level, -1, sizeof m.level);
    m.flash = image.flash;
    m.flash.resize(kFlashSize, 0xFF);
    m.ram.assign(kRamSize, 0);
    auto check = [](uc_err e, const char *what) {
        if (e != UC_ERR_OK) throw std::runtime_error(std::string("board: ") + what + ": " + uc_strerror(e));
    };
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &m.uc), "uc_open");
    // UC_MODE_MCLASS alone would give a Cortex-M33; the M3 rejects ARMv8-M code.
    check(uc_ctl_set_cpu_model(m.uc, UC_CPU_ARM_CORTEX_M3), "Cortex-M3 model");
    check(uc_mem_map_ptr(m.uc, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, m.flash.data()), "flash");
    check(uc_mem_map_ptr(m.uc, 0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, m.flash.data()), "flash alias");
    check(uc_mem_map_ptr(m.uc, kRamBase, kRamSize, UC_PROT_ALL, m.ram.data()), "SRAM");
    static_assert(sizeof kBlocks / sizeof kBlocks[0] == sizeof m.blocks / sizeof m.blocks[0],
                  "one context per block");
    for (int i = 0; i < 10; i++) {
        m.blocks[i] = BlockCtx{&m, i};
        check(uc_mmio_map(m.uc, kBlocks[i].base, kBlocks[i].size, on_mmio_read, &m.blocks[i], on_mmio_write,
                          &m.blocks[i]),
              kBlocks[i].name);
    }
    uc_hook h;
    check(uc_hook_add(m.uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_code), &m, 1, 0), "code hook");
    check(uc_hook_add(m.uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_intr), &m, 1, 0), "interrupt hook");
    check(uc_hook_add(m.uc, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                      reinterpret_cast<void *>(on_bad_access), &m, 1, 0),
          "fault hook");

    // Reset: MSP from word 0 of the vector table, PC from word 1.
    uint32_t sp = 0, reset = 0;
    std::memcpy(&sp, &m.flash[0], 4);
    std::memcpy(&reset, &m.flash[4], 4);
    m.set_reg(UC_ARM_REG_MSP, sp);
    m.set_reg(UC_ARM_REG_SP, sp);
    m.set_reg(UC_ARM_REG_PC, reset | 1u);
    const uint32_t entry = reset & ~1u;
    const bool runnable = entry < kFlashSize || (entry >= kFlashBase && entry - kFlashBase < kFlashSize) ||
                          (entry >= kRamBase && entry - kRamBase < kRamSize);
    if (!(reset & 1u))
        m.final(StopKind::Lockup, "the reset vector " + hex(reset) + " is not a Thumb address");
    else if (!runnable)
        m.final(StopKind::Lockup, "the reset vector " + hex(reset) + " points outside flash and SRAM");
    if (options.drive_panel) m.panel_t0_ns = epdsim::now_ns();
}

Board::~Board() {
    if (!m_) return;
    flush_uart();
    if (m_->uc) uc_close(m_->uc);
}

void Board::flush_uart() {
    if (!m_->usart.line.empty()) usart_flush_line(*m_);
}

StopInfo Board::run() {
    const StopInfo s = run_machine(*m_, ~0ull);
    panel_flush_stats(*m_);
    return s;
}

StopInfo Board::run_to(uint32_t address) {
    const StopInfo s = run_machine(*m_, address);
    panel_flush_stats(*m_);
    return s;
}

StopInfo Board::run_for(uint64_t ns) {
    RunLimit limit;
    const uint64_t now = m_->now_ns();
    limit.until_ns = ns > ~0ull - now ? ~0ull - 1 : now + ns;
    const StopInfo s = run_machine(*m_, ~0ull, limit);
    if (s.kind != StopKind::Paused) panel_flush_stats(*m_); // a pause does not end a run of bytes
    return s;
}

StopInfo Board::step() {
    RunLimit limit;
    limit.step = true;
    const StopInfo s = run_machine(*m_, ~0ull, limit);
    if (s.kind != StopKind::Paused) panel_flush_stats(*m_);
    return s;
}

void Board::set_breakpoint(uint32_t address) {
    std::vector<uint32_t> &b = m_->breakpoints;
    address &= ~1u;
    const auto it = std::lower_bound(b.begin(), b.end(), address);
    if (it == b.end() || *it != address) b.insert(it, address);
    // A round in progress has not recorded the code it ran: it starts again.
    for (WatchedLoop &w : m_->ff_loops) w.have_regs = false;
}

void Board::clear_breakpoint(uint32_t address) {
    std::vector<uint32_t> &b = m_->breakpoints;
    const auto it = std::lower_bound(b.begin(), b.end(), address & ~1u);
    if (it != b.end() && *it == (address & ~1u)) b.erase(it);
}

void Board::set_reg(int unicorn_reg, uint32_t value) {
    if (unicorn_reg == UC_ARM_REG_PC) value |= 1u; // the core runs Thumb code only
    m_->set_reg(unicorn_reg, value);
}

bool Board::write_memory(uint32_t address, const void *data, std::size_t size) {
    if (write_ram(address, data, size)) {
        m_->writes++;
        return true;
    }
    // Flash, as a debugger's load programs it (either of its two addresses);
    // the core's translated code for it is dropped.
    for (const uint32_t base : {kFlashBase, 0u}) {
        if (address < base || address - base > kFlashSize || size > kFlashSize - (address - base)) continue;
        std::memcpy(&m_->flash[address - base], data, size);
        m_->writes++;
        uc_ctl_remove_cache(m_->uc, base + (address - base), base + (address - base) + size);
        const uint32_t other = base == 0 ? kFlashBase : 0u;
        uc_ctl_remove_cache(m_->uc, other + (address - base), other + (address - base) + size);
        return true;
    }
    return false;
}

uint64_t Board::cycles() const { return m_->cycles; }
uint64_t Board::now_ns() const { return m_->now_ns(); }
Clocks Board::clocks() const { return clocks_of(m_->rcc); }
uint32_t Board::reg(int unicorn_reg) const { return m_->reg(unicorn_reg); }
bool Board::read(uint32_t address, void *out, std::size_t size) const {
    return uc_mem_read(m_->uc, address, out, size) == UC_ERR_OK;
}
uint32_t Board::read_u32(uint32_t address) const {
    uint32_t v = 0;
    return read(address, &v, 4) ? v : 0;
}
bool Board::write_ram(uint32_t address, const void *data, std::size_t size) {
    if (address < kRamBase || address - kRamBase > kRamSize || size > kRamSize - (address - kRamBase))
        return false;
    return uc_mem_write(m_->uc, address, data, size) == UC_ERR_OK;
}
const ElfImage &Board::image() const { return m_->image; }
const Rcc &Board::rcc() const { return m_->rcc; }
const FlashIf &Board::flash() const { return m_->flash_if; }
const GpioPort &Board::gpio(char port) const {
    if (port < 'A' || port > 'D') throw std::out_of_range("board: no GPIO port " + std::string(1, port));
    return m_->gpio[port - 'A'];
}
const Afio &Board::afio() const { return m_->afio; }
const Spi &Board::spi2() const { return m_->spi; }
const Usart &Board::usart1() const { return m_->usart; }
const SysTick &Board::systick() const { return m_->systick; }
const Scb &Board::scb() const { return m_->scb; }
const Nvic &Board::nvic() const { return m_->nvic; }
const Exceptions &Board::exceptions() const { return m_->exc; }
const std::vector<PinEvent> &Board::pin_events() const { return m_->pins; }
const std::vector<std::string> &Board::diagnostics() const { return m_->diags; }
const Stats &Board::stats() const { return m_->stats; }

const char *stop_name(StopKind kind) {
    switch (kind) {
    case StopKind::Idle:
        return "idle";
    case StopKind::Breakpoint:
        return "breakpoint";
    case StopKind::MaskedLoop:
        return "stopped with interrupts masked";
    case StopKind::HandlerLoop:
        return "stuck in an exception handler";
    case StopKind::Hang:
        return "hang";
    case StopKind::Lockup:
        return "lockup";
    case StopKind::Stall:
        return "no progress";
    case StopKind::TimeLimit:
        return "time limit";
    case StopKind::ResetRequest:
        return "reset request";
    case StopKind::BoardError:
        return "board error";
    case StopKind::Paused:
        return "paused";
    }
    return "?";
}

std::string StopInfo::line() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, " at %.6f s (cycle %llu)", ns / 1e9,
                  static_cast<unsigned long long>(cycles));
    // A stop with interrupts masked is the firmware's own stop on an error:
    // "stopped: WHY; WHAT IT DOES", as the host back end says it.
    std::string s = kind == StopKind::MaskedLoop ? "stopped: " + (cause.empty() ? "" : cause + "; ") + text
                                                 : std::string(stop_name(kind)) + ": " + text;
    s += "; PC " + where + buf;
    if (!fault.empty()) s += "; last fault: " + fault;
    return s;
}

} // namespace epdboard
