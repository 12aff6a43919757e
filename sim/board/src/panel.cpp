// The panel on the board: RST on PA11, DC on PA8, CS on PB12 and BUSY on
// PA12 are wired to the panel emulator's lines, SPI2's bytes to its wire, and
// the board's emulated time to its virtual clock.
#include <algorithm>

#include "epd_sim.h"
#include "machine.h"

namespace epdboard {

namespace {

constexpr uint64_t kFrameLoopBytes = 999; // data bytes after one command that make a frame loop

void end_byte_run(Machine &m) {
    if (m.run_bytes >= kFrameLoopBytes) {
        Stats &s = m.stats;
        s.frame_loop_min = s.frame_loop_bytes ? std::min(s.frame_loop_min, m.run_min) : m.run_min;
        s.frame_loop_max = std::max(s.frame_loop_max, m.run_max);
        s.frame_loop_bytes += m.run_bytes;
        s.frame_loop_cycles += m.run_cycles;
    }
    m.run_bytes = m.run_cycles = m.run_min = m.run_max = 0;
}

} // namespace

void panel_sync(Machine &m) {
    if (!m.opt.drive_panel) return;
    const uint64_t target = m.panel_t0_ns + m.now_ns();
    const uint64_t now = epdsim::now_ns();
    if (target > now) epdsim::advance_ns(target - now);
}

int panel_busy(Machine &m) {
    int level = 1;
    if (m.opt.drive_panel) {
        panel_sync(m);
        level = epdsim::busy();
    }
    if (m.opt.busy_stuck) level = 0;
    if (level != m.busy_seen) {
        m.busy_seen = level;
        m.world++;
        m.progress();
    }
    return level;
}

void panel_byte(Machine &m, uint8_t byte) {
    const bool data = m.level[kDcPort][kDcPin] == 1;
    if (data && m.last_byte_data) {
        const uint64_t delta = m.cycles - m.last_byte_cycle;
        m.run_min = m.run_bytes ? std::min(m.run_min, delta) : delta;
        m.run_max = std::max(m.run_max, delta);
        m.run_bytes++;
        m.run_cycles += delta;
    } else {
        end_byte_run(m);
    }
    m.last_byte_data = data;
    m.last_byte_cycle = m.cycles;
    m.stats.panel_bytes++;
    m.progress();
    if (!m.opt.drive_panel) return;
    panel_sync(m);
    epdsim::spi_byte(byte);
}

void panel_flush_stats(Machine &m) { end_byte_run(m); }

void pins_changed(Machine &m, int port) {
    // Only pins whose configuration nibble or ODR bit changed can change
    // what they drive.
    const GpioPort &g = m.gpio[port];
    Machine::PortSeen &seen = m.port_seen[port];
    uint32_t candidates = (g.odr ^ seen.odr) & 0xFFFFu;
    for (int pin = 0; pin < 16; pin++) {
        const uint32_t cr_now = pin < 8 ? g.crl : g.crh, cr_then = pin < 8 ? seen.crl : seen.crh;
        if (((cr_now ^ cr_then) >> ((pin & 7) * 4)) & 0xFu) candidates |= 1u << pin;
    }
    if (!seen.valid) candidates = 0xFFFFu;
    seen = Machine::PortSeen{g.crl, g.crh, g.odr, true};
    for (int pin = 0; pin < 16; pin++) {
        if (!((candidates >> pin) & 1u)) continue;
        const int level = pin_drive(m.gpio[port], pin);
        if (level == m.level[port][pin]) continue;
        const bool cs = port == kCsPort && pin == kCsPin;
        const bool dc = port == kDcPort && pin == kDcPin;
        const bool rst = port == kRstPort && pin == kRstPin;
        if (cs || dc) {
            spi_settle(m);
            if (m.spi.shifting || m.spi.tx_full)
                m.diag(std::string(cs ? "CS" : "DC") +
                       " changed while SPI2 was still sending a byte: the panel would take a cut or misread "
                       "byte");
        }
        m.level[port][pin] = static_cast<int8_t>(level);
        m.pins.push_back(PinEvent{m.now_ns(), static_cast<char>('A' + port), pin, level});
        m.progress();
        if (!m.opt.drive_panel || level < 0 || !(cs || dc || rst)) continue;
        panel_sync(m);
        if (cs) epdsim::set_cs(level);
        if (dc) epdsim::set_dc(level);
        if (rst) epdsim::set_rst(level);
    }
}

} // namespace epdboard
