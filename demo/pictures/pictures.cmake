# The demonstration's pictures and glyphs, converted from the PNGs beside this
# file at build time. Included from demo/CMakeLists.txt; defines the static
# library epd_demo_pictures with demo_pictures.h on its include path.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/EpdPictures.cmake)

set(_pics ${CMAKE_CURRENT_LIST_DIR})

set(epd_demo_picture_sources)
epd_picture(epd_demo_picture_sources NAME gImage_1 PNG ${_pics}/picture1.png
            MODE frame POLARITY ink)
epd_picture(epd_demo_picture_sources NAME gImage_2 PNG ${_pics}/picture2.png
            MODE frame POLARITY ink)
epd_picture(epd_demo_picture_sources NAME gImage_basemap PNG ${_pics}/basemap.png
            MODE frame POLARITY ink)
epd_clock_glyphs(epd_demo_picture_sources)
epd_picture(epd_demo_picture_sources NAME gImage_white PNG ${_pics}/glyphs/blank.png
            MODE window SIZE 48x104 POLARITY white)

add_library(epd_demo_pictures STATIC ${epd_demo_picture_sources})
target_include_directories(epd_demo_pictures PUBLIC ${_pics})
unset(_pics)
