# Debian packages with CPack (cpack -G DEB, run by scripts/package.sh):
#   epd-panel_<version>_<arm64|armhf>.deb   dev + tools, for Raspberry Pi OS;
#                                            built against lgpio's API, needs
#                                            lgpio's runtime package
#   epd-panel-emulator_<version>_amd64.deb  dev + tools + emulator, for a
#                                            machine without a panel
# Which one a build makes follows from the lgpio it found.
include_guard(GLOBAL)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(EPD_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(EPD_DEB_ARCH armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(EPD_DEB_ARCH amd64)
else()
  set(EPD_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

# What the programs inside need at run time (the package test compares this
# with every program's and library's DT_NEEDED entries).
set(_epd_runtime "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libpng16-16 (>= 1.6.2)")
# The picture tools' decoders: JPEG, WebP, the orientation in EXIF.
string(APPEND _epd_runtime ", libjpeg62-turbo (>= 1:2.0), libwebp7 (>= 1.2), libwebpdemux2 (>= 1.2), libexif12 (>= 0.6.21)")
if(EPD_EMULATED_LGPIO)
  set(CPACK_PACKAGE_NAME epd-panel-emulator)
  set(CPACK_COMPONENTS_ALL dev tools emulator)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_epd_runtime}")
  # It puts liblgpio.so.1 and libwiringPi.so where the real ones go.
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS "liblgpio1, liblgpio-dev, wiringpi, epd-panel")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "7.5-inch e-paper panel driver with the panel emulator, for a machine without a panel")
  set(CPACK_PACKAGE_DESCRIPTION
      "The panel driver over lgpio and over wiringPi, the paint library, epd_demo, epd_show and epdpic, with stand-ins for lgpio and wiringPi over a panel emulator that writes PNG pictures of what the panel shows.")
else()
  set(CPACK_PACKAGE_NAME epd-panel)
  set(CPACK_COMPONENTS_ALL dev tools)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblgpio1, ${_epd_runtime}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "liblgpio-dev")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wiringpi")
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS "epd-panel-emulator")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "7.5-inch e-paper panel driver for the Raspberry Pi")
  set(CPACK_PACKAGE_DESCRIPTION
      "The panel driver over lgpio and over wiringPi, the Raspberry Pi peripheral access pi_gpio, the paint library, and the programs epd_demo, epd_show and epdpic.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "epd-panel maintainers <root@localhost>")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${EPD_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${EPD_DEB_ARCH}.deb")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The pkg-config files are written at install time under DESTDIR, for the
# prefix the package installs to.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
# Programs and shared libraries without their debugging information
# (archives are left whole).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
