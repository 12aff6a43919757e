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

# The firmware's own modules and the shared panel operations, without main.
set(EPD_MCU_FIRMWARE_SOURCES
  ${EPD_MCU_DIR}/Core/Src/gpio.cpp
  ${EPD_MCU_DIR}/Core/Src/spi.cpp
  ${EPD_MCU_DIR}/Core/Src/usart.cpp
  ${EPD_MCU_DIR}/Core/Src/stm32f1xx_hal_msp.cpp
  ${EPD_MCU_DIR}/Core/Src/stm32f1xx_it.cpp
  ${EPD_MCU_DIR}/user/epd_transport.cpp
  ${EPD_MCU_DIR}/user/epd_partall.cpp
  ${EPD_ROOT}/panel/epd_ops.cpp)
set(EPD_MCU_OPS_SOURCE ${EPD_ROOT}/panel/epd_ops.cpp)
set(EPD_MCU_MAIN_SOURCE ${EPD_MCU_DIR}/Core/Src/main.cpp)

set(EPD_MCU_INCLUDE_DIRS
  ${EPD_MCU_DIR}/hal/include
  ${EPD_MCU_DIR}/Core/Inc
  ${EPD_MCU_DIR}/user
  ${EPD_ROOT}/panel)

# The two 400 x 240 pictures and the clock glyphs (the same PNGs, and so the
# same bytes, as the Raspberry Pi demonstration's), white as 1 bits.
include(${EPD_ROOT}/cmake/EpdPictures.cmake)
function(epd_mcu_pictures out_var)
  set(pics ${EPD_MCU_DIR}/pictures)
  set(glyphs ${EPD_ROOT}/demo/pictures/glyphs)
  set(digits)
  foreach(d 0 1 2 3 4 5 6 7 8 9)
    list(APPEND digits ${glyphs}/digit${d}.png)
  endforeach()
  set(list)
  epd_picture(list NAME gImage_1 PNG ${pics}/picture1.png MODE window SIZE 400x240 POLARITY white ${ARGN})
  epd_picture(list NAME gImage_2 PNG ${pics}/picture2.png MODE window SIZE 400x240 POLARITY white ${ARGN})
  epd_picture(list NAME Num PNG ${digits} MODE window SIZE 48x104 POLARITY white ${ARGN})
  epd_picture(list NAME gImage_numdot PNG ${glyphs}/colon.png MODE window SIZE 48x104 POLARITY white ${ARGN})
  set(${out_var} ${list} PARENT_SCOPE)
endfunction()
