// SPI: master set-up and polled transmit, 8-bit frames, two-line mode.
#include "mcu_hal.h"

namespace {

uint32_t read_sr(SPI_TypeDef *spi) { return spi->SR; }

bool expired(uint32_t start, uint32_t timeout) {
    return timeout != HAL_MAX_DELAY && HAL_GetTick() - start >= timeout;
}

// Waits until the transmit buffer is empty and the shift register idle, at
// most timeout ms counted from start. TXE comes a few cycles after the data
// register was written (the byte moves into the shift register); BSY then
// stays set until the last bit is out. The tick is looked at only every few
// polls of BSY, so that the end of a byte is seen within a few cycles.
bool wait_idle(SPI_TypeDef *spi, uint32_t start, uint32_t timeout) {
    while ((read_sr(spi) & SPI_SR_TXE) == 0u)
        if (expired(start, timeout)) return false;
    for (;;) {
        for (uint32_t polls = 2u; polls != 0u; polls--)
            if ((read_sr(spi) & SPI_SR_BSY) == 0u) return true;
        if (expired(start, timeout)) return false;
    }
}

// Switched on at the first transfer. Out of line: the test in front of
// every byte stays a single branch.
__attribute__((noinline, cold)) void enable(SPI_TypeDef *spi) { spi->CR1 |= SPI_CR1_SPE; }

} // namespace

extern "C" {

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef *hspi) {
    if (hspi == nullptr || hspi->Instance == nullptr) return HAL_ERROR;
    const SPI_InitTypeDef &init = hspi->Init;
    // This layer offers 8-bit frames on two lines and no TI or CRC mode.
    if (init.Direction != SPI_DIRECTION_2LINES || init.DataSize != SPI_DATASIZE_8BIT ||
        init.TIMode != SPI_TIMODE_DISABLE || init.CRCCalculation != SPI_CRCCALCULATION_DISABLE)
        return HAL_ERROR;
    if (hspi->State == HAL_SPI_STATE_RESET) {
        hspi->Lock = HAL_UNLOCKED;
        HAL_SPI_MspInit(hspi); // clocks and pins
    }
    hspi->State = HAL_SPI_STATE_BUSY;
    SPI_TypeDef *spi = hspi->Instance;

    spi->CR1 = 0u; // disabled while it is configured
    const uint32_t cr1 = (init.Mode & (SPI_CR1_MSTR | SPI_CR1_SSI)) | (init.CLKPolarity & SPI_CR1_CPOL) |
                         (init.CLKPhase & SPI_CR1_CPHA) | (init.NSS & SPI_CR1_SSM) |
                         (init.BaudRatePrescaler & SPI_CR1_BR_Msk) | (init.FirstBit & SPI_CR1_LSBFIRST);
    spi->CR1 = cr1;
    spi->CR2 = 0u; // no interrupts, no DMA, NSS output off
    spi->CRCPR = init.CRCPolynomial & 0xFFFFu;
    spi->I2SCFGR &= ~SPI_I2SCFGR_I2SMOD;

    // A peripheral without its clock keeps none of this: say so instead of
    // pretending the link is ready.
    if (spi->CR1 != cr1) {
        hspi->ErrorCode = HAL_SPI_ERROR_FLAG;
        hspi->State = HAL_SPI_STATE_ERROR;
        return HAL_ERROR;
    }
    hspi->ErrorCode = HAL_SPI_ERROR_NONE;
    hspi->State = HAL_SPI_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef *hspi, uint8_t *pData, uint16_t Size, uint32_t Timeout) {
    if (hspi == nullptr) return HAL_ERROR;
    if (hspi->State != HAL_SPI_STATE_READY || hspi->Lock == HAL_LOCKED) return HAL_BUSY;
    if (pData == nullptr || Size == 0u) return HAL_ERROR;
    hspi->Lock = HAL_LOCKED;
    hspi->State = HAL_SPI_STATE_BUSY_TX;
    SPI_TypeDef *spi = hspi->Instance;

    if ((spi->CR1 & SPI_CR1_SPE) == 0u) enable(spi);

    // A transfer ends with the buffer empty, so the first byte can usually
    // go at once; the rest of the set-up (the start of the timeout, the
    // handle's fields) is done while it shifts out. The timeout then counts
    // from a few cycles later, which only lengthens it by those cycles.
    const uint8_t *next = pData;
    const uint8_t *const end = pData + Size;
    if ((read_sr(spi) & SPI_SR_TXE) != 0u) {
        spi->DR = *next++;
    }
    const uint32_t start = HAL_GetTick();

    HAL_StatusTypeDef status = HAL_OK;
    while (next != end) {
        if ((read_sr(spi) & SPI_SR_TXE) != 0u) {
            spi->DR = *next++;
        } else if (expired(start, Timeout)) {
            status = HAL_TIMEOUT;
            break;
        }
    }
    hspi->ErrorCode = HAL_SPI_ERROR_NONE;
    hspi->TxXferSize = Size;
    hspi->pTxBuffPtr = next;
    hspi->TxXferCount = static_cast<uint16_t>(end - next);
    // The handle is released once the last byte is in the data register,
    // while it shifts out: nothing but this call uses SPI2 (no interrupt
    // handler, one thread), so no one can take the handle before the call
    // returns, and it returns only after the wait below.
    hspi->State = HAL_SPI_STATE_READY;
    hspi->Lock = HAL_UNLOCKED;

    // Done only when the last bit is on the wire: the buffer is empty and the
    // shift register no longer busy, so chip select may rise right after.
    if (status == HAL_OK && !wait_idle(spi, start, Timeout)) status = HAL_TIMEOUT;
    if (status != HAL_OK) hspi->ErrorCode = HAL_SPI_ERROR_FLAG;

    // Two-line mode received a byte for every byte sent: drop them and clear
    // the overrun (a read of DR, then of SR).
    (void)static_cast<uint32_t>(spi->DR);
    (void)read_sr(spi);
    return status;
}

} // extern "C"
