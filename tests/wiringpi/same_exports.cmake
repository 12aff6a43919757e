# Run with cmake -P: the wiringPi archive (WIRINGPI) and the lgpio archive
# (LGPIO) define the same plain C functions, and there are twenty-four of
# them: the transport's four, the sixteen panel operations, the set-up check,
# the last failure line and the failure count, and the block-transfer switch.
# C++ names (each build's own port helpers) do not count.
function(exported_functions archive out)
  execute_process(COMMAND ${NM} -g --defined-only ${archive}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${archive}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [TDBR] [A-Za-z_][A-Za-z0-9_]*" entries "${listing}")
  set(names)
  foreach(e ${entries})
    string(REGEX REPLACE "^[0-9a-fA-F]+ [TDBR] " "" name "${e}")
    if(NOT name MATCHES "^_Z")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

exported_functions(${WIRINGPI} wpi)
exported_functions(${LGPIO} lg)
list(LENGTH wpi count)
if(NOT wpi STREQUAL lg)
  message(FATAL_ERROR "exports differ:\n  wiringPi build: ${wpi}\n  lgpio build:    ${lg}")
endif()
if(NOT count EQUAL 24)
  message(FATAL_ERROR "expected 24 exported names, found ${count}: ${wpi}")
endif()
message(STATUS "both builds export the same ${count} names")
