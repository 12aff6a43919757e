#!/usr/bin/env bash
# Builds the Debian packages into dist/:
#   epd-panel_<version>_arm64.deb           64-bit Raspberry Pi OS: dev + tools
#   epd-panel_<version>_armhf.deb           32-bit Raspberry Pi OS: dev + tools
#   epd-panel-emulator_<version>_amd64.deb  a machine without a panel: dev +
#                                           tools + the emulator
# The Raspberry Pi packages are cross-compiled with Debian's cross compilers
# against lgpio's API: the project's lgpio and wiringPi stand-ins, cross-built
# first and installed into a staging folder as the real libraries install
# themselves (header, liblgpio.so and liblgpio.so.1, no pkg-config file), so
# the Pi build sees them as the system's lgpio and wiringPi and ships none of
# them. The packages depend on lgpio's runtime package instead.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/package.sh [--build DIR] [--dist DIR] [--arch LIST]
  --build DIR   the native build folder (default build/release); the cross
                builds go to DIR/package-<arch>
  --dist DIR    where the packages go (default dist)
  --arch LIST   comma-separated, of amd64, arm64, armhf (default all three)
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
dist=$root/dist
archs=amd64,arm64,armhf
while [ $# -gt 0 ]; do
    case $1 in
        --help | -h) usage; exit 0 ;;
        --build | --dist | --arch)
            [ $# -ge 2 ] || { echo "package.sh: $1 needs a value (see --help)" >&2; exit 2; }
            case $1 in --build) build=$2 ;; --dist) dist=$2 ;; --arch) archs=$2 ;; esac
            shift 2 ;;
        *) echo "package.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
done
for a in ${archs//,/ }; do
    case $a in amd64 | arm64 | armhf) ;; *) echo "package.sh: unknown architecture '$a' (amd64, arm64, armhf)" >&2; exit 2 ;; esac
done
. "$root/scripts/common.sh"
epd_return_to_sudo_user "$build" "$dist"
mkdir -p "$build" "$dist"
build=$(cd "$build" && pwd)
dist=$(cd "$dist" && pwd)
jobs=${EPD_JOBS:-$(nproc)}

"$root/scripts/deps.sh" pi emulator cross

# The native build: the emulator package, and the picture converter that
# makes the demonstration's pictures for every build.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs"
epdpic=$build/tools/epdpic/epdpic

# cpack into a folder of its own, then the one package into dist/ (a failed
# run leaves no half package there).
pack() {  # build-folder
    local out
    out=$(mktemp -d "$1/cpack.XXXXXX")
    (cd "$1" && cpack -G DEB -B "$out" >"$out.log" 2>&1) || { cat "$out.log" >&2; rm -rf "$out"; return 1; }
    local deb
    deb=$(find "$out" -maxdepth 1 -name '*.deb')
    [ -n "$deb" ] || { echo "package.sh: cpack made no package in $1" >&2; return 1; }
    mv "$deb" "$dist/"
    echo "package.sh: $dist/$(basename "$deb")"
    rm -rf "$out" "$out.log"
}

cross() {  # arch triple
    local arch=$1 triple=$2 b=$build/package-$1
    command -v "$triple-g++" >/dev/null || { echo "package.sh: $triple-g++ missing (scripts/deps.sh cross)" >&2; exit 1; }
    [ -e "/usr/lib/$triple/libpng.so" ] || { echo "package.sh: libpng-dev:$arch missing (scripts/deps.sh cross)" >&2; exit 1; }
    local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$triple.cmake"
                  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPDPIC_EXECUTABLE="$epdpic"
                  -DEPD_BENCHMARKS=OFF -DEPD_FIRMWARE=OFF)
    # No host pkg-config file may stand in for a library of the target.
    export PKG_CONFIG_LIBDIR=$b/sysroot/usr/local/lib/pkgconfig

    # 1. The stand-ins for this architecture, installed as a system would have them.
    cmake -S "$root" -B "$b/stand-ins" "${common[@]}" -DCMAKE_INSTALL_PREFIX=/usr/local >/dev/null
    cmake --build "$b/stand-ins" -j "$jobs" --target lgpio wiringPi
    rm -rf "$b/sysroot"
    DESTDIR=$b/sysroot cmake --install "$b/stand-ins" --component emulator >/dev/null
    rm -f "$b/sysroot/usr/local/bin/"*   # only the libraries and headers

    # 2. The Raspberry Pi side against them, and its package.
    cmake -S "$root" -B "$b/pi" "${common[@]}" -DEPD_PI_ONLY=ON -DEPD_CROSS_ROOTS="$b/sysroot" \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$triple" >/dev/null
    grep -q '^lgpio: system library' "$b/pi/epd-libraries.txt" ||
        { echo "package.sh: the $arch build did not take the staged lgpio: $(cat "$b/pi/epd-libraries.txt")" >&2; exit 1; }
    cmake --build "$b/pi" -j "$jobs"
    pack "$b/pi"
    unset PKG_CONFIG_LIBDIR
}

for a in ${archs//,/ }; do
    case $a in
        amd64) pack "$build" ;;
        arm64) cross arm64 aarch64-linux-gnu ;;
        armhf) cross armhf arm-linux-gnueabihf ;;
    esac
done
