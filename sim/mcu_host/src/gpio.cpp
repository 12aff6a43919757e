// GPIO ports A to D of the modeled chip, with the panel's lines: PB12 (CS),
// PA8 (DC) and PA11 (RST) drive the panel while they are general-purpose
// outputs of a clocked port, and PA12 reads its BUSY.
#include <cstring>
#include <string>

#include "epd_sim.h"
#include "model.h"
#include "stm32_gpio.h"

namespace halhost::detail {

namespace {

const char *const kPortNames[] = {"GPIOA", "GPIOB", "GPIOC", "GPIOD"};

bool gp_output(const GPIO_TypeDef &g, int pin) {
    return stm32::pin_config(g.CRL.raw, g.CRH.raw, pin).general_output();
}

int panel_busy() { return model().options.faults.busy_stuck_low ? 0 : epdsim::busy(); }

void drive_line(int &last, int level, void (*set)(int)) {
    if (level == last) return;
    last = level;
    set(level);
}

} // namespace

uint32_t pin_config(const GPIO_TypeDef &g, int pin) {
    const stm32::PinConfig c = stm32::pin_config(g.CRL.raw, g.CRH.raw, pin);
    return c.cnf << 2 | c.mode;
}

bool af_output(const GPIO_TypeDef &g, int pin) {
    return stm32::pin_config(g.CRL.raw, g.CRH.raw, pin).alternate();
}

void update_idr(int port) {
    GPIO_TypeDef &g = hal_host_regs.gpio[port];
    // The panel drives BUSY on PA12.
    g.IDR = stm32::port_idr(g.CRL.raw, g.CRH.raw, g.ODR.raw, port == 0 ? 12 : -1, panel_busy);
}

void update_panel_lines() {
    Model &m = model();
    const GPIO_TypeDef &a = hal_host_regs.gpio[0];
    const GPIO_TypeDef &b = hal_host_regs.gpio[1];
    if (gpio_clocked(1) && gp_output(b, 12)) {
        const int before = m.cs;
        drive_line(m.cs, (b.ODR >> 12) & 1u, epdsim::set_cs);
        if (before == 0 && m.cs == 1) m.cs_frames++;
    }
    if (gpio_clocked(0) && gp_output(a, 8)) drive_line(m.dc, (a.ODR >> 8) & 1u, epdsim::set_dc);
    if (gpio_clocked(0) && gp_output(a, 11)) drive_line(m.rst, (a.ODR >> 11) & 1u, epdsim::set_rst);
}

void gpio_access(int port, bool write) {
    Model &m = model();
    GPIO_TypeDef &g = hal_host_regs.gpio[port];
    if (!gpio_clocked(port)) {
        if (write) unclocked_write(kPortNames[port]);
        std::memset(&g, 0, sizeof g);
        return;
    }
    // Set/reset registers act on the output data register; set wins.
    g.ODR = stm32::odr_after_bsrr(stm32::odr_after_brr(g.ODR, g.BRR), g.BSRR);
    g.BSRR = 0;
    g.BRR = 0;
    update_idr(port);
    m.gpio[port] = g;
    update_panel_lines();
}

} // namespace halhost::detail
