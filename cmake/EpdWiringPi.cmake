# wiringPi: the real library when this machine has one, otherwise the
# project's stand-in libwiringPi.so (sim/wiringpi) over the panel emulator.
# Either way programs link it dynamically through the target
# epd_wiringpi_api, so a preloaded library can interpose any of its calls.
#
# wiringPi installs wiringPi.h, wiringPiSPI.h and libwiringPi.so on the
# system's search paths, with no pkg-config file. The stand-in installs
# itself there too; it is told apart by its test access (namespace wpisim),
# which wiringPi has not, and not taken for wiringPi unless
# EPD_STAND_INS_AS_SYSTEM says so (cmake/EpdLgpio.cmake). EPD_EMULATED_WIRINGPI
# says whether the stand-in is to be built.
foreach(_v SYSTEM_WIRINGPI_LIBRARY SYSTEM_WIRINGPI_INCLUDE)
  if(${_v} AND NOT EXISTS "${${_v}}")
    unset(${_v} CACHE)
  endif()
endforeach()
find_library(SYSTEM_WIRINGPI_LIBRARY NAMES wiringPi)
find_path(SYSTEM_WIRINGPI_INCLUDE NAMES wiringPi.h wiringPiSPI.h)
set(EPD_WIRINGPI_STAND_IN_IGNORED "")
set(_stand_in OFF)
if(SYSTEM_WIRINGPI_LIBRARY)
  epd_is_stand_in("${SYSTEM_WIRINGPI_LIBRARY}" "_ZN6wpisim" _stand_in)
endif()
if(SYSTEM_WIRINGPI_LIBRARY AND SYSTEM_WIRINGPI_INCLUDE AND (NOT _stand_in OR EPD_STAND_INS_AS_SYSTEM))
  set(EPD_EMULATED_WIRINGPI OFF)
  message(STATUS "wiringPi: using the system library ${SYSTEM_WIRINGPI_LIBRARY}")
  add_library(epd_wiringpi_api INTERFACE)
  target_link_libraries(epd_wiringpi_api INTERFACE ${SYSTEM_WIRINGPI_LIBRARY})
  target_include_directories(epd_wiringpi_api INTERFACE ${SYSTEM_WIRINGPI_INCLUDE})
else()
  set(EPD_EMULATED_WIRINGPI ON)
  if(_stand_in)
    set(EPD_WIRINGPI_STAND_IN_IGNORED "${SYSTEM_WIRINGPI_LIBRARY}")
  endif()
  if(EPD_PI_ONLY AND _stand_in)
    message(STATUS "wiringPi: ${SYSTEM_WIRINGPI_LIBRARY} is this project's stand-in, not wiringPi itself")
  elseif(EPD_PI_ONLY)
    message(STATUS "wiringPi: not found")
  elseif(_stand_in)
    message(STATUS "wiringPi: ${SYSTEM_WIRINGPI_LIBRARY} is this project's stand-in, not wiringPi itself; using the stand-in libwiringPi.so (sim/wiringpi)")
  else()
    message(STATUS "wiringPi: not found, using the stand-in libwiringPi.so (sim/wiringpi)")
  endif()
endif()
unset(_stand_in)
# sim/wiringpi defines epd_wiringpi_api when the stand-in is used.
