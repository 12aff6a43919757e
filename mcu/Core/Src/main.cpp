// The firmware: board bring-up, then the panel demonstration once, then an
// idle loop until the next reset. White screen, two pictures in the middle
// of the panel, six frames of a partial-refresh clock, white screen; the
// panel is left awake at the end.
#include "main.h"

#include "epd_mcu.h"
#include "epd_ops.h"
#include "gpio.h"
#include "spi.h"
#include "usart.h"

namespace {

// The pictures are a quarter of the panel, centred on it.
constexpr uint32_t kPictureX = 200;
constexpr uint32_t kPictureY = 120;
// The clock: five 48 x 104 glyphs side by side on columns 240 to 479, rows 180 to 283.
constexpr uint32_t kClockX = 240;
constexpr uint32_t kClockY = 180;
constexpr uint32_t kGlyphRows = 104;
constexpr uint32_t kGlyphWidth = 48;

const unsigned char *digit(unsigned d) { return &Num[EPD_MCU_GLYPH_BYTES * d]; }

} // namespace

int main(void) {
    HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_SPI2_Init();
    MX_USART1_UART_Init();

    EPD_Init();
    EPD_WhiteScreen_White();
    HAL_Delay(2000);

    EPD_Init();
    EPD_Dis_PartAll(kPictureX, kPictureY, gImage_1, EPD_MCU_PICTURE_HEIGHT, EPD_MCU_PICTURE_WIDTH);
    EPD_DeepSleep();
    HAL_Delay(2000);

    // Picture 2 follows the white screen under the configuration set here.
    EPD_Init();
    EPD_WhiteScreen_White();
    HAL_Delay(1000);
    EPD_Dis_PartAll(kPictureX, kPictureY, gImage_2, EPD_MCU_PICTURE_HEIGHT, EPD_MCU_PICTURE_WIDTH);
    EPD_DeepSleep();
    HAL_Delay(2000);

    // The clock reads 10:00 to 10:05, one partial refresh per frame.
    EPD_Init();
    EPD_WhiteScreen_White_Basemap();
    EPD_Init_Part();
    for (uint8_t i = 0; i < 6; i++) {
        EPD_Dis_Part_Time(kClockX, kClockY, digit(1), digit(0), gImage_numdot, digit(0), digit(i), 5,
                          kGlyphRows, kGlyphWidth);
    }
    EPD_DeepSleep();
    HAL_Delay(2000);

    EPD_Init();
    EPD_WhiteScreen_White();
    HAL_Delay(1000);

    while (1) {
        __NOP();
    }
}

extern "C" {

void SystemClock_Config(void) {
    RCC_OscInitTypeDef RCC_OscInitStruct = {};
    RCC_ClkInitTypeDef RCC_ClkInitStruct = {};

    // 8 MHz crystal x 9 = 72 MHz.
    RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    RCC_OscInitStruct.HSEState = RCC_HSE_ON;
    RCC_OscInitStruct.HSEPredivValue = RCC_HSE_PREDIV_DIV1;
    RCC_OscInitStruct.PLL.PLLState = RCC_PLL_ON;
    RCC_OscInitStruct.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    RCC_OscInitStruct.PLL.PLLMUL = RCC_PLL_MUL9;
    if (HAL_RCC_OscConfig(&RCC_OscInitStruct) != HAL_OK) {
        __disable_irq();
        while (1) {
            __NOP();
        }
    }

    // HCLK 72 MHz, PCLK1 36 MHz (its limit), PCLK2 72 MHz, two flash wait states.
    RCC_ClkInitStruct.ClockType =
        RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    RCC_ClkInitStruct.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    RCC_ClkInitStruct.AHBCLKDivider = RCC_SYSCLK_DIV1;
    RCC_ClkInitStruct.APB1CLKDivider = RCC_HCLK_DIV2;
    RCC_ClkInitStruct.APB2CLKDivider = RCC_HCLK_DIV1;
    if (HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_2) != HAL_OK) {
        __disable_irq();
        while (1) {
            __NOP();
        }
    }
}

void Error_Handler(void) {
    __disable_irq();
    while (1) {
        __NOP();
    }
}

} // extern "C"
