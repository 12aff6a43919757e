// The stops of the firmware on the host: a line on standard error,
// "epd_firmware: stopped: <what>", and the run ends with kStopExitStatus
// (or Stopped is thrown, for tests). A stop with interrupts masked names
// what the model saw fail in the bring-up.
#include <cstdio>
#include <cstdlib>

#include "epd_sim.h"
#include "model.h"
#include "stm32_bringup.h"
#include "uart_lines.h"

namespace halhost::detail {

void stop(StopKind kind, const std::string &what) {
    const std::string line = "epd_firmware: stopped: " + what;
    epdsim::note(line);
    if (model().options.throw_on_stop) throw Stopped{kind, what};
    // A line the firmware had not finished is shown as it stands.
    if (!model().usart1_line.empty()) stm32::uart_flush_line(model().usart1_line, stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Close the emulator's run here, so that its summary and files are
    // written and the exit status stays the stop's.
    const int run = epdsim::finish();
    std::exit(kind == StopKind::Idle ? run : kStopExitStatus);
}

std::string masked_stop_cause() {
    const Model &m = model();
    // The clocks come up first: a wait for one of them that timed out is
    // what the HAL reported. Otherwise a peripheral that kept none of its
    // settings (its clock not running) failed its set-up's read-back.
    if (const char *clock = stm32::rcc_failed_wait(m.rcc)) return std::string(clock) + stm32::kMaskedLoopTail;
    if (m.unclocked_write != nullptr)
        return std::string(m.unclocked_write) + " kept none of its settings (its clock never ran)" +
               stm32::kMaskedLoopTail;
    return "endless loop with interrupts masked";
}

} // namespace halhost::detail
