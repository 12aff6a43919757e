# The firmware's memory map as its linker script declares it: the one place
# where the flash and RAM regions are written down. The size report and the
# tests read them from there.
#
#   epd_firmware_memory_map(<linker script> <prefix>)
# sets <prefix>_FLASH_ORIGIN, <prefix>_FLASH_LENGTH, <prefix>_RAM_ORIGIN and
# <prefix>_RAM_LENGTH in the caller's scope, in bytes (decimal), and fails
# when a region is missing or not in the form "NAME (attr) : ORIGIN = ...,
# LENGTH = ...".
function(epd_firmware_memory_map ld prefix)
  file(READ ${ld} text)
  if(NOT text MATCHES "MEMORY[ \t\r\n]*{([^}]*)}")
    message(FATAL_ERROR "memory map: no MEMORY block in ${ld}")
  endif()
  set(block "${CMAKE_MATCH_1}")
  foreach(region FLASH RAM)
    if(NOT block MATCHES "${region}[ \t]*\\([a-z]*\\)[ \t]*:[ \t]*ORIGIN[ \t]*=[ \t]*(0x[0-9A-Fa-f]+|[0-9]+)[ \t]*,[ \t]*LENGTH[ \t]*=[ \t]*([0-9]+)([KM]?)")
      message(FATAL_ERROR "memory map: region ${region} not found in ${ld}")
    endif()
    set(origin ${CMAKE_MATCH_1})
    set(length ${CMAKE_MATCH_2})
    set(unit "${CMAKE_MATCH_3}")
    math(EXPR origin "${origin}")
    if(unit STREQUAL "K")
      math(EXPR length "${length} * 1024")
    elseif(unit STREQUAL "M")
      math(EXPR length "${length} * 1024 * 1024")
    endif()
    set(${prefix}_${region}_ORIGIN ${origin} PARENT_SCOPE)
    set(${prefix}_${region}_LENGTH ${length} PARENT_SCOPE)
  endforeach()
endfunction()
