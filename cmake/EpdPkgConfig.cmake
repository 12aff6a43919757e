# Writes the pkg-config files at install time (run from cmake/EpdInstall.cmake
# with EPD_PC_* set): epd-panel-lgpio (the driver over lgpio with pi_gpio),
# epd-panel-wiringpi (the driver over wiringPi), epd-gui (the paint
# library) and epd-panel (the shared library libepd-panel.so.0: the driver
# over lgpio, pi_gpio and the paint library in one). Where the emulated libraries are installed outside the system's
# library folders, programs get a run path to them, so that a program linked
# as on a Raspberry Pi starts without LD_LIBRARY_PATH, and the emulated
# lgpio.h and wiringPi.h are found where the compiler does not look itself.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
# pkg-config splits its flags as a shell does: blanks, quotes, backslashes
# and '#' (a comment) in the prefix are escaped with a backslash, and
# pkg-config hands them on escaped (-I/tmp/pre\ fix/include).
string(REGEX REPLACE "([\\ \t'\"#])" "\\\\\\1" _prefix_pc "${_prefix}")
set(_libdir "${_prefix}/${EPD_PC_LIBDIR}")
set(_rpath "")
set(_sysinc "")
if(EPD_PC_EMULATED)
  set(_sysinc " -I\${prefix}/include")
  foreach(d ${EPD_PC_SYSTEM_INCLUDE_DIRS})
    if(d STREQUAL "${_prefix}/include")
      set(_sysinc "")
    endif()
  endforeach()
  set(_rpath " -Wl,-rpath,\${libdir}")
  foreach(d ${EPD_PC_SYSTEM_DIRS})
    if(d STREQUAL _libdir)
      set(_rpath "")
    endif()
  endforeach()
endif()

set(_head "prefix=${_prefix_pc}
libdir=\${prefix}/${EPD_PC_LIBDIR}
includedir=\${prefix}/${EPD_PC_INCLUDEDIR}
")
set(_pc_epd-panel-lgpio "Name: epd-panel-lgpio
Description: 7.5-inch e-paper panel driver over lgpio, with the Raspberry Pi peripheral access pi_gpio
Version: ${EPD_PC_VERSION}
Cflags: -I\${includedir}${_sysinc}
Libs: -L\${libdir} -lepd_panel_lgpio -lpi_gpio -llgpio${_rpath}
")
set(_pc_epd-panel-wiringpi "Name: epd-panel-wiringpi
Description: 7.5-inch e-paper panel driver over wiringPi
Version: ${EPD_PC_VERSION}
Cflags: -I\${includedir}${_sysinc}
Libs: -L\${libdir} -lepd_panel -lwiringPi${_rpath}
")
set(_pc_epd-gui "Name: epd-gui
Description: Paint library for the 7.5-inch e-paper panel: one-bit canvas, shapes, five bitmap fonts
Version: ${EPD_PC_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir} -lepd_gui
")
set(_pc_epd-panel "Name: epd-panel
Description: 7.5-inch e-paper panel driver over lgpio with pi_gpio and the paint library, as one shared library
Version: ${EPD_PC_VERSION}
Cflags: -I\${includedir}${_sysinc}
Libs: -L\${libdir} -lepd-panel${_rpath}
Libs.private: -llgpio
")
set(_names epd-panel-lgpio epd-gui)
if(EPD_PC_SHARED)
  list(APPEND _names epd-panel)
endif()
if(EPD_PC_WIRINGPI)
  list(APPEND _names epd-panel-wiringpi)
endif()
foreach(n ${_names})
  set(_file "$ENV{DESTDIR}${_libdir}/pkgconfig/${n}.pc")
  message(STATUS "Installing: ${_file}")
  file(WRITE "${_file}" "${_head}\n${_pc_${n}}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
endforeach()
