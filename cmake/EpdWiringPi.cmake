# wiringPi: the real library when this machine has one, otherwise the
# project's stand-in libwiringPi.so (sim/wiringpi) over the panel emulator.
# Either way programs link it dynamically through the target
# epd_wiringpi_api, so a preloaded library can interpose any of its calls.
#
# wiringPi installs wiringPi.h, wiringPiSPI.h and libwiringPi.so on the
# system's search paths, with no pkg-config file. EPD_EMULATED_WIRINGPI says
# whether the stand-in is to be built.
find_library(SYSTEM_WIRINGPI_LIBRARY NAMES wiringPi)
find_path(SYSTEM_WIRINGPI_INCLUDE NAMES wiringPi.h wiringPiSPI.h)
if(SYSTEM_WIRINGPI_LIBRARY AND SYSTEM_WIRINGPI_INCLUDE)
  set(EPD_EMULATED_WIRINGPI OFF)
  message(STATUS "wiringPi: using the system library ${SYSTEM_WIRINGPI_LIBRARY}")
  add_library(epd_wiringpi_api INTERFACE)
  target_link_libraries(epd_wiringpi_api INTERFACE ${SYSTEM_WIRINGPI_LIBRARY})
  target_include_directories(epd_wiringpi_api INTERFACE ${SYSTEM_WIRINGPI_INCLUDE})
else()
  set(EPD_EMULATED_WIRINGPI ON)
  if(EPD_PI_ONLY)
    message(STATUS "wiringPi: not found")
  else()
    message(STATUS "wiringPi: not found, using the stand-in libwiringPi.so (sim/wiringpi)")
  endif()
endif()
# sim/wiringpi defines epd_wiringpi_api when the stand-in is used.
