// Serial and I2C handles of the emulated lgpio. Nothing is connected to
// them: serial writes go out, reads find nothing; I2C opens a handle.
#include <lgpio.h>

#include <cstring>

#include "epd_sim.h"
#include "lgpio_state.h"

using namespace lgsim::detail; // NOLINT(google-build-using-namespace): this library's own state

extern "C" {

// Checks the device name, then the speed, and takes a handle only when both pass. serFlags is not
// checked, only traced.
int lgSerialOpen(const char *serDev, int serBaud, int serFlags) {
    spend(lgsim::kGpioCallNs);
    int result;
    // The null test must come first, as strncmp and strstr need a real string. A name with ".." is
    // refused even under /dev/, such as "/dev/../tmp/x".
    if (serDev == nullptr || std::strncmp(serDev, "/dev/", 5) != 0 || std::strstr(serDev, "..") != nullptr) {
        result = LG_BAD_SERIAL_DEVICE;
    } else if (serBaud <= 0) {
        result = LG_BAD_SERIAL_SPEED;
    } else {
        Handle h;
        h.kind = Kind::Serial;
        h.path = serDev;
        // Serial handles share the table of kMaxHandles with chips, SPI and I2C, so this can
        // return LG_NO_HANDLE.
        result = new_handle(std::move(h));
    }
    record("lgSerialOpen", {serBaud, serFlags}, result);
    return result;
}

// The lookup also checks the kind, so a chip or I2C handle gives LG_BAD_HANDLE and stays open.
// Closing costs no virtual time.
int lgSerialClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Serial)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgSerialClose", {handle}, result);
    return result;
}

int lgSerialWriteByte(int handle, int byteVal) {
    spend(lgsim::kGpioCallNs);
    const int result = lookup(handle, Kind::Serial) ? LG_OKAY : LG_BAD_HANDLE;
    record("lgSerialWriteByte", {handle, byteVal}, result);
    return result;
}

// An open handle gives a negative status, not a byte, whereas lgSerialRead reports the same
// silence as 0 bytes.
int lgSerialReadByte(int handle) {
    spend(lgsim::kGpioCallNs);
    const int result = lookup(handle, Kind::Serial) ? LG_SERIAL_READ_NO_DATA : LG_BAD_HANDLE;
    record("lgSerialReadByte", {handle}, result);
    return result;
}

int lgSerialWrite(int handle, const char *txBuf, int count) {
    spend(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    // A count of 0 passes, but only with a non-null buffer.
    if (lookup(handle, Kind::Serial)) result = (count < 0 || !txBuf) ? LG_BAD_WRITE : LG_OKAY;
    // The bytes go to the trace only on success, so a null buffer or negative count is never read
    // from.
    record("lgSerialWrite", {handle, count}, result, txBuf, result == LG_OKAY ? count : 0);
    return result;
}

int lgSerialRead(int handle, char *rxBuf, int count) {
    spend(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    // 0 is the number of bytes read; rxBuf is left untouched.
    if (lookup(handle, Kind::Serial)) result = (count < 0 || !rxBuf) ? LG_BAD_READ : 0;
    record("lgSerialRead", {handle, count}, result);
    return result;
}

// Accepts buses 0 and 1 and 7-bit addresses, up to 0x7F. The handle keeps neither; they appear
// only in the trace.
int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags) {
    spend(lgsim::kGpioCallNs);
    int result;
    if (i2cDev < 0 || i2cDev > 1) {
        result = LG_BAD_I2C_BUS;
    } else if (i2cAddr < 0 || i2cAddr > 0x7F) {
        result = LG_BAD_I2C_ADDR;
    } else {
        Handle h;
        h.kind = Kind::I2c;
        result = new_handle(std::move(h));
    }
    record("lgI2cOpen", {i2cDev, i2cAddr, i2cFlags}, result);
    return result;
}

int lgI2cClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::I2c)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgI2cClose", {handle}, result);
    return result;
}

} // extern "C"
