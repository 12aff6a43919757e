// The STM32F103's SPI, master side, as far as a write-only panel link needs
// it. Used by the board emulator and by the firmware's host back end alike;
// each of them says what time it is and how long a frame takes in its own
// unit (the board: HCLK cycles; the host: nanoseconds of its virtual clock).
//
// A write to DR moves the frame at once into the shift register when that
// is empty (TXE stays 1); it then takes 8 (or 16) SCK periods on the wire.
// A second write while it shifts waits in the TX buffer (TXE 0). BSY is 1
// while anything is left to shift. Each finished frame sets RXNE with the
// byte "received" on MISO (nothing drives it: 0x00); one finishing while
// RXNE is still set raises OVR, which a DR read then an SR read clears.
#pragma once

#include <cstdint>

namespace stm32 {

struct SpiRegs {
    uint32_t cr1 = 0;
    uint32_t cr2 = 0;
    uint32_t sr = 0x0002; // TXE
    uint32_t crcpr = 7;
    uint32_t i2scfgr = 0;
    uint32_t i2spr = 2;
    // The transfer in progress: the TX buffer and the shift register.
    bool tx_full = false;
    uint16_t tx_buf = 0;
    bool shifting = false;
    uint64_t shift_end_cycle = 0; // when the frame in the shift register is out (the caller's unit)
    uint16_t rx_buf = 0;
    bool ovr_clear_armed = false; // DR was read with OVR set: the next SR read clears it
    uint64_t bytes = 0;           // bytes put on the wire
};

constexpr uint32_t kSpiCpha = 1u << 0, kSpiCpol = 1u << 1, kSpiMstr = 1u << 2, kSpiSpe = 1u << 6,
                   kSpiLsbFirst = 1u << 7, kSpiSsi = 1u << 8, kSpiSsm = 1u << 9, kSpiRxOnly = 1u << 10,
                   kSpiDff = 1u << 11, kSpiCrcEn = 1u << 13, kSpiBidiMode = 1u << 15;
constexpr uint32_t kSpiSsoe = 1u << 2;
constexpr uint32_t kSpiRxne = 1u << 0, kSpiTxe = 1u << 1, kSpiModf = 1u << 5, kSpiOvr = 1u << 6,
                   kSpiBsy = 1u << 7;

inline bool spi_enabled_master(const SpiRegs &s) {
    return (s.cr1 & (kSpiSpe | kSpiMstr)) == (kSpiSpe | kSpiMstr);
}
// BSY: a frame on the wire, or one waiting that an enabled SPI will send
// next; a byte written while SPI is off waits without making it busy.
inline bool spi_busy(const SpiRegs &s) { return s.shifting || (s.tx_full && (s.cr1 & kSpiSpe) != 0u); }

// The SCK rate: PCLK1 over the baud-rate divider 2, 4, ... 256.
inline uint32_t spi_sck_hz(uint32_t cr1, uint32_t pclk1) { return pclk1 / (2u << ((cr1 >> 3) & 7u)); }

// A frame's time on the wire in HCLK cycles: a bit is the baud-rate
// divider times HCLK/PCLK1 (the APB1 prescaler: 1, 2, 4, 8, 16).
inline uint64_t spi_frame_cycles(uint32_t cr1, uint32_t hclk, uint32_t pclk1) {
    const uint64_t divider = 2u << ((cr1 >> 3) & 7u);
    const uint64_t bits = (cr1 & kSpiDff) ? 16u : 8u;
    const uint64_t per_pclk1 = pclk1 ? hclk / pclk1 : 1u;
    return bits * divider * per_pclk1;
}

inline uint8_t spi_reversed(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The bytes a frame is on the wire to the panel (SPI mode 0, most
// significant bit first, 8-bit), in the order they go: one for an 8-bit
// frame, two for a 16-bit one. Returns how many.
inline int spi_wire_bytes(uint32_t cr1, uint16_t frame, uint8_t out[2]) {
    const bool lsb = (cr1 & kSpiLsbFirst) != 0;
    if (cr1 & kSpiDff) {
        const uint8_t hi = static_cast<uint8_t>(frame >> 8), lo = static_cast<uint8_t>(frame);
        out[0] = lsb ? spi_reversed(lo) : hi;
        out[1] = lsb ? spi_reversed(hi) : lo;
        return 2;
    }
    const uint8_t b = static_cast<uint8_t>(frame);
    out[0] = lsb ? spi_reversed(b) : b;
    return 1;
}

// What an access did that the caller hands on: the frame that went into
// the shift register (to the wire) and the conditions worth a diagnostic.
struct SpiEvents {
    int started = -1;         // the frame now shifting out, or -1
    bool cut = false;         // switched off while a frame was still being sent
    bool overwritten = false; // DR written while TXE was 0
    bool mode_fault = false;  // master with NSS low: switched itself off
    bool crc = false;         // CRC calculation asked for (not modelled)
};

inline void spi_start(SpiRegs &s, uint16_t frame, uint64_t at, uint64_t frame_time, SpiEvents &ev) {
    s.shifting = true;
    s.shift_end_cycle = at + frame_time;
    ev.started = frame;
}

// Finishes the frame in the shift register when it is out by `now`, and
// moves a waiting one in. True when a frame finished; call again until
// false (each call starts at most one frame, reported in ev.started).
inline bool spi_settle_step(SpiRegs &s, uint64_t now, uint64_t frame_time, SpiEvents &ev) {
    if (!s.shifting || now < s.shift_end_cycle) return false;
    s.shifting = false;
    if (s.sr & kSpiRxne) s.sr |= kSpiOvr;
    s.sr |= kSpiRxne;
    s.rx_buf = 0x00;
    if (s.tx_full && spi_enabled_master(s)) {
        s.tx_full = false;
        spi_start(s, s.tx_buf, s.shift_end_cycle, frame_time, ev);
    }
    return true;
}

// What a read at a byte offset of the block gives, without the read's own
// effects; false for an offset it does not have.
inline bool spi_peek(const SpiRegs &s, uint32_t off, uint32_t &v) {
    switch (off) {
    case 0x00:
        v = s.cr1;
        return true;
    case 0x04:
        v = s.cr2;
        return true;
    case 0x08:
        v = (s.sr & (kSpiRxne | kSpiModf | kSpiOvr)) | (s.tx_full ? 0u : kSpiTxe) |
            (spi_busy(s) ? kSpiBsy : 0u);
        return true;
    case 0x0C:
        v = s.rx_buf;
        return true;
    case 0x10:
        v = s.crcpr;
        return true;
    case 0x14:
    case 0x18:
        v = 0;
        return true; // RXCRCR, TXCRCR: CRC is not modelled
    case 0x1C:
        v = s.i2scfgr;
        return true;
    case 0x20:
        v = s.i2spr;
        return true;
    default:
        return false;
    }
}

// A read (the caller has settled the block to now): a DR read clears RXNE
// and, with OVR set, arms the SR read that completes the OVR clear.
inline bool spi_read(SpiRegs &s, uint32_t off, uint32_t &v) {
    if (!spi_peek(s, off, v)) return false;
    if (off == 0x08 && s.ovr_clear_armed) {
        s.sr &= ~kSpiOvr;
        s.ovr_clear_armed = false;
    } else if (off == 0x0C) {
        s.sr &= ~kSpiRxne;
        s.ovr_clear_armed = (s.sr & kSpiOvr) != 0;
    }
    return true;
}

// In master mode NSS must read high: from SSI with software slave
// management, else from the NSS pin (PB12) unless the SPI drives it.
inline void spi_check_mode_fault(SpiRegs &s, bool nss_pin_low, SpiEvents &ev) {
    if (!spi_enabled_master(s)) return;
    bool nss_low = false;
    if (s.cr1 & kSpiSsm)
        nss_low = !(s.cr1 & kSpiSsi);
    else if (!(s.cr2 & kSpiSsoe))
        nss_low = nss_pin_low;
    if (nss_low) {
        s.sr |= kSpiModf;
        s.cr1 &= ~(kSpiSpe | kSpiMstr);
        ev.mode_fault = true;
    }
}

// What a write does (the bytes written as a mask), the block settled to
// `now`; frame_time is a frame's time at the setting after the write.
// False for an offset the block does not have.
inline bool spi_write(SpiRegs &s, uint32_t off, uint32_t v, uint32_t mask, uint64_t now, uint64_t frame_time,
                      bool nss_pin_low, SpiEvents &ev) {
    switch (off) {
    case 0x00: {
        const bool was_on = (s.cr1 & kSpiSpe) != 0;
        s.cr1 = ((s.cr1 & ~mask) | (v & mask)) & 0xFFFFu;
        if (s.cr1 & kSpiCrcEn) ev.crc = true;
        if (was_on && !(s.cr1 & kSpiSpe) && spi_busy(s)) ev.cut = true;
        spi_check_mode_fault(s, nss_pin_low, ev);
        if (s.tx_full && !s.shifting && spi_enabled_master(s)) {
            s.tx_full = false;
            spi_start(s, s.tx_buf, now, frame_time, ev);
        }
        return true;
    }
    case 0x04:
        s.cr2 = ((s.cr2 & ~mask) | (v & mask)) & 0xF7u;
        return true;
    case 0x08:
        s.sr &= ~((~v & mask) & (1u << 4));
        return true; // only CRCERR is writable (rc_w0)
    case 0x0C: {
        const uint16_t frame = static_cast<uint16_t>((s.cr1 & kSpiDff) ? (v & 0xFFFFu) : (v & 0xFFu));
        if (s.tx_full) {
            ev.overwritten = true;
            s.tx_buf = frame;
        } else if (spi_enabled_master(s) && !s.shifting) {
            spi_start(s, frame, now, frame_time, ev);
        } else {
            s.tx_full = true;
            s.tx_buf = frame;
        }
        return true;
    }
    case 0x10:
        s.crcpr = (s.crcpr & ~mask) | (v & mask & 0xFFFFu);
        return true;
    case 0x1C:
        s.i2scfgr = (s.i2scfgr & ~mask) | (v & mask & 0x0FBFu);
        return true;
    case 0x20:
        s.i2spr = (s.i2spr & ~mask) | (v & mask & 0x03FFu);
        return true;
    default:
        return false;
    }
}

} // namespace stm32
