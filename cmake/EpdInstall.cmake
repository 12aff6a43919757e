# cmake --install, by component:
#   dev       the public headers (include/epd-panel), the four archives, the
#             link name libepd-panel.so, the CMake package EpdPanel and the
#             pkg-config files
#   runtime   the shared library libepd-panel.so.0 (the driver over lgpio,
#             pi_gpio and the paint library in one)
#   tools     epd_demo, epd_show and epdpic, with their manual pages
#   emulator  where lgpio is the emulated one: liblgpio.so.1, libwiringPi.so,
#             the panel emulator (lib/epd-panel/libepdsim.so, for the
#             stand-ins only), their headers and epd_run_report with its page
# The uninstall target removes what the last cmake --install of this build
# folder installed (its install_manifest*.txt files).
# Included at the end of the top-level CMakeLists.txt, once every target exists.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/EpdMan.cmake)

set(EPD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/epd-panel)
set(EPD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/EpdPanel)
# The panel emulator's own library: used by the stand-ins beside it and by
# epd_run_report, never linked by a program of a user, so it is kept out of
# the library folder proper.
set(EPD_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/epd-panel)

# Programs reach the emulated libraries beside them through their run path;
# the stand-ins find libepdsim.so in their private folder. A real lgpio
# lives in the system's library folder and needs none.
if(EPD_EMULATED_LGPIO)
  set(EPD_PROGRAM_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
else()
  set(EPD_PROGRAM_RPATH "")
endif()

# dev: headers and archives.
set(_epd_headers)
foreach(t epd_panel_lgpio pi_gpio epd_gui epd_panel epd_update epd_update_panel)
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
# The C interfaces of the picture conversion (in the shared library) and of
# the live-update policy (in the shared library and its own archives).
if(TARGET epd_picture AND TARGET epd_panel_shared)
  list(APPEND _epd_headers ${PROJECT_SOURCE_DIR}/tools/picture/epd_picture.h)
endif()
if(TARGET epd_update)
  list(APPEND _epd_headers ${PROJECT_SOURCE_DIR}/tools/picture/epd_update.h)
endif()
install(FILES ${_epd_headers} DESTINATION ${EPD_INSTALL_INCLUDEDIR} COMPONENT dev)

# runtime (and its link name in dev): the shared library. With the emulated
# lgpio it finds liblgpio.so.1 beside itself.
if(TARGET epd_panel_shared)
  if(EPD_EMULATED_LGPIO)
    set_target_properties(epd_panel_shared PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(TARGETS epd_panel_shared
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  set(EPD_SHARED_FILE libepd-panel.so.${PROJECT_VERSION})
  set(EPD_SHARED_SONAME libepd-panel.so.${PROJECT_VERSION_MAJOR})
else()
  set(EPD_SHARED_FILE "")
  set(EPD_SHARED_SONAME "")
endif()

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
if(TARGET epd_panel_shared)
  set(_epd_pc_shared ON)
else()
  set(_epd_pc_shared OFF)
endif()
install(CODE "
  set(EPD_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(EPD_PC_INCLUDEDIR \"${EPD_INSTALL_INCLUDEDIR}\")
  set(EPD_PC_VERSION \"${PROJECT_VERSION}\")
  set(EPD_PC_EMULATED ${EPD_EMULATED_LGPIO})
  set(EPD_PC_WIRINGPI ${_epd_pc_wiringpi})
  set(EPD_PC_SHARED ${_epd_pc_shared})
  set(EPD_PC_SYSTEM_DIRS \"${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}\")
  set(EPD_PC_SYSTEM_INCLUDE_DIRS \"${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/EpdPkgConfig.cmake\")
" COMPONENT dev)

# tools.
foreach(t epd_demo epd_show epdpic)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "${EPD_PROGRAM_RPATH}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    epd_install_man_page(${t} tools)
  endif()
endforeach()

# emulator: nothing of it where a real lgpio was found.
if(EPD_EMULATED_LGPIO)
  foreach(t lgpio wiringPi)
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/epd-panel")
      install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT emulator)
    endif()
  endforeach()
  if(TARGET epdsim)
    install(TARGETS epdsim LIBRARY DESTINATION ${EPD_INSTALL_PRIVATE_LIBDIR} COMPONENT emulator)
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
    set_target_properties(epd_run_report PROPERTIES
      INSTALL_RPATH "${EPD_PROGRAM_RPATH};$ORIGIN/../${EPD_INSTALL_PRIVATE_LIBDIR}")
    install(TARGETS epd_run_report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
    epd_install_man_page(epd_run_report emulator)
  endif()
endif()

epd_man_pages()

# `sudo cmake --install` writes its list of installed files into the build
# folder last; made beforehand and handed to the user who called sudo, it
# stays theirs (the list is rewritten in place).
foreach(c dev runtime tools emulator Unspecified)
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

# uninstall: every file the install manifests of this folder list.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DEPD_BUILD_DIR=${PROJECT_BINARY_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/EpdUninstall.cmake
  COMMENT "Removing what cmake --install installed from this build folder"
  VERBATIM)

# What this configuration found, for scripts/demo.sh to tell.
if(EPD_EMULATED_LGPIO)
  set(_epd_lgpio "emulated (sim/lgpio: liblgpio.so.1 over the panel emulator)")
  if(EPD_LGPIO_STAND_IN_IGNORED)
    string(APPEND _epd_lgpio "; ${EPD_LGPIO_STAND_IN_IGNORED} is an installed copy of it")
  endif()
elseif(SYSTEM_LGPIO_FOUND)
  set(_epd_lgpio "system library ${SYSTEM_LGPIO_LINK_LIBRARIES}")
else()
  set(_epd_lgpio "system library ${SYSTEM_LGPIO_LIBRARY}")
endif()
if(EPD_LGPIO_SIM_ACCESS AND NOT EPD_EMULATED_LGPIO)
  string(APPEND _epd_lgpio " (this project's stand-in, EPD_STAND_INS_AS_SYSTEM)")
endif()
if(TARGET wiringPi AND EPD_EMULATED_WIRINGPI)
  set(_epd_wiringpi "emulated (sim/wiringpi: libwiringPi.so over the panel emulator)")
  if(EPD_WIRINGPI_STAND_IN_IGNORED)
    string(APPEND _epd_wiringpi "; ${EPD_WIRINGPI_STAND_IN_IGNORED} is an installed copy of it")
  endif()
elseif(NOT EPD_EMULATED_WIRINGPI)
  set(_epd_wiringpi "system library ${SYSTEM_WIRINGPI_LIBRARY}")
else()
  set(_epd_wiringpi "not found (the wiringPi build is left out)")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/epd-libraries.txt
     "lgpio: ${_epd_lgpio}\nwiringPi: ${_epd_wiringpi}\n")

include(${CMAKE_CURRENT_LIST_DIR}/EpdPackage.cmake)
