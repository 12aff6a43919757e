// lguErrorText: lgpio's own text for each status code, word for word, so
// that a program's failure lines read here as they read on a Pi.
#include <lgpio.h>

namespace {

struct Text {
    int code;
    const char *text;
};

// lgpio has codes without a name in lgpio.h here (-44, -45, -85); their
// texts are kept all the same.
constexpr Text kTexts[] = {
    {LG_OKAY, "No error"},
    {LG_INIT_FAILED, "initialisation failed"},
    {LG_BAD_MICROS, "micros not 0-999999"},
    {LG_BAD_PATHNAME, "can not open pathname"},
    {LG_NO_HANDLE, "no handle available"},
    {LG_BAD_HANDLE, "unknown handle"},
    {LG_NOT_PERMITTED, "GPIO operation not permitted"},
    {LG_GPIO_IN_USE, "GPIO already in use"},
    {LG_NO_MEMORY, "can not allocate temporary memory"},
    {LG_I2C_OPEN_FAILED, "can not open I2C device"},
    {LG_SERIAL_OPEN_FAILED, "can not open serial device"},
    {LG_SPI_OPEN_FAILED, "can not open SPI device"},
    {LG_BAD_I2C_BUS, "bad I2C bus"},
    {LG_BAD_I2C_ADDR, "bad I2C address"},
    {LG_BAD_SPI_CHANNEL, "bad SPI channel"},
    {LG_BAD_SPI_SPEED, "bad SPI speed"},
    {LG_BAD_SERIAL_DEVICE, "bad serial device name"},
    {LG_BAD_SERIAL_SPEED, "bad serial baud rate"},
    {LG_I2C_WRITE_FAILED, "i2c write failed"},
    {LG_BAD_SPI_COUNT, "bad SPI count"},
    {-44, "ser write failed"},
    {-45, "ser read failed"},
    {LG_SERIAL_READ_NO_DATA, "ser read no data available"},
    {LG_SPI_XFER_FAILED, "spi xfer/read/write failed"},
    {LG_BAD_GPIO_NUMBER, "bad GPIO number"},
    {LG_BAD_READ, "bad GPIO read"},
    {LG_BAD_WRITE, "bad GPIO write"},
    {LG_CANNOT_OPEN_CHIP, "can not open gpiochip"},
    {LG_GPIO_BUSY, "GPIO busy"},
    {LG_GPIO_NOT_ALLOCATED, "GPIO not allocated"},
    {LG_NOT_A_GPIOCHIP, "not a gpiochip"},
    {LG_NOT_ENOUGH_MEMORY, "not enough memory"},
    {-85, "unexpected error"},
    {LG_SPI_IOCTL_FAILED, "SPI iOCTL failed"},
    {LG_BAD_GPIOCHIP, "bad gpiochip"},
    {LG_BAD_CHIPINFO_IOCTL, "bad chipinfo IOCTL"},
    {LG_NO_PERMISSIONS, "no permission to perform action"},
    {LG_GPIO_NOT_AN_OUTPUT, "GPIO not set as an output"},
};

} // namespace

extern "C" const char *lguErrorText(int error) {
    for (const Text &t : kTexts)
        if (t.code == error) return t.text;
    return "unknown error";
}
