# The panel operations as CMake targets, for every build of the driver (the
# host project and the firmware's cross project alike include this file):
#
#   epd_panel_api  the operations' public headers (epd_ops.h, epd_ops_pi.h,
#                  epd_panel.h) and the transport contract, nothing to link
#   epd_panel_ops  the operations themselves: linked PRIVATE by a build, it
#                  compiles epd_ops.cpp into that build against the build's
#                  own epd_port.h, which the build puts on its private
#                  include path
include_guard(GLOBAL)

add_library(epd_panel_api INTERFACE)
target_include_directories(epd_panel_api INTERFACE ${CMAKE_CURRENT_LIST_DIR})

add_library(epd_panel_ops INTERFACE)
target_sources(epd_panel_ops INTERFACE ${CMAKE_CURRENT_LIST_DIR}/epd_ops.cpp)
target_link_libraries(epd_panel_ops INTERFACE epd_panel_api)
