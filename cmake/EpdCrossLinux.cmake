# The common part of the toolchain files for the Raspberry Pi's processors
# with Debian's cross compilers; the toolchain file sets EPD_CROSS_TRIPLE,
# EPD_CROSS_PROCESSOR and EPD_CROSS_QEMU first. Programs run here under
# qemu-user. Debian's multiarch libraries of the target architecture
# (libpng-dev:arm64, say) are found under / ; EPD_CROSS_ROOTS adds staging
# folders laid out like a system (a library installed there with DESTDIR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${EPD_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${EPD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${EPD_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${EPD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${EPD_CROSS_TRIPLE} ${EPD_CROSS_ROOTS} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${EPD_CROSS_QEMU} -L /usr/${EPD_CROSS_TRIPLE})
