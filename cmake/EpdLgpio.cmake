# lgpio: the real library when this machine has it, otherwise the project's
# emulated liblgpio.so.1 (sim/lgpio) over the panel emulator.
# Either way programs link it dynamically through the target epd_lgpio_api.
#
# The real library installs itself as lgpio.h and liblgpio.so / .so.1 under
# /usr/local with no pkg-config file; Raspberry Pi OS's liblgpio-dev does the
# same under /usr. Both are found on the search paths (CMAKE_PREFIX_PATH
# adds others); a pkg-config file, where one exists, is used first.
#
# The emulated library installs itself in the same places (cmake --install,
# the emulator package), so a library found there may be this project's
# stand-in. It is told apart by what it is, not by where it lies: it exports
# its test access (namespace lgsim), which lgpio has not. An installed
# stand-in is not taken for lgpio: the build makes its own emulated library
# as if none were installed, and so runs on the emulator, unless
# EPD_STAND_INS_AS_SYSTEM asks for it to be used as the system's library.
#
# EPD_LGPIO_SIM_ACCESS says whether the tests can reach the emulated lgpio's
# test access (lgpio_sim.h): with the emulated library, and also with a
# stand-in taken as the system's library (the test stage that builds the Pi
# side the way a Pi would).
option(EPD_STAND_INS_AS_SYSTEM
       "Take an installed copy of this project's lgpio or wiringPi stand-in for the system's library, as a build on a Raspberry Pi takes the real one (the cross builds of the Raspberry Pi packages and the test that builds the Pi side as on a Pi)"
       OFF)

# epd_is_stand_in(<library file> <marker regex> <result variable>): ON when
# the library's symbols carry the marker of one of this project's stand-ins.
function(epd_is_stand_in library marker result)
  set(hit "")
  if(EXISTS "${library}" AND NOT IS_DIRECTORY "${library}")
    file(STRINGS "${library}" hit REGEX "${marker}" LIMIT_COUNT 1)
  endif()
  if(hit)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# A library found by an earlier configuration and removed since (cmake
# --build ... --target uninstall) is searched for again.
foreach(_v SYSTEM_LGPIO_LIBRARY SYSTEM_LGPIO_INCLUDE)
  if(${_v} AND NOT EXISTS "${${_v}}")
    unset(${_v} CACHE)
  endif()
endforeach()

set(EPD_LGPIO_MARKER "_ZN5lgsim")
find_package(PkgConfig QUIET)
set(EPD_EMULATED_LGPIO ON)
set(EPD_LGPIO_SIM_ACCESS OFF)
set(EPD_LGPIO_STAND_IN_IGNORED "")
if(PkgConfig_FOUND)
  pkg_check_modules(SYSTEM_LGPIO QUIET IMPORTED_TARGET lgpio)
endif()
if(SYSTEM_LGPIO_FOUND)
  set(_stand_in OFF)
  foreach(_lib ${SYSTEM_LGPIO_LINK_LIBRARIES})
    epd_is_stand_in("${_lib}" "${EPD_LGPIO_MARKER}" _hit)
    if(_hit)
      set(_stand_in "${_lib}")
    endif()
  endforeach()
  if(_stand_in AND NOT EPD_STAND_INS_AS_SYSTEM)
    set(EPD_LGPIO_STAND_IN_IGNORED "${_stand_in}")
  else()
    add_library(epd_lgpio_api INTERFACE)
    target_link_libraries(epd_lgpio_api INTERFACE PkgConfig::SYSTEM_LGPIO)
    set(EPD_EMULATED_LGPIO OFF)
  endif()
else()
  find_library(SYSTEM_LGPIO_LIBRARY NAMES lgpio)
  find_path(SYSTEM_LGPIO_INCLUDE NAMES lgpio.h)
  if(SYSTEM_LGPIO_LIBRARY AND SYSTEM_LGPIO_INCLUDE)
    epd_is_stand_in("${SYSTEM_LGPIO_LIBRARY}" "${EPD_LGPIO_MARKER}" _stand_in)
    if(_stand_in AND NOT EPD_STAND_INS_AS_SYSTEM)
      set(EPD_LGPIO_STAND_IN_IGNORED "${SYSTEM_LGPIO_LIBRARY}")
    else()
      add_library(epd_lgpio_api INTERFACE)
      target_link_libraries(epd_lgpio_api INTERFACE ${SYSTEM_LGPIO_LIBRARY})
      target_include_directories(epd_lgpio_api INTERFACE ${SYSTEM_LGPIO_INCLUDE})
      set(EPD_EMULATED_LGPIO OFF)
    endif()
    # The stand-in taken as the system's library still exports its test
    # access: the Pi tests can then run against it.
    if(_stand_in AND EPD_STAND_INS_AS_SYSTEM)
      set(EPD_LGPIO_SIM_ACCESS ON)
      file(COPY ${CMAKE_CURRENT_LIST_DIR}/../sim/lgpio/include/lgpio_sim.h
           DESTINATION ${CMAKE_BINARY_DIR}/lgpio_sim_access)
      # Named like the emulated library's target, which the tests link.
      add_library(lgpio INTERFACE)
      target_link_libraries(lgpio INTERFACE epd_lgpio_api)
      target_include_directories(lgpio INTERFACE ${CMAKE_BINARY_DIR}/lgpio_sim_access)
    endif()
  endif()
endif()
if(EPD_EMULATED_LGPIO)
  set(EPD_LGPIO_SIM_ACCESS ON)
  if(EPD_LGPIO_STAND_IN_IGNORED)
    message(STATUS "lgpio: ${EPD_LGPIO_STAND_IN_IGNORED} is this project's emulated lgpio, not lgpio itself; using the emulated liblgpio.so.1 (sim/lgpio)")
  else()
    message(STATUS "lgpio: not found, using the emulated liblgpio.so.1 (sim/lgpio)")
  endif()
elseif(EPD_LGPIO_SIM_ACCESS)
  message(STATUS "lgpio: using the system library ${SYSTEM_LGPIO_LIBRARY} (the project's stand-in, EPD_STAND_INS_AS_SYSTEM)")
else()
  message(STATUS "lgpio: using the system library")
endif()
unset(_stand_in)
unset(_hit)
unset(_lib)
# sim/lgpio defines epd_lgpio_api when the emulated library is used.
