// SPI: master set-up and polled transmit, 8-bit frames, two-line mode.
#include "mcu_hal.h"

namespace {

uint32_t read_sr(SPI_TypeDef *spi) {
    HAL_BEFORE_READ(&spi->SR);
    return spi->SR;
}

// Waits until (SR & flag) == want, at most timeout ms counted from start.
bool wait_sr(SPI_TypeDef *spi, uint32_t flag, uint32_t want, uint32_t start, uint32_t timeout) {
    while ((read_sr(spi) & flag) != want) {
        if (timeout != HAL_MAX_DELAY && HAL_GetTick() - start >= timeout) return false;
    }
    return true;
}

}  // namespace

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
        HAL_SPI_MspInit(hspi);  // clocks and pins
    }
    hspi->State = HAL_SPI_STATE_BUSY;
    SPI_TypeDef *spi = hspi->Instance;

    spi->CR1 = 0u;  // disabled while it is configured
    HAL_AFTER_WRITE(&spi->CR1);
    const uint32_t cr1 = (init.Mode & (SPI_CR1_MSTR | SPI_CR1_SSI)) |
                         (init.CLKPolarity & SPI_CR1_CPOL) | (init.CLKPhase & SPI_CR1_CPHA) |
                         (init.NSS & SPI_CR1_SSM) | (init.BaudRatePrescaler & SPI_CR1_BR_Msk) |
                         (init.FirstBit & SPI_CR1_LSBFIRST);
    spi->CR1 = cr1;
    HAL_AFTER_WRITE(&spi->CR1);
    spi->CR2 = 0u;  // no interrupts, no DMA, NSS output off
    HAL_AFTER_WRITE(&spi->CR2);
    spi->CRCPR = init.CRCPolynomial & 0xFFFFu;
    HAL_AFTER_WRITE(&spi->CRCPR);
    HAL_BEFORE_READ(&spi->I2SCFGR);
    spi->I2SCFGR &= ~SPI_I2SCFGR_I2SMOD;
    HAL_AFTER_WRITE(&spi->I2SCFGR);

    // A peripheral without its clock keeps none of this: say so instead of
    // pretending the link is ready.
    HAL_BEFORE_READ(&spi->CR1);
    if (spi->CR1 != cr1) {
        hspi->ErrorCode = HAL_SPI_ERROR_FLAG;
        hspi->State = HAL_SPI_STATE_ERROR;
        return HAL_ERROR;
    }
    hspi->ErrorCode = HAL_SPI_ERROR_NONE;
    hspi->State = HAL_SPI_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef *hspi, uint8_t *pData, uint16_t Size,
                                   uint32_t Timeout) {
    if (hspi == nullptr) return HAL_ERROR;
    if (hspi->State != HAL_SPI_STATE_READY || hspi->Lock == HAL_LOCKED) return HAL_BUSY;
    if (pData == nullptr || Size == 0u) return HAL_ERROR;
    hspi->Lock = HAL_LOCKED;
    const uint32_t start = HAL_GetTick();
    SPI_TypeDef *spi = hspi->Instance;
    hspi->State = HAL_SPI_STATE_BUSY_TX;
    hspi->ErrorCode = HAL_SPI_ERROR_NONE;
    hspi->pTxBuffPtr = pData;
    hspi->TxXferSize = Size;
    hspi->TxXferCount = Size;

    HAL_BEFORE_READ(&spi->CR1);
    if ((spi->CR1 & SPI_CR1_SPE) == 0u) {
        spi->CR1 |= SPI_CR1_SPE;  // switched on at the first transfer
        HAL_AFTER_WRITE(&spi->CR1);
    }

    HAL_StatusTypeDef status = HAL_OK;
    while (hspi->TxXferCount > 0u) {
        if ((read_sr(spi) & SPI_SR_TXE) != 0u) {
            spi->DR = *hspi->pTxBuffPtr;
            HAL_AFTER_WRITE(&spi->DR);
            hspi->pTxBuffPtr++;
            hspi->TxXferCount--;
        } else if (Timeout != HAL_MAX_DELAY && HAL_GetTick() - start >= Timeout) {
            status = HAL_TIMEOUT;
            break;
        }
    }
    // Done only when the last bit is on the wire: the buffer is empty and the
    // shift register no longer busy, so chip select may rise right after.
    if (status == HAL_OK && (!wait_sr(spi, SPI_SR_TXE, SPI_SR_TXE, start, Timeout) ||
                             !wait_sr(spi, SPI_SR_BSY, 0u, start, Timeout)))
        status = HAL_TIMEOUT;
    if (status != HAL_OK) hspi->ErrorCode = HAL_SPI_ERROR_FLAG;

    // Two-line mode received a byte for every byte sent: drop them and clear
    // the overrun (a read of DR, then of SR).
    HAL_BEFORE_READ(&spi->DR);
    (void)spi->DR;
    (void)read_sr(spi);

    hspi->State = HAL_SPI_STATE_READY;
    hspi->Lock = HAL_UNLOCKED;
    return status;
}

}  // extern "C"
