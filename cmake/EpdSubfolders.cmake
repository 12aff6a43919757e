# epd_add_subfolders(): adds every sub-folder of the current source folder
# that has a CMakeLists.txt, in name order (tests, benchmarks, tools and
# examples each live in a folder of their own).
function(epd_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
