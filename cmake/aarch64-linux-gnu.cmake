# Cross build for the Raspberry Pi's 64-bit processor (64-bit Raspberry Pi
# OS, arm64) with Debian's aarch64 cross compiler.
set(EPD_CROSS_TRIPLE aarch64-linux-gnu)
set(EPD_CROSS_PROCESSOR aarch64)
set(EPD_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/EpdCrossLinux.cmake)
