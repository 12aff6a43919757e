// SPI2 on the board: the shared register model (stm32_spi.h) timed in
// emulated HCLK cycles, and the frames it shifts out handed to the panel.
#include <cstdio>

#include "machine.h"

namespace epdboard {

namespace {

using namespace stm32;

uint64_t frame_cycles(const Machine &m, uint32_t cr1) {
    const Clocks c = clocks_of(m.rcc);
    return spi_frame_cycles(cr1, c.hclk, c.pclk1);
}

// The frame leaves the shift register onto the wire: what the panel (SPI
// mode 0, most significant bit first, 8-bit) makes of it.
void to_wire(Machine &m, uint16_t frame) {
    const Spi &s = m.spi;
    const PinConfig sck = pin_config(m.gpio[kSckPort], kSckPin);
    const PinConfig mosi = pin_config(m.gpio[kMosiPort], kMosiPin);
    if (!sck.alternate() || !mosi.alternate() || sck.open_drain() || mosi.open_drain()) {
        m.diag_once_for("spi-pins",
                        "SPI2 sent a byte while PB13 (SCK) and PB15 (MOSI) were not "
                        "alternate-function push-pull outputs: nothing reached the panel");
        return;
    }
    if (s.cr1 & (kSpiCpol | kSpiCpha))
        m.diag_once_for("spi-mode",
                        "SPI2 is not in mode 0 (CPOL/CPHA set): the panel samples "
                        "on the rising edge with the clock idle low");
    if (s.cr1 & (kSpiBidiMode | kSpiRxOnly))
        m.diag_once_for("spi-dir", "SPI2 is not in two-line full-duplex mode");
    m.spi.bytes++;
    uint8_t wire[2];
    const int n = spi_wire_bytes(s.cr1, frame, wire);
    for (int i = 0; i < n; i++) panel_byte(m, wire[i]);
}

// Hands on what an access did: the frame that went on the wire, the diagnostics.
void after(Machine &m, const SpiEvents &ev) {
    if (ev.crc) m.diag_once_for("spi-crc", "SPI2 CRC calculation is not modelled");
    if (ev.cut) m.diag("SPI2 switched off while a frame was still being sent: the panel got a cut byte");
    if (ev.mode_fault)
        m.diag_once_for("spi-modf",
                        "SPI2 mode fault: master mode with NSS low (SSM/SSI): the "
                        "peripheral switched itself off");
    if (ev.overwritten) m.diag("SPI2 DR written while TXE was 0: the waiting byte was overwritten");
    if (ev.started >= 0) to_wire(m, static_cast<uint16_t>(ev.started));
}

} // namespace

uint32_t spi_sck_hz(const Spi &spi, uint32_t pclk1) { return stm32::spi_sck_hz(spi.cr1, pclk1); }

void spi_settle(Machine &m) {
    for (;;) {
        SpiEvents ev;
        if (!spi_settle_step(m.spi, m.cycles, frame_cycles(m, m.spi.cr1), ev)) return;
        m.world++;
        after(m, ev);
    }
}

bool spi_read(Machine &m, uint32_t off, uint32_t &v) {
    spi_settle(m);
    return stm32::spi_read(m.spi, off, v);
}

bool spi_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    spi_settle(m);
    const uint32_t cr1 = off == 0x00 ? ((m.spi.cr1 & ~mask) | (v & mask)) : m.spi.cr1;
    SpiEvents ev;
    const bool known = stm32::spi_write(m.spi, off, v, mask, m.cycles, frame_cycles(m, cr1),
                                        m.level[kCsPort][kCsPin] == 0, ev);
    after(m, ev);
    return known;
}

} // namespace epdboard
