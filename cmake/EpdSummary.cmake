# What this configuration builds and what it leaves out, said once at the
# end of configuring.
#
#   epd_left_out(<name> <why>)   records that <name> (a deliverable, or a
#                                group such as "tests") is not built, and why
#   epd_summary()                prints the deliverables and programs that
#                                are built, then each one left out with its
#                                reason
#
# A deliverable is left out only for a reason someone can act on (a missing
# toolchain or library, an option); anything absent without a recorded
# reason is named as such, so nothing disappears from the build unsaid.
include_guard(GLOBAL)

function(epd_left_out name why)
  set_property(GLOBAL APPEND PROPERTY EPD_LEFT_OUT_NAMES "${name}")
  set_property(GLOBAL PROPERTY "EPD_LEFT_OUT_${name}" "${why}")
endfunction()

function(epd_summary)
  # The four deliverables, then the programs installed with them.
  set(known epd_demo pi_gpio epd_panel epd_firmware epd_show epdpic)
  set(built)
  set(missing)
  foreach(t ${known})
    if(TARGET ${t})
      list(APPEND built ${t})
    else()
      list(APPEND missing ${t})
    endif()
  endforeach()
  foreach(t epd_run_report epd_firmware_host epd_board)
    if(TARGET ${t})
      list(APPEND built ${t})
    endif()
  endforeach()
  if(TARGET epd_panel_shared)
    list(APPEND built "libepd-panel.so.${PROJECT_VERSION_MAJOR} (shared)")
  endif()
  get_property(python GLOBAL PROPERTY EPD_PYTHON_BUILT)
  if(python)
    list(APPEND built "${python}")
  endif()
  get_property(pages GLOBAL PROPERTY EPD_MAN_PAGES)
  if(pages)
    list(APPEND built "manual pages")
  endif()
  if(TARGET lgpio AND EPD_EMULATED_LGPIO)
    list(APPEND built "liblgpio.so.1 (emulated)")
  endif()
  if(TARGET wiringPi)
    list(APPEND built "libwiringPi.so (stand-in)")
  endif()
  list(JOIN built ", " built_text)
  message(STATUS "Built: ${built_text}")

  get_property(names GLOBAL PROPERTY EPD_LEFT_OUT_NAMES)
  foreach(t ${missing})
    if(NOT t IN_LIST names)
      list(APPEND names ${t})
    endif()
  endforeach()
  # One line per reason, naming everything it leaves out.
  set(reasons)
  foreach(name ${names})
    if(TARGET ${name})
      continue()
    endif()
    get_property(why GLOBAL PROPERTY "EPD_LEFT_OUT_${name}")
    if(NOT why)
      set(why "no reason recorded (see the lines above)")
    endif()
    string(SHA1 key "${why}")
    if(NOT key IN_LIST reasons)
      list(APPEND reasons ${key})
      set(why_${key} "${why}")
    endif()
    list(APPEND names_${key} ${name})
  endforeach()
  foreach(key ${reasons})
    list(JOIN names_${key} ", " text)
    message(STATUS "Not built: ${text}: ${why_${key}}")
  endforeach()
endfunction()
