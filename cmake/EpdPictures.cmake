# epd_picture: turn PNG pictures into a generated C++ source at build time.
#
#   epd_picture(<out_var>
#               NAME <array>                 C name of the array, e.g. gImage_1
#               PNG <file>...                one or more PNGs, bytes back to back
#               MODE frame|window            frame: 800 x 480; window: width a multiple of 8
#               POLARITY ink|white           what a 1 bit stands for
#               [SIZE <W>x<H>]               window: every PNG must be exactly this size
#               [THRESHOLD <n>]              grey below n is black (default 128)
#               [DITHER]                     Floyd-Steinberg instead of a plain threshold
#               [TOOL <target-or-path>]      the converter (default: EPDPIC_EXECUTABLE if
#                                            set, else the host target epdpic)
#               [OUTPUT_DIR <dir>])          default: <current binary dir>/epd_pictures
#
# Appends the generated source's path to <out_var> in the caller's scope. The
# source defines extern "C" const unsigned char <array>[<bytes>]. It is made
# in the build tree, never in the source tree, and is remade when a PNG or the
# converter changes. Relative PNG paths are taken from the current source dir.
#
# A cross-compiled project (the firmware) cannot build the host converter
# itself: give it the host program's path, e.g. -DEPDPIC_EXECUTABLE=/path/to/epdpic
# or TOOL /path/to/epdpic.
include_guard(GLOBAL)

function(epd_picture out_var)
  cmake_parse_arguments(P "DITHER" "NAME;MODE;POLARITY;SIZE;THRESHOLD;TOOL;OUTPUT_DIR" "PNG" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "epd_picture: unexpected arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT P_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "epd_picture: NAME must be a C identifier, got '${P_NAME}'")
  endif()
  if(NOT P_PNG)
    message(FATAL_ERROR "epd_picture(${P_NAME}): no PNG given")
  endif()
  if(NOT P_MODE MATCHES "^(frame|window)$")
    message(FATAL_ERROR "epd_picture(${P_NAME}): MODE must be frame or window")
  endif()
  if(NOT P_POLARITY MATCHES "^(ink|white)$")
    message(FATAL_ERROR "epd_picture(${P_NAME}): POLARITY must be ink or white")
  endif()

  if(P_TOOL)
    set(tool ${P_TOOL})
  elseif(EPDPIC_EXECUTABLE)
    set(tool ${EPDPIC_EXECUTABLE})
  else()
    set(tool epdpic)
  endif()

  if(P_OUTPUT_DIR)
    set(dir ${P_OUTPUT_DIR})
  else()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/epd_pictures)
  endif()
  set(out ${dir}/${P_NAME}.cpp)

  set(pngs)
  foreach(png ${P_PNG})
    get_filename_component(abs ${png} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "epd_picture(${P_NAME}): ${abs} does not exist")
    endif()
    list(APPEND pngs ${abs})
  endforeach()

  set(opts --name ${P_NAME} --mode ${P_MODE} --polarity ${P_POLARITY})
  if(P_SIZE)
    list(APPEND opts --size ${P_SIZE})
  endif()
  if(P_THRESHOLD)
    list(APPEND opts --threshold ${P_THRESHOLD})
  endif()
  if(P_DITHER)
    list(APPEND opts --dither)
  endif()

  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${tool} encode -q ${opts} -o ${out} ${pngs}
    DEPENDS ${tool} ${pngs}
    COMMENT "Converting ${P_NAME} from PNG"
    VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()

# epd_clock_glyphs(<out_var> [OUTPUT_DIR <dir>] [TOOL <tool>]): the clock's
# glyphs, defined once for every build that shows the clock (the Raspberry
# Pi demonstration and the firmware): Num, the digits 0-9 back to back, and
# gImage_numdot, the colon; 48 x 104 each, a 1 bit white, from the PNGs in
# demo/pictures/glyphs. Appends the two generated sources to <out_var>.
function(epd_clock_glyphs out_var)
  get_filename_component(glyphs ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../demo/pictures/glyphs ABSOLUTE)
  set(digits)
  foreach(d 0 1 2 3 4 5 6 7 8 9)
    list(APPEND digits ${glyphs}/digit${d}.png)
  endforeach()
  set(list ${${out_var}})
  epd_picture(list NAME Num PNG ${digits} MODE window SIZE 48x104 POLARITY white ${ARGN})
  epd_picture(list NAME gImage_numdot PNG ${glyphs}/colon.png MODE window SIZE 48x104 POLARITY white ${ARGN})
  set(${out_var} ${list} PARENT_SCOPE)
endfunction()
