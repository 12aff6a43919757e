# lgpio: the real library when this machine has it, otherwise the project's
# emulated liblgpio.so.1 (sim/lgpio) over the panel emulator.
# Either way programs link it dynamically through the target epd::lgpio.
#
# The real library installs itself as lgpio.h and liblgpio.so / .so.1 under
# /usr/local with no pkg-config file; Raspberry Pi OS's liblgpio-dev does the
# same under /usr. Both are found on the search paths (CMAKE_PREFIX_PATH
# adds others); a pkg-config file, where one exists, is used first.
#
# EPD_LGPIO_SIM_ACCESS says whether the tests can reach the emulated lgpio's
# test access (lgpio_sim.h): with the emulated library, and also with a
# "system" lgpio that is in fact this project's stand-in installed under a
# prefix (the test stage that builds the Pi side the way a Pi would).
find_package(PkgConfig QUIET)
set(EPD_EMULATED_LGPIO ON)
set(EPD_LGPIO_SIM_ACCESS OFF)
if(PkgConfig_FOUND)
  pkg_check_modules(SYSTEM_LGPIO QUIET IMPORTED_TARGET lgpio)
endif()
if(SYSTEM_LGPIO_FOUND)
  add_library(epd_lgpio_api INTERFACE)
  target_link_libraries(epd_lgpio_api INTERFACE PkgConfig::SYSTEM_LGPIO)
  set(EPD_EMULATED_LGPIO OFF)
else()
  find_library(SYSTEM_LGPIO_LIBRARY NAMES lgpio)
  find_path(SYSTEM_LGPIO_INCLUDE NAMES lgpio.h)
  if(SYSTEM_LGPIO_LIBRARY AND SYSTEM_LGPIO_INCLUDE)
    add_library(epd_lgpio_api INTERFACE)
    target_link_libraries(epd_lgpio_api INTERFACE ${SYSTEM_LGPIO_LIBRARY})
    target_include_directories(epd_lgpio_api INTERFACE ${SYSTEM_LGPIO_INCLUDE})
    set(EPD_EMULATED_LGPIO OFF)
    # The project's stand-in, installed as a system library, still exports
    # its test access: the Pi tests can then run against it.
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${SYSTEM_LGPIO_LIBRARY}
                    OUTPUT_VARIABLE _lgpio_symbols ERROR_QUIET)
    if(_lgpio_symbols MATCHES "_ZN5lgsim5traceEb")
      set(EPD_LGPIO_SIM_ACCESS ON)
      file(COPY ${CMAKE_CURRENT_LIST_DIR}/../sim/lgpio/include/lgpio_sim.h
           DESTINATION ${CMAKE_BINARY_DIR}/lgpio_sim_access)
      # Named like the emulated library's target, which the tests link.
      add_library(lgpio INTERFACE)
      target_link_libraries(lgpio INTERFACE epd_lgpio_api)
      target_include_directories(lgpio INTERFACE ${CMAKE_BINARY_DIR}/lgpio_sim_access)
    endif()
    unset(_lgpio_symbols)
  endif()
endif()
if(EPD_EMULATED_LGPIO)
  set(EPD_LGPIO_SIM_ACCESS ON)
  message(STATUS "lgpio: not found, using the emulated liblgpio.so.1 (sim/lgpio)")
elseif(EPD_LGPIO_SIM_ACCESS)
  message(STATUS "lgpio: using the system library ${SYSTEM_LGPIO_LIBRARY} (the project's stand-in)")
else()
  message(STATUS "lgpio: using the system library")
endif()
# sim/lgpio defines epd_lgpio_api when the emulated library is used.
