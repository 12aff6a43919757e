# cmake --install, by component:
#   dev       the public headers (include/epd-panel), the four archives, the
#             CMake package EpdPanel and the pkg-config files
#   tools     epd_demo, epd_show and epdpic
#   emulator  where lgpio is the emulated one: liblgpio.so.1, libwiringPi.so,
#             the panel emulator libepdsim.so, their headers and epd_run_report
# Included at the end of the top-level CMakeLists.txt, once every target exists.
include_guard(GLOBAL)

set(EPD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/epd-panel)
set(EPD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/EpdPanel)

# Programs reach the emulated libraries beside them through their run path;
# the stand-ins find libepdsim.so in their own folder. A real lgpio lives in
# the system's library folder and needs none.
if(EPD_EMULATED_LGPIO)
  set(EPD_PROGRAM_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
else()
  set(EPD_PROGRAM_RPATH "")
endif()

# dev: headers and archives.
set(_epd_headers)
foreach(t epd_panel_lgpio pi_gpio epd_gui epd_panel)
  if(TARGET ${t})
    install(TARGETS ${t} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
endforeach()
if(TARGET epd_panel_lgpio OR TARGET epd_panel)
  list(APPEND _epd_headers ${PROJECT_SOURCE_DIR}/panel/epd_ops.h
       ${PROJECT_SOURCE_DIR}/panel/epd_ops_pi.h ${PROJECT_SOURCE_DIR}/panel/epd_panel.h)
endif()
if(TARGET pi_gpio)
  list(APPEND _epd_headers ${PROJECT_SOURCE_DIR}/pi/pi_gpio.h)
endif()
if(TARGET epd_gui)
  list(APPEND _epd_headers ${PROJECT_SOURCE_DIR}/gui/epd_gui.h ${PROJECT_SOURCE_DIR}/gui/fonts.h)
endif()
install(FILES ${_epd_headers} DESTINATION ${EPD_INSTALL_INCLUDEDIR} COMPONENT dev)

# dev: the CMake package, relocatable (it finds its prefix from where it lies).
include(CMakePackageConfigHelpers)
file(RELATIVE_PATH EPD_CONFIG_TO_PREFIX /${EPD_INSTALL_CMAKEDIR} /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/EpdPanelConfig.cmake.in
               ${PROJECT_BINARY_DIR}/EpdPanel/EpdPanelConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/EpdPanel/EpdPanelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/EpdPanel/EpdPanelConfig.cmake
              ${PROJECT_BINARY_DIR}/EpdPanel/EpdPanelConfigVersion.cmake
        DESTINATION ${EPD_INSTALL_CMAKEDIR} COMPONENT dev)

# dev: the pkg-config files, written at install time: the prefix may be
# given only then (cmake --install --prefix), and whether a program needs a
# run path to the emulated lgpio depends on it.
if(TARGET epd_panel)
  set(_epd_pc_wiringpi ON)
else()
  set(_epd_pc_wiringpi OFF)
endif()
install(CODE "
  set(EPD_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(EPD_PC_INCLUDEDIR \"${EPD_INSTALL_INCLUDEDIR}\")
  set(EPD_PC_VERSION \"${PROJECT_VERSION}\")
  set(EPD_PC_EMULATED ${EPD_EMULATED_LGPIO})
  set(EPD_PC_WIRINGPI ${_epd_pc_wiringpi})
  set(EPD_PC_SYSTEM_DIRS \"${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}\")
  set(EPD_PC_SYSTEM_INCLUDE_DIRS \"${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/EpdPkgConfig.cmake\")
" COMPONENT dev)

# tools.
foreach(t epd_demo epd_show epdpic)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "${EPD_PROGRAM_RPATH}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# emulator: nothing of it where a real lgpio was found.
if(EPD_EMULATED_LGPIO)
  foreach(t lgpio wiringPi)
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT emulator)
    endif()
  endforeach()
  if(TARGET epdsim)
    install(TARGETS epdsim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT emulator)
  endif()
  # Headers where the real libraries put theirs, so that a program written
  # against lgpio or wiringPi compiles unchanged.
  if(TARGET lgpio)
    install(FILES ${PROJECT_SOURCE_DIR}/sim/lgpio/include/lgpio.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT emulator)
  endif()
  if(TARGET wiringPi)
    install(FILES ${PROJECT_SOURCE_DIR}/sim/wiringpi/include/wiringPi.h
                  ${PROJECT_SOURCE_DIR}/sim/wiringpi/include/wiringPiSPI.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT emulator)
  endif()
  if(TARGET epd_run_report)
    set_target_properties(epd_run_report PROPERTIES INSTALL_RPATH "${EPD_PROGRAM_RPATH}")
    install(TARGETS epd_run_report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
  endif()
endif()

# `sudo cmake --install` writes its list of installed files into the build
# folder last; made beforehand and handed to the user who called sudo, it
# stays theirs (the list is rewritten in place).
foreach(c dev tools emulator Unspecified)
  install(CODE "
    if(DEFINED ENV{SUDO_UID} AND NOT \"\$ENV{SUDO_UID}\" STREQUAL \"0\")
      if(CMAKE_INSTALL_COMPONENT)
        set(_epd_manifest \"${PROJECT_BINARY_DIR}/install_manifest_\${CMAKE_INSTALL_COMPONENT}.txt\")
      else()
        set(_epd_manifest \"${PROJECT_BINARY_DIR}/install_manifest.txt\")
      endif()
      file(TOUCH \"\${_epd_manifest}\")
      execute_process(COMMAND chown \"\$ENV{SUDO_UID}:\$ENV{SUDO_GID}\" \"\${_epd_manifest}\")
    endif()
  " COMPONENT ${c})
endforeach()

# What this configuration found, for scripts/demo.sh to tell.
if(EPD_EMULATED_LGPIO)
  set(_epd_lgpio "emulated (sim/lgpio: liblgpio.so.1 over the panel emulator)")
elseif(SYSTEM_LGPIO_FOUND)
  set(_epd_lgpio "system library ${SYSTEM_LGPIO_LINK_LIBRARIES}")
else()
  set(_epd_lgpio "system library ${SYSTEM_LGPIO_LIBRARY}")
endif()
if(TARGET wiringPi)
  set(_epd_wiringpi "emulated (sim/wiringpi: libwiringPi.so over the panel emulator)")
elseif(SYSTEM_WIRINGPI_LIBRARY AND SYSTEM_WIRINGPI_INCLUDE)
  set(_epd_wiringpi "system library ${SYSTEM_WIRINGPI_LIBRARY}")
else()
  set(_epd_wiringpi "not found (the wiringPi build is left out)")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/epd-libraries.txt
     "lgpio: ${_epd_lgpio}\nwiringPi: ${_epd_wiringpi}\n")

include(${CMAKE_CURRENT_LIST_DIR}/EpdPackage.cmake)
