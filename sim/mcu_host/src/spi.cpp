// SPI1 and SPI2 of the modeled chip (stm32_spi.h on the virtual clock). A
// frame going into SPI2's shift register reaches the panel when PB13 and
// PB15 carry it there; SPI1 is wired to nothing.
#include <cstring>
#include <string>

#include "epd_sim.h"
#include "model.h"

namespace halhost::detail {

namespace {

const char *const kSpiNames[] = {"SPI1", "SPI2"};

SPI_TypeDef &spi_block(int index) { return index == 0 ? hal_host_regs.spi1 : hal_host_regs.spi2; }

// A frame's time on the wire on the virtual clock, rounded up to whole ns.
uint64_t spi_frame_ns(uint32_t cr1) {
    const uint64_t hclk = hclk_hz() != 0u ? hclk_hz() : 1u;
    return (stm32::spi_frame_cycles(cr1, hclk_hz(), pclk1_hz()) * 1000000000u + hclk - 1u) / hclk;
}

void spi_to_wire(int index, uint16_t frame) {
    stm32::SpiRegs &s = model().spi[index];
    if (index != 1) return;
    const GPIO_TypeDef &b = hal_host_regs.gpio[1];
    if (!gpio_clocked(1) || !af_output(b, 13) || !af_output(b, 15)) {
        diag("SPI2 byte sent with PB13/PB15 not alternate-function outputs: the panel gets nothing");
        return;
    }
    if ((s.cr1 & (SPI_CR1_CPOL | SPI_CR1_CPHA)) != 0u)
        diag("SPI2 is not in mode 0: the panel samples the wrong edges");
    s.bytes++;
    uint8_t wire[2];
    const int n = stm32::spi_wire_bytes(s.cr1, frame, wire);
    for (int i = 0; i < n; i++) epdsim::spi_byte(wire[i]);
}

void spi_events(int index, const stm32::SpiEvents &ev) {
    const std::string name = kSpiNames[index];
    if (ev.crc) diag(name + " CRC calculation is not modelled");
    if (ev.cut) diag(name + " switched off while a frame was still being sent: the panel got a cut byte");
    if (ev.mode_fault) diag(name + " mode fault: master with NSS low: the peripheral switched itself off");
    if (ev.overwritten) diag(name + " DR written while TXE was 0: the waiting byte was overwritten");
    if (ev.started >= 0) spi_to_wire(index, static_cast<uint16_t>(ev.started));
}

// Frames finished by now on the virtual clock, and waiting ones moved in.
void spi_settle(int index) {
    stm32::SpiRegs &s = model().spi[index];
    for (;;) {
        stm32::SpiEvents ev;
        if (!stm32::spi_settle_step(s, epdsim::now_ns(), spi_frame_ns(s.cr1), ev)) return;
        spi_events(index, ev);
    }
}

} // namespace

void show_spi(int index) {
    SPI_TypeDef &r = spi_block(index);
    if (spi_clocked(index))
        show(r, model().spi[index], stm32::spi_peek);
    else
        std::memset(&r, 0, sizeof r);
}

void spi_access(int index, const volatile void *reg, bool write) {
    Model &m = model();
    SPI_TypeDef &r = spi_block(index);
    stm32::SpiRegs &s = m.spi[index];
    if (!spi_clocked(index)) {
        if (write) unclocked_write(kSpiNames[index]);
        show_spi(index);
        return;
    }
    spi_settle(index);
    const uint32_t off = offset_in(reg, r);
    if (write) {
        const uint32_t v = written(reg);
        const uint32_t cr1 = off == 0x00 ? v : s.cr1;
        const bool nss_pin_low = gpio_clocked(1) && (hal_host_regs.gpio[1].IDR.raw & (1u << 12)) == 0u;
        stm32::SpiEvents ev;
        stm32::spi_write(s, off, v, 0xFFFFFFFFu, epdsim::now_ns(), spi_frame_ns(cr1),
                         index == 1 && nss_pin_low, ev);
        spi_events(index, ev);
    } else {
        // A status poll rests until the frame in flight is out, so that a
        // wait for TXE or for BSY to clear ends on the virtual clock.
        if (off == 0x08 && stm32::spi_busy(s) && s.shift_end_cycle > epdsim::now_ns()) {
            epdsim::advance_ns(s.shift_end_cycle - epdsim::now_ns());
            spi_settle(index);
        }
        uint32_t v = 0;
        stm32::spi_read(s, off, v);
    }
    show_spi(index);
}

} // namespace halhost::detail
