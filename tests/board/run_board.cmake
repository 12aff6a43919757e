# One run of a firmware image on the emulated board, for the tests that
# look at it afterwards: screens and logs in OUT/screens, the board's
# report in OUT/report.txt, its summary in OUT/record.txt.
#   cmake -DBOARD=epd_board -DELF=image.elf -DOUT=dir [-DSAME_AS=dir] -P run_board.cmake
# With SAME_AS, the run of another image of the same firmware: the panel
# must have shown the same screens and taken the same bytes (wire.bin) as
# in that run.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env EPD_SIM_OUT=${OUT}/screens EPD_SIM_VERBOSE=1
          ${BOARD} --record ${OUT}/record.txt ${ELF}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(WRITE ${OUT}/report.txt "${out}")
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "epd_board ended with status ${status}")
endif()

if(SAME_AS)
  file(GLOB expected RELATIVE ${SAME_AS}/screens ${SAME_AS}/screens/*.png)
  file(GLOB got RELATIVE ${OUT}/screens ${OUT}/screens/*.png)
  list(SORT expected)
  list(SORT got)
  if(NOT expected)
    message(FATAL_ERROR "no screens in ${SAME_AS}/screens to compare with")
  endif()
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "screens ${got}, not ${expected} as in ${SAME_AS}")
  endif()
  foreach(f ${expected} wire.bin)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SAME_AS}/screens/${f} ${OUT}/screens/${f}
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "${f} differs from ${SAME_AS}/screens/${f}")
    endif()
  endforeach()
  list(LENGTH got n)
  message("the same ${n} screens and panel bytes as ${SAME_AS}")
endif()
