# The graphics page (Demo_Graphics_Page) as a library of its own, included
# from demo/CMakeLists.txt; tests and benchmarks link it too.
add_library(epd_graphics_page STATIC ${CMAKE_CURRENT_LIST_DIR}/graphics_page.cpp)
target_include_directories(epd_graphics_page PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(epd_graphics_page PUBLIC epd_gui epd_panel_lgpio pi_gpio)
