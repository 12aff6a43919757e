// Stand-in definitions, replaced by the panel library's own.
#include "link_api_stub.h"

#include <stdio.h>

#include "pi_gpio.h"

extern "C" {

// Judges the setup by two handles: a negative one is printed as the error and gives 1. The chip
// comes first, so a failure prints one line, not two.
int EPD_GPIO_Check(const char *program) {
    if (Gpio_handle < 0) {
        fprintf(stderr, "%s: the GPIO chip could not be opened (error %d); the panel cannot be driven\n",
                program, Gpio_handle);
        return 1;
    }
    if (SPI_handle < 0) {
        fprintf(stderr, "%s: SPI device 0 channel 0 could not be opened (error %d); the panel cannot be driven\n",
                program, SPI_handle);
        return 1;
    }
    return 0;
}

void EPD_Set_Block_Transfers(int on) { (void)on; }

}  // extern "C"
