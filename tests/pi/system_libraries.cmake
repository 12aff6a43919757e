# Run with cmake -P. Builds the Pi side the way it builds on a Raspberry Pi
# that has the real libraries installed, with the project's stand-ins
# installed in their place under a temporary prefix:
#
#   1. lgpio as its own makefile installs it (lgpio.h, liblgpio.so.1 and the
#      liblgpio.so link, no pkg-config file), wiringPi still the stand-in:
#      the Pi tests, the demonstration's tests and the wiringPi tests;
#   2. wiringPi installed (wiringPi.h, wiringPiSPI.h, libwiringPi.so), lgpio
#      the emulated one: the wiringPi archive builds and exports its names.
#
# Variables: SOURCE, WORK, LGPIO_LIB, LGPIO_HEADER, WIRINGPI_LIB,
# WIRINGPI_HEADERS (;-list), EPDPIC, GENERATOR, JOBS.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(stage name prefix expect_log targets tests)
  set(build ${WORK}/${name}/build)
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix}
      -DEPD_BENCHMARKS=OFF -DEPD_FIRMWARE=OFF -DEPDPIC_EXECUTABLE=${EPDPIC}
      -DEPD_STAND_INS_AS_SYSTEM=ON)
  if(NOT last_output MATCHES "${expect_log}")
    message(FATAL_ERROR "${name}: configuring did not say '${expect_log}':\n${last_output}")
  endif()
  run(${CMAKE_COMMAND} --build ${build} -j ${JOBS} --target ${targets})
  run(${CMAKE_CTEST_COMMAND} --test-dir ${build} -j ${JOBS} --no-tests=error
      --output-on-failure -R "${tests}")
  string(REGEX MATCH "[0-9]+ tests? failed out of [0-9]+" summary "${last_output}")
  message(STATUS "${name}: ${summary}")
endfunction()

file(REMOVE_RECURSE ${WORK})

# 1. lgpio installed, wiringPi the stand-in.
set(prefix ${WORK}/lgpio/prefix)
file(MAKE_DIRECTORY ${prefix}/include ${prefix}/lib)
file(COPY ${LGPIO_HEADER} DESTINATION ${prefix}/include)
file(COPY_FILE ${LGPIO_LIB} ${prefix}/lib/liblgpio.so.1)
file(CREATE_LINK liblgpio.so.1 ${prefix}/lib/liblgpio.so SYMBOLIC)
stage(lgpio ${prefix} "lgpio: using the system library"
  "pi_gpio_tests;lgpio_stack_tests;pi_probe_main;epd_demo;demo_tests;sleep_spy;epd_panel;epd_panel_lgpio;wiringpi_transport_tests;panel_sequence_wiringpi;panel_sequence_lgpio;wiringpi_same_driver_test"
  "^(PiGpio|Probe|LgpioStack|BlockTransfers|Demo|DemoWithoutLink)\\.|^wiringpi")

# 2. wiringPi installed, lgpio the emulated one.
set(prefix ${WORK}/wiringpi/prefix)
file(MAKE_DIRECTORY ${prefix}/include ${prefix}/lib)
file(COPY ${WIRINGPI_HEADERS} DESTINATION ${prefix}/include)
file(COPY_FILE ${WIRINGPI_LIB} ${prefix}/lib/libwiringPi.so)
stage(wiringpi ${prefix} "wiringPi: using the system library"
  "epd_panel;epd_panel_lgpio;pi_gpio_tests;pi_probe_main;lgpio_stack_tests"
  "^wiringpi|^(PiGpio|Probe|LgpioStack)\\.")
