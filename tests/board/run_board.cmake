# One run of a firmware image on the emulated board, for the tests that
# look at it afterwards: screens and logs in OUT/screens, the board's
# report in OUT/report.txt, its summary in OUT/record.txt.
#   cmake -DBOARD=epd_board -DELF=image.elf -DOUT=dir -P run_board.cmake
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
