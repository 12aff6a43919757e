# The real firmware image with a panel whose BUSY never rises: the first busy
# wait (after power-on, command 0x04) gives up after 30 s and says so on
# USART1, which epd_board prints as a "uart: " line. Nothing reaches the
# panel's screen in that time.
#   cmake -DBOARD=epd_board -DELF=image.elf -DOUT=dir -P busy_stuck_uart.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env EPD_SIM_OUT=${OUT} EPD_SIM_VERBOSE=0
          ${BOARD} --busy-stuck --max-s 31 ${ELF}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${out}${err}")
set(want "uart: epd: BUSY still low 30000 ms after command 0x04, busy wait abandoned\n")
string(FIND "${out}" "${want}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no line '${want}' on epd_board's standard output")
endif()
string(REGEX MATCHALL "uart: [^\n]*" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected exactly one uart line in the first 31 s, got ${count}: ${lines}")
endif()
