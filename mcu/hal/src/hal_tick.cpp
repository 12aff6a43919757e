// HAL start-up, the millisecond tick and the pause built on it.
#include "mcu_hal.h"

extern "C" {

mcu_reg32_t uwTick;
uint32_t uwTickFreq = HAL_TICK_FREQ_1KHZ;
uint32_t uwTickPrio = 1u << MCU_NVIC_PRIO_BITS; // no valid priority until HAL_Init

HAL_StatusTypeDef HAL_Init(void) {
    FLASH->ACR |= FLASH_ACR_PRFTBE;
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
    HAL_MspInit();
    return HAL_OK;
}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
    uint32_t reg = SCB->AIRCR & ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
    SCB->AIRCR = reg | SCB_AIRCR_VECTKEY | ((PriorityGroup & 7u) << SCB_AIRCR_PRIGROUP_Pos);
}

// SysTick from HCLK, one interrupt every uwTickFreq ms at the given priority.
// Called by HAL_Init and again after every change of the core clock.
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
    if (TickPriority >= (1u << MCU_NVIC_PRIO_BITS) || uwTickFreq == 0u) return HAL_ERROR;
    const uint32_t ticks = SystemCoreClock / (1000u / uwTickFreq);
    if (ticks == 0u || ticks - 1u > SysTick_LOAD_RELOAD_Msk) return HAL_ERROR;
    SysTick->LOAD = ticks - 1u;
    SCB->SHP[MCU_SHP_INDEX_SYSTICK] = static_cast<uint8_t>(TickPriority << (8u - MCU_NVIC_PRIO_BITS));
    SysTick->VAL = 0u;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
    uwTickPrio = TickPriority;
    return HAL_OK;
}

void HAL_IncTick(void) { uwTick += uwTickFreq; }

uint32_t HAL_GetTick(void) { return uwTick; }

void HAL_Delay(uint32_t Delay) {
    const uint32_t tickstart = HAL_GetTick();
    uint32_t wait = Delay;
    // The call may come just before a tick: one more tick makes the pause
    // at least Delay ms long.
    if (wait < HAL_MAX_DELAY) wait += uwTickFreq;
    while ((HAL_GetTick() - tickstart) < wait) {
    }
}

} // extern "C"
