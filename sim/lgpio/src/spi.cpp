// SPI devices of the emulated lgpio: /dev/spidevD.C exists for the devices
// the board has, transfers take at most spidev's 4096 bytes, and the panel
// is on the device and channel of epd_lgpio_pins.h, framed by the device's
// own chip select.
#include <lgpio.h>

#include <cstring>
#include <string>

#include "epd_sim.h"
#include "lgpio_state.h"

using namespace lgsim::detail; // NOLINT(google-build-using-namespace): this library's own state

namespace {

bool spi_to_panel(const Handle &h) { return h.spi_dev == EPD_SPI_DEVICE && h.spi_chan == EPD_SPI_CHANNEL; }

} // namespace

extern "C" {

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags) {
    spend(lgsim::kSpiCallNs);
    int result;
    if (spiChan < 0 || spiChan > 2) {
        result = LG_BAD_SPI_CHANNEL;
    } else if (spiBaud <= 0) {
        result = LG_BAD_SPI_SPEED;
    } else if (!contains(board().spi_devices, spiDev)) {
        result = LG_SPI_OPEN_FAILED; // no /dev/spidevD.C: SPI not enabled
    } else {
        Handle h;
        h.kind = Kind::Spi;
        h.spi_dev = spiDev;
        h.spi_chan = spiChan;
        h.spi_baud = spiBaud;
        result = new_handle(std::move(h));
    }
    epdsim::note("lgpio: lgSpiOpen(" + std::to_string(spiDev) + ", " + std::to_string(spiChan) + ", " +
                 std::to_string(spiBaud) + ", " + std::to_string(spiFlags) + ") = " + std::to_string(result));
    record("lgSpiOpen", {spiDev, spiChan, spiBaud, spiFlags}, result);
    return result;
}

int lgSpiClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Spi)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgSpiClose", {handle}, result);
    return result;
}

int lgSpiXfer(int handle, const char *txBuf, char *rxBuf, int count) {
    Handle *h = lookup(handle, Kind::Spi);
    spend(lgsim::kSpiCallNs);
    if (h == nullptr) return LG_BAD_HANDLE;
    if (count < 0) return LG_BAD_SPI_COUNT;
    // spidev refuses a transfer longer than its buffer.
    if (count > lgsim::kSpiMaxTransfer || (count > 0 && txBuf == nullptr && rxBuf == nullptr))
        return LG_SPI_XFER_FAILED;
    // The device frames the whole transfer with its chip select.
    const bool panel = spi_to_panel(*h);
    if (panel) {
        epdsim::set_cs(0);
        if (txBuf) {
            epdsim::spi_bytes(reinterpret_cast<const uint8_t *>(txBuf), static_cast<std::size_t>(count));
        } else {
            for (int i = 0; i < count; i++) epdsim::spi_byte(0);
        }
        epdsim::set_cs(1);
    }
    if (rxBuf && count > 0)
        std::memset(rxBuf, 0, static_cast<std::size_t>(count)); // the panel has no data out: MISO reads low
    epdsim::advance_ns(uint64_t(count) * 8u * 1000000000u / uint64_t(h->spi_baud));
    return count;
}

int lgSpiWrite(int handle, const char *txBuf, int count) {
    int result;
    if (failing("lgSpiWrite", &result)) {
        spend(lgsim::kSpiCallNs);
    } else {
        result = lgSpiXfer(handle, txBuf, nullptr, count);
    }
    record("lgSpiWrite", {handle, count}, result, txBuf, result > 0 ? count : 0);
    return result;
}

int lgSpiRead(int handle, char *rxBuf, int count) {
    const int result = lgSpiXfer(handle, nullptr, rxBuf, count);
    record("lgSpiRead", {handle, count}, result);
    return result;
}

} // extern "C"
