// SPI2, master side, as far as a write-only panel link needs it.
//
// A write to DR is one frame on the wire to the panel at that moment, with
// CS and DC as the pins then are. The frame moves at once into the shift
// register when that is empty (TXE stays 1) and takes 8 (or 16) SCK periods;
// a second write while it shifts waits in the TX buffer (TXE 0). BSY is 1
// while anything is left to shift. Each finished frame sets RXNE with the
// byte "received" on MISO (nothing drives it: 0x00); one finishing while
// RXNE is still set raises OVR, which a DR read then an SR read clears.
// Timing is in HCLK cycles: a bit is the baud-rate divider times HCLK/PCLK1.
#include <cstdio>

#include "machine.h"

namespace epdboard {

namespace {

constexpr uint32_t kCpha = 1u << 0, kCpol = 1u << 1, kMstr = 1u << 2, kSpe = 1u << 6,
                   kLsbFirst = 1u << 7, kSsi = 1u << 8, kSsm = 1u << 9, kDff = 1u << 11,
                   kBidiMode = 1u << 15, kRxOnly = 1u << 10, kCrcEn = 1u << 13;
constexpr uint32_t kSsoe = 1u << 2;
constexpr uint32_t kRxne = 1u << 0, kTxe = 1u << 1, kModf = 1u << 5, kOvr = 1u << 6, kBsy = 1u << 7;

bool enabled_master(const Spi &s) { return (s.cr1 & (kSpe | kMstr)) == (kSpe | kMstr); }

uint64_t frame_cycles(const Machine &m) {
    const Clocks c = clocks_of(m.rcc);
    const uint64_t divider = 2u << ((m.spi.cr1 >> 3) & 7u);
    const uint64_t bits = (m.spi.cr1 & kDff) ? 16u : 8u;
    const uint64_t per_pclk1 = c.pclk1 ? c.hclk / c.pclk1 : 1u;  // APB1 prescaler: 1, 2, 4, 8, 16
    return bits * divider * per_pclk1;
}

uint8_t reversed(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The frame leaves the shift register onto the wire: what the panel (SPI
// mode 0, most significant bit first, 8-bit) makes of it.
void to_wire(Machine &m, uint16_t frame) {
    const Spi &s = m.spi;
    const PinConfig sck = pin_config(m.gpio[kSckPort], kSckPin);
    const PinConfig mosi = pin_config(m.gpio[kMosiPort], kMosiPin);
    if (!sck.alternate() || !mosi.alternate() || sck.open_drain() || mosi.open_drain()) {
        m.diag_once_for("spi-pins", "SPI2 sent a byte while PB13 (SCK) and PB15 (MOSI) were not "
                                    "alternate-function push-pull outputs: nothing reached the panel");
        return;
    }
    if (s.cr1 & (kCpol | kCpha))
        m.diag_once_for("spi-mode", "SPI2 is not in mode 0 (CPOL/CPHA set): the panel samples "
                                    "on the rising edge with the clock idle low");
    if (s.cr1 & (kBidiMode | kRxOnly))
        m.diag_once_for("spi-dir", "SPI2 is not in two-line full-duplex mode");
    m.spi.bytes++;
    if (s.cr1 & kDff) {  // 16-bit frame: two bytes for the panel
        uint8_t hi = static_cast<uint8_t>(frame >> 8), lo = static_cast<uint8_t>(frame);
        if (s.cr1 & kLsbFirst) {
            const uint8_t t = reversed(lo);
            lo = reversed(hi);
            hi = t;
        }
        panel_byte(m, hi);
        panel_byte(m, lo);
    } else {
        const uint8_t b = static_cast<uint8_t>(frame);
        panel_byte(m, (s.cr1 & kLsbFirst) ? reversed(b) : b);
    }
}

void start_frame(Machine &m, uint16_t frame, uint64_t start_cycle) {
    m.spi.shifting = true;
    m.spi.shift_end_cycle = start_cycle + frame_cycles(m);
    to_wire(m, frame);
}

void check_mode_fault(Machine &m) {
    Spi &s = m.spi;
    if (!enabled_master(s)) return;
    // In master mode NSS must read high: from SSI with software slave
    // management, else from the NSS pin (PB12) unless the SPI drives it.
    bool nss_low = false;
    if (s.cr1 & kSsm)
        nss_low = !(s.cr1 & kSsi);
    else if (!(s.cr2 & kSsoe))
        nss_low = m.level[kCsPort][kCsPin] == 0;
    if (nss_low) {
        s.sr |= kModf;
        s.cr1 &= ~(kSpe | kMstr);
        m.diag_once_for("spi-modf", "SPI2 mode fault: master mode with NSS low (SSM/SSI): the "
                                    "peripheral switched itself off");
    }
}

}  // namespace

uint32_t spi_sck_hz(const Spi &spi, uint32_t pclk1) { return pclk1 / (2u << ((spi.cr1 >> 3) & 7u)); }

void spi_settle(Machine &m) {
    Spi &s = m.spi;
    while (s.shifting && m.cycles >= s.shift_end_cycle) {
        s.shifting = false;
        m.world++;
        if (s.sr & kRxne) s.sr |= kOvr;
        s.sr |= kRxne;
        s.rx_buf = 0x00;
        if (s.tx_full && enabled_master(s)) {
            s.tx_full = false;
            start_frame(m, s.tx_buf, s.shift_end_cycle);
        }
    }
}

bool spi_read(Machine &m, uint32_t off, uint32_t &v) {
    spi_settle(m);
    Spi &s = m.spi;
    switch (off) {
    case 0x00: v = s.cr1; return true;
    case 0x04: v = s.cr2; return true;
    case 0x08:
        v = (s.sr & (kRxne | kModf | kOvr)) | (s.tx_full ? 0u : kTxe) |
            ((s.shifting || s.tx_full) ? kBsy : 0u);
        if (s.ovr_clear_armed) {
            s.sr &= ~kOvr;
            s.ovr_clear_armed = false;
        }
        return true;
    case 0x0C:
        v = s.rx_buf;
        s.sr &= ~kRxne;
        s.ovr_clear_armed = (s.sr & kOvr) != 0;
        return true;
    case 0x10: v = s.crcpr; return true;
    case 0x14: case 0x18: v = 0; return true;  // RXCRCR, TXCRCR: CRC is not modelled
    case 0x1C: v = s.i2scfgr; return true;
    case 0x20: v = s.i2spr; return true;
    default: return false;
    }
}

bool spi_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    spi_settle(m);
    Spi &s = m.spi;
    switch (off) {
    case 0x00: {
        const bool was_on = (s.cr1 & kSpe) != 0;
        s.cr1 = ((s.cr1 & ~mask) | (v & mask)) & 0xFFFFu;
        if (s.cr1 & kCrcEn) m.diag_once_for("spi-crc", "SPI2 CRC calculation is not modelled");
        if (was_on && !(s.cr1 & kSpe) && (s.shifting || s.tx_full))
            m.diag("SPI2 switched off while a frame was still being sent: the panel got a cut byte");
        check_mode_fault(m);
        if (s.tx_full && !s.shifting && enabled_master(s)) {
            s.tx_full = false;
            start_frame(m, s.tx_buf, m.cycles);
        }
        return true;
    }
    case 0x04: s.cr2 = ((s.cr2 & ~mask) | (v & mask)) & 0xF7u; return true;
    case 0x08: s.sr &= ~((~v & mask) & (1u << 4)); return true;  // only CRCERR is writable (rc_w0)
    case 0x0C: {
        const uint16_t frame = static_cast<uint16_t>((s.cr1 & kDff) ? (v & 0xFFFFu) : (v & 0xFFu));
        if (s.tx_full) {
            m.diag("SPI2 DR written while TXE was 0: the waiting byte was overwritten");
            s.tx_buf = frame;
        } else if (enabled_master(s) && !s.shifting) {
            start_frame(m, frame, m.cycles);
        } else {
            s.tx_full = true;
            s.tx_buf = frame;
        }
        return true;
    }
    case 0x10: s.crcpr = (s.crcpr & ~mask) | (v & mask & 0xFFFFu); return true;
    case 0x1C: s.i2scfgr = (s.i2scfgr & ~mask) | (v & mask & 0x0FBFu); return true;
    case 0x20: s.i2spr = (s.i2spr & ~mask) | (v & mask & 0x03FFu); return true;
    default: return false;
    }
}

}  // namespace epdboard
