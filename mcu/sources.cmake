# The firmware's sources, shared by the chip build (firmware/CMakeLists.txt)
# and the host build (sim/mcu_host). EPD_ROOT is the repository's top.
set(EPD_MCU_DIR ${CMAKE_CURRENT_LIST_DIR})

# The HAL's register-level code: the same on both back ends; each supplies
# hal_backend.h (where the registers are, the intrinsics) and mcu_reg.h (the
# register word).
set(EPD_MCU_HAL_SOURCES
  ${EPD_MCU_DIR}/hal/src/hal_tick.cpp
  ${EPD_MCU_DIR}/hal/src/hal_rcc.cpp
  ${EPD_MCU_DIR}/hal/src/hal_gpio.cpp
  ${EPD_MCU_DIR}/hal/src/hal_spi.cpp
  ${EPD_MCU_DIR}/hal/src/hal_uart.cpp
  ${EPD_MCU_DIR}/hal/src/system.cpp)

# The shared panel operations (target epd_panel_ops, linked by each build).
include(${EPD_ROOT}/panel/epd_ops.cmake)

# The firmware's own modules, without main.
set(EPD_MCU_FIRMWARE_SOURCES
  ${EPD_MCU_DIR}/Core/Src/gpio.cpp
  ${EPD_MCU_DIR}/Core/Src/spi.cpp
  ${EPD_MCU_DIR}/Core/Src/usart.cpp
  ${EPD_MCU_DIR}/Core/Src/stm32f1xx_hal_msp.cpp
  ${EPD_MCU_DIR}/Core/Src/stm32f1xx_it.cpp
  ${EPD_MCU_DIR}/user/epd_transport.cpp
  ${EPD_MCU_DIR}/user/epd_partall.cpp)
set(EPD_MCU_MAIN_SOURCE ${EPD_MCU_DIR}/Core/Src/main.cpp)

set(EPD_MCU_INCLUDE_DIRS
  ${EPD_MCU_DIR}/hal/include
  ${EPD_MCU_DIR}/Core/Inc
  ${EPD_MCU_DIR}/user)

# The two 400 x 240 pictures and the clock glyphs (defined once, with the
# Raspberry Pi demonstration's: epd_clock_glyphs), white as 1 bits.
include(${EPD_ROOT}/cmake/EpdPictures.cmake)
function(epd_mcu_pictures out_var)
  set(pics ${EPD_MCU_DIR}/pictures)
  set(list)
  epd_picture(list NAME gImage_1 PNG ${pics}/picture1.png MODE window SIZE 400x240 POLARITY white ${ARGN})
  epd_picture(list NAME gImage_2 PNG ${pics}/picture2.png MODE window SIZE 400x240 POLARITY white ${ARGN})
  epd_clock_glyphs(list ${ARGN})
  set(${out_var} ${list} PARENT_SCOPE)
endfunction()
