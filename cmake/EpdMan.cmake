# Manual pages of the programs installed in bin/, gzipped as Debian keeps
# them: made at build time from each program's --help by Debian's help2man,
# epd_demo's written by hand (man/epd_demo.1.in: the program reads no
# command line). A cross build cannot run its programs; it takes the pages a host
# build made from the same sources (EPD_HOST_MAN_DIR, which
# scripts/package.sh gives).
#
#   epd_install_man_page(<program target> <install component>)
#   epd_man_pages()      the target man_pages (part of all) making them
include_guard(GLOBAL)

find_program(EPD_HELP2MAN help2man)
set(EPD_HOST_MAN_DIR "" CACHE PATH
    "Cross builds: the folder of gzipped manual pages a host build made (its man/ folder)")
set(EPD_MAN_DIR ${PROJECT_BINARY_DIR}/man)

# The one-line description of each page's NAME section.
set(_epd_man_epd_show "show a PNG picture on the 7.5-inch e-paper panel")
set(_epd_man_epdpic "turn PNG pictures into the panel's picture arrays, and back into PNG")
set(_epd_man_epd_run_report "make the page, timeline and contact sheet of a panel emulator run")

# The pages carry the date of the sources (the last commit), not of the build.
set(_epd_man_env)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_epd_man_env SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE _epd_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _epd_git_rc ERROR_QUIET)
    if(_epd_git_rc EQUAL 0 AND _epd_epoch MATCHES "^[0-9]+$")
      set(_epd_man_env SOURCE_DATE_EPOCH=${_epd_epoch})
    endif()
  endif()
endif()

function(epd_install_man_page target component)
  set(page ${EPD_MAN_DIR}/${target}.1.gz)
  set(hand ${PROJECT_SOURCE_DIR}/man/${target}.1.in)
  if(EXISTS ${hand})
    configure_file(${hand} ${EPD_MAN_DIR}/${target}.1 @ONLY)
    set(hand ${EPD_MAN_DIR}/${target}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${EPD_MAN_DIR}
      COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${hand} ${page}
      DEPENDS ${hand}
      COMMENT "Manual page ${target}.1"
      VERBATIM)
  elseif(CMAKE_CROSSCOMPILING)
    if(EPD_HOST_MAN_DIR AND EXISTS ${EPD_HOST_MAN_DIR}/${target}.1.gz)
      install(FILES ${EPD_HOST_MAN_DIR}/${target}.1.gz
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    else()
      epd_left_out("manual pages" "a cross build takes them from a host build (EPD_HOST_MAN_DIR)")
    endif()
    return()
  elseif(NOT EPD_HELP2MAN)
    epd_left_out("manual pages" "help2man is not installed (Debian package help2man, in scripts/packages/pi.txt)")
    return()
  else()
    if(NOT DEFINED _epd_man_${target})
      message(FATAL_ERROR "no manual page description for ${target} (cmake/EpdMan.cmake)")
    endif()
    # A sanitizer build's program may report leaks at exit; the page is of
    # its --help only.
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${EPD_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -E env ${_epd_man_env} ASAN_OPTIONS=detect_leaks=0
              ${EPD_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
              --name=${_epd_man_${target}} --output=${page}.tmp $<TARGET_FILE:${target}>
      COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\" && rm -f \"$1\"" sh ${page}.tmp ${page}
      DEPENDS ${target}
      COMMENT "Manual page ${target}.1 from ${target} --help"
      VERBATIM)
  endif()
  set_property(GLOBAL APPEND PROPERTY EPD_MAN_PAGES ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

function(epd_man_pages)
  get_property(pages GLOBAL PROPERTY EPD_MAN_PAGES)
  add_custom_target(man_pages ALL DEPENDS ${pages})
endfunction()
