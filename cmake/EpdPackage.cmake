# What the Debian package of this build is, for scripts/package.sh, which
# makes it from `cmake --install` into a staging folder (dpkg-deb):
#   epd-panel_<version>_<arm64|armhf>.deb   for Raspberry Pi OS: built
#                                            against lgpio's API, needs
#                                            lgpio's runtime package
#   epd-panel-emulator_<version>_amd64.deb  with the emulator, for a
#                                            machine without a panel
# Which one a build makes follows from the lgpio it found; the fields go to
# epd-package.txt in the build folder (shell variables).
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

# What the programs and libraries inside need at run time (the package test
# compares this with every program's and library's DT_NEEDED entries).
set(_runtime "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libpng16-16 (>= 1.6.2)")
# The picture tools' decoders: JPEG, WebP, the orientation in EXIF.
string(APPEND _runtime ", libjpeg62-turbo (>= 1:2.0), libwebp7 (>= 1.2), libwebpdemux2 (>= 1.2), libexif12 (>= 0.6.21)")
if(EPD_EMULATED_LGPIO)
  set(_name epd-panel-emulator)
  set(_depends "${_runtime}")
  # It puts liblgpio.so.1 and libwiringPi.so where the real ones go.
  set(_conflicts "liblgpio1, liblgpio-dev, wiringpi, epd-panel")
  set(_recommends "")
  set(_suggests "")
  set(_synopsis "7.5-inch e-paper panel driver with a panel emulator")
  set(_description
    " The driver of an 800 x 480 one-bit e-paper panel over lgpio and over"
    " wiringPi, its shared library libepd-panel.so.0, the paint library with"
    " five bitmap fonts, and the programs epd_demo, epd_show and epdpic, for"
    " a machine without a panel: stand-ins for lgpio and wiringPi drive a"
    " panel emulator, which writes a PNG picture of every screen the panel"
    " would show. epd_run_report makes a page of such a run.")
else()
  set(_name epd-panel)
  set(_depends "liblgpio1, ${_runtime}")
  set(_conflicts "epd-panel-emulator")
  set(_recommends "liblgpio-dev")
  set(_suggests "wiringpi")
  set(_synopsis "7.5-inch e-paper panel driver for the Raspberry Pi")
  set(_description
    " The driver of an 800 x 480 one-bit e-paper panel over lgpio and over"
    " wiringPi, with the Raspberry Pi peripheral access pi_gpio, the paint"
    " library with five bitmap fonts, the shared library libepd-panel.so.0"
    " holding the three, and the programs epd_demo, epd_show and epdpic.")
endif()
list(JOIN _description "\n" _description)

file(WRITE ${PROJECT_BINARY_DIR}/epd-package.txt
"# Written by cmake/EpdPackage.cmake; read by scripts/package.sh.
EPD_DEB_NAME='${_name}'
EPD_DEB_VERSION='${PROJECT_VERSION}'
EPD_DEB_ARCH='${EPD_DEB_ARCH}'
EPD_DEB_PREFIX='${CMAKE_INSTALL_PREFIX}'
EPD_DEB_LIBDIR='${CMAKE_INSTALL_LIBDIR}'
EPD_DEB_EMULATED='${EPD_EMULATED_LGPIO}'
EPD_DEB_DEPENDS='${_depends}'
EPD_DEB_CONFLICTS='${_conflicts}'
EPD_DEB_RECOMMENDS='${_recommends}'
EPD_DEB_SUGGESTS='${_suggests}'
EPD_DEB_SECTION='electronics'
EPD_DEB_SYNOPSIS='${_synopsis}'
EPD_DEB_DESCRIPTION='${_description}'
")

# python3-epd-panel_<version>_all.deb: the Python module (cmake --install
# --component python), pure Python over libepd-panel.so.0 and so one package
# for every architecture, made from the native build. It needs the shared
# library of either package beside Debian's Python, Pillow and NumPy.
get_property(_epd_python GLOBAL PROPERTY EPD_PYTHON_BUILT)
if(_epd_python)
  set(_py_description
    " epd_panel puts Pillow images, NumPy arrays and PNG, JPEG or WebP files on"
    " an 800 x 480 one-bit e-paper panel with one call, by a full, fast or"
    " partial refresh, or by an update policy that chooses the least"
    " disruptive refresh, through the shared library of the driver,"
    " libepd-panel.so.0: over lgpio on a Raspberry Pi, on the panel emulator"
    " elsewhere.")
  list(JOIN _py_description "\n" _py_description)
  file(WRITE ${PROJECT_BINARY_DIR}/epd-package-python.txt
"# Written by cmake/EpdPackage.cmake; read by scripts/package.sh.
EPD_DEB_NAME='python3-epd-panel'
EPD_DEB_VERSION='${PROJECT_VERSION}'
EPD_DEB_ARCH='all'
EPD_DEB_PREFIX='${CMAKE_INSTALL_PREFIX}'
EPD_DEB_LIBDIR='${CMAKE_INSTALL_LIBDIR}'
EPD_DEB_EMULATED='${EPD_EMULATED_LGPIO}'
EPD_DEB_DEPENDS='python3:any (>= 3.9~), python3-pil, python3-numpy, epd-panel (>= ${PROJECT_VERSION}) | epd-panel-emulator (>= ${PROJECT_VERSION})'
EPD_DEB_CONFLICTS=''
EPD_DEB_RECOMMENDS=''
EPD_DEB_SUGGESTS='fonts-dejavu-core'
EPD_DEB_SECTION='python'
EPD_DEB_SYNOPSIS='7.5-inch e-paper panel driver: the Python module'
EPD_DEB_DESCRIPTION='${_py_description}'
")
else()
  file(REMOVE ${PROJECT_BINARY_DIR}/epd-package-python.txt)
endif()
