# Cross build for 32-bit Raspberry Pi OS (armhf) with Debian's
# arm-linux-gnueabihf cross compiler (ARMv7-A, hard-float).
set(EPD_CROSS_TRIPLE arm-linux-gnueabihf)
set(EPD_CROSS_PROCESSOR armv7l)
set(EPD_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/EpdCrossLinux.cmake)
