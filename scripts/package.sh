#!/usr/bin/env bash
# Builds the Debian packages into dist/:
#   epd-panel_<version>_arm64.deb           64-bit Raspberry Pi OS
#   epd-panel_<version>_armhf.deb           32-bit Raspberry Pi OS
#   epd-panel-emulator_<version>_amd64.deb  a machine without a panel: the
#                                           same with the emulator
#   python3-epd-panel_<version>_all.deb     the Python module over either,
#                                           made with any of them
# Each is `cmake --install` of a build made for /usr and the architecture's
# multiarch library folder, with what Debian asks of a package around it
# (copyright, changelog, manual pages, shlibs, symbols and the ldconfig
# trigger for the shared libraries), every file owned by root.
#
# The Raspberry Pi packages are cross-compiled with Debian's cross compilers
# against lgpio's API: the project's lgpio and wiringPi stand-ins, cross-built
# first and installed into a staging folder as the real libraries install
# themselves (header, liblgpio.so and liblgpio.so.1, no pkg-config file), so
# the Pi build takes them for the system's lgpio and wiringPi
# (EPD_STAND_INS_AS_SYSTEM) and ships none of them. The packages depend on
# lgpio's runtime package instead. The manual pages come from the native
# build, which can run its programs.
set -euo pipefail
prog=package.sh

usage() {
    cat <<'EOF'
usage: scripts/package.sh [--build DIR] [--dist DIR] [--arch LIST] [--maintainer "NAME <EMAIL>"]
  --build DIR        the native build folder (default build/release); the
                     package builds go to DIR/package-<arch>
  --dist DIR         where the packages go (default dist)
  --arch LIST        comma-separated, of amd64, arm64, armhf (default all three)
  --maintainer TEXT  the packages' Maintainer (default: $EPD_DEB_MAINTAINER,
                     else $DEBFULLNAME <$DEBEMAIL> as Debian's tools take it,
                     else "epd-panel packagers <packagers@epd-panel.invalid>")
Environment: EPD_JOBS, parallel build jobs (default all processors).
Exit status: 0 made, 1 a build or a package failed, 2 bad arguments.
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
dist=$root/dist
archs=amd64,arm64,armhf
maintainer=${EPD_DEB_MAINTAINER:-}
while [ $# -gt 0 ]; do
    case $1 in
        --help | -h) usage; exit 0 ;;
        --build | --dist | --arch | --maintainer)
            [ $# -ge 2 ] || { echo "$prog: $1 needs a value; see $prog --help" >&2; exit 2; }
            case $1 in
                --build) build=$2 ;;
                --dist) dist=$2 ;;
                --arch) archs=$2 ;;
                --maintainer) maintainer=$2 ;;
            esac
            shift 2 ;;
        *) echo "$prog: unknown argument '$1'; see $prog --help" >&2; exit 2 ;;
    esac
done
for a in ${archs//,/ }; do
    case $a in
        amd64 | arm64 | armhf) ;;
        *) echo "$prog: unknown architecture '$a' (amd64, arm64, armhf); see $prog --help" >&2; exit 2 ;;
    esac
done
if [ -z "$maintainer" ]; then
    if [ -n "${DEBEMAIL:-}" ]; then
        case $DEBEMAIL in
            *"<"*) maintainer=$DEBEMAIL ;;
            *) maintainer="${DEBFULLNAME:-epd-panel packagers} <$DEBEMAIL>" ;;
        esac
    else
        maintainer="epd-panel packagers <packagers@epd-panel.invalid>"
    fi
fi
# One name and one address on one line, as a control file's field takes it.
maintainer_form='^[^<>@]+ <[^<>@[:space:]]+@[^<>@[:space:]]+>$'
if [[ $maintainer == *$'\n'* ]] || ! [[ $maintainer =~ $maintainer_form ]]; then
    echo "$prog: the maintainer must read NAME <USER@HOST>, not '$maintainer'; see $prog --help" >&2
    exit 2
fi

. "$root/scripts/common.sh"
epd_return_to_sudo_user "$build" "$dist"
mkdir -p "$build" "$dist"
build=$(cd "$build" && pwd)
dist=$(cd "$dist" && pwd)
jobs=${EPD_JOBS:-$(nproc)}

"$root/scripts/deps.sh" pi emulator cross

# The native build: the picture converter that makes the demonstration's
# pictures for every build, and the manual pages.
if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && epd_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_TESTS=OFF -DEPD_BENCHMARKS=OFF) >/dev/null
fi
cmake --build "$build" -j "$jobs" --target epdpic man_pages
epdpic=$build/tools/epdpic/epdpic
[ -d "$build/man" ] || { echo "$prog: $build made no manual pages (help2man: scripts/deps.sh pi)" >&2; exit 1; }

# configure FOLDER ARGS...: a package build, its output kept in FOLDER.log.
configure() {
    local b=$1
    shift
    cmake -S "$root" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPDPIC_EXECUTABLE="$epdpic" \
        -DEPD_TESTS=OFF -DEPD_BENCHMARKS=OFF -DEPD_FIRMWARE=OFF "$@" >"$b.log" 2>&1 ||
        { cat "$b.log" >&2; echo "$prog: configuring $b failed" >&2; exit 1; }
}

# deb BUILD-FOLDER FIELDS [COMPONENT...]: a package of a configured and built
# folder, into dist/: what `cmake --install` puts in place (only the
# components named, if any), with the fields of FIELDS (shell variables, as
# cmake/EpdPackage.cmake writes BUILD-FOLDER/epd-package.txt).
deb() {
    local b=$1 fields=$2
    shift 2
    local EPD_DEB_NAME EPD_DEB_VERSION EPD_DEB_ARCH EPD_DEB_PREFIX EPD_DEB_LIBDIR EPD_DEB_EMULATED
    local EPD_DEB_DEPENDS EPD_DEB_CONFLICTS EPD_DEB_RECOMMENDS EPD_DEB_SUGGESTS EPD_DEB_SECTION
    local EPD_DEB_SYNOPSIS EPD_DEB_DESCRIPTION
    . "$fields"
    local name=$EPD_DEB_NAME
    local stage c
    stage=$(mktemp -d "$b/deb.XXXXXX")
    local components=("$@")
    [ $# -gt 0 ] || components=("")
    for c in "${components[@]}"; do
        DESTDIR=$stage cmake --install "$b" --strip ${c:+--component "$c"} >"$stage.log" 2>&1 ||
            { cat "$stage.log" >&2; rm -rf "$stage" "$stage.log"; echo "$prog: installing $b failed" >&2; return 1; }
    done
    rm -f "$stage.log"

    # Debian's own files of the package.
    local doc=$stage/usr/share/doc/$name
    mkdir -p "$doc"
    cp "$root/scripts/debian/copyright" "$doc/copyright"
    local text
    text=$(<"$root/scripts/debian/changelog.in")
    text=${text//@PACKAGE@/"$name"}
    text=${text//@MAINTAINER@/"$maintainer"}
    head -n 1 <<<"$text" | grep -qF "($EPD_DEB_VERSION)" ||
        { echo "$prog: scripts/debian/changelog.in does not start with version $EPD_DEB_VERSION" >&2; return 1; }
    printf '%s\n' "$text" | gzip -9n >"$doc/changelog.gz"
    local overrides=$root/scripts/debian/$name.lintian-overrides
    if [ -f "$overrides" ]; then
        mkdir -p "$stage/usr/share/lintian/overrides"
        cp "$overrides" "$stage/usr/share/lintian/overrides/$name"
    fi

    # Modes as Debian has them: folders and programs 0755, everything else
    # (shared libraries included) 0644.
    find "$stage" -type d -exec chmod 0755 {} +
    find "$stage" -type f -exec chmod 0644 {} +
    find "$stage/usr/bin" -type f -exec chmod 0755 {} + 2>/dev/null || true

    # The control files: symbols for every shared library in the public
    # library folder, shlibs for those with a versioned soname (not
    # libwiringPi.so, unversioned as wiringPi names itself), and the ldconfig
    # trigger where there is any.
    local ctl=$stage/DEBIAN
    mkdir "$ctl"
    local libdir=$stage$EPD_DEB_PREFIX/$EPD_DEB_LIBDIR lib soname trigger=0
    for lib in "$libdir"/*.so*; do
        [ -f "$lib" ] && [ ! -L "$lib" ] || continue
        trigger=1
        soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ -n "$soname" ] || { echo "$prog: $lib has no soname" >&2; return 1; }
        case $soname in
            *.so.*) echo "${soname%%.so.*} ${soname##*.so.} $name (>= $EPD_DEB_VERSION)" >>"$ctl/shlibs" ;;
        esac
        {
            echo "$soname $name #MINVER#"
            echo "* Build-Depends-Package: $name"
            readelf --dyn-syms -W "$lib" |
                awk -v v="$EPD_DEB_VERSION" '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" { print " " $8 "@Base " v }' |
                sort -u
        } >>"$ctl/symbols"
    done
    [ "$trigger" = 1 ] && echo "activate-noawait ldconfig" >"$ctl/triggers"
    # Maintainer scripts of the package, where it has any (the Python
    # module's byte-compiling and its removal).
    local script
    for script in preinst postinst prerm postrm; do
        if [ -f "$root/scripts/debian/$name.$script" ]; then
            cp "$root/scripts/debian/$name.$script" "$ctl/$script"
        fi
    done

    local size
    size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
    {
        echo "Package: $name"
        echo "Version: $EPD_DEB_VERSION"
        echo "Architecture: $EPD_DEB_ARCH"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $size"
        echo "Depends: $EPD_DEB_DEPENDS"
        [ -z "$EPD_DEB_RECOMMENDS" ] || echo "Recommends: $EPD_DEB_RECOMMENDS"
        [ -z "$EPD_DEB_SUGGESTS" ] || echo "Suggests: $EPD_DEB_SUGGESTS"
        [ -z "$EPD_DEB_CONFLICTS" ] || echo "Conflicts: $EPD_DEB_CONFLICTS"
        echo "Section: $EPD_DEB_SECTION"
        echo "Priority: optional"
        echo "Description: $EPD_DEB_SYNOPSIS"
        printf '%s\n' "$EPD_DEB_DESCRIPTION"
    } >"$ctl/control"
    (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort |
        xargs -d '\n' md5sum) >"$ctl/md5sums"
    chmod 0644 "$ctl"/*
    for script in preinst postinst prerm postrm; do
        if [ -f "$ctl/$script" ]; then chmod 0755 "$ctl/$script"; fi
    done

    # Built beside dist/ and moved in whole: a failed run leaves no half package.
    local file=${name}_${EPD_DEB_VERSION}_${EPD_DEB_ARCH}.deb
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$dist/.$file.tmp" >/dev/null ||
        { rm -rf "$stage" "$dist/.$file.tmp"; echo "$prog: dpkg-deb failed for $file" >&2; return 1; }
    mv "$dist/.$file.tmp" "$dist/$file"
    rm -rf "$stage"
    echo "$prog: $dist/$file"
}
# More packages of one build are more deb calls, each with its fields and its
# install components: python3-epd-panel is `deb "$b" "$b/epd-package-python.txt"
# python` beside the package of the other components.

native() {
    local b=$build/package-amd64 triple
    triple=$(gcc -print-multiarch)
    configure "$b" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$triple" -DEPD_STAND_INS_AS_SYSTEM=OFF
    grep -q '^lgpio: emulated' "$b/epd-libraries.txt" ||
        { echo "$prog: the amd64 package is the emulator's, but this build found a real lgpio: $(cat "$b/epd-libraries.txt")" >&2; exit 1; }
    cmake --build "$b" -j "$jobs"
    deb "$b" "$b/epd-package.txt"
}

# The Python module's package, one for every architecture (Architecture:
# all): from the native package build when this run made one, else from a
# native configuration of its own (the component is the module's files:
# nothing to build).
python_package() {
    local b=$build/package-amd64
    if [[ ",$archs," != *,amd64,* ]]; then
        b=$build/package-python
        mkdir -p "$b"
        configure "$b" -DCMAKE_INSTALL_PREFIX=/usr
    fi
    [ -f "$b/epd-package-python.txt" ] ||
        { echo "$prog: the build left out the Python module: $(grep -h 'epd_panel_python' "$b.log" || echo "see $b.log")" >&2; exit 1; }
    deb "$b" "$b/epd-package-python.txt" python
}

cross() {  # arch triple
    local arch=$1 triple=$2 b=$build/package-$1
    command -v "$triple-g++" >/dev/null || { echo "$prog: $triple-g++ missing (scripts/deps.sh cross)" >&2; exit 1; }
    [ -e "/usr/lib/$triple/libpng.so" ] || { echo "$prog: libpng-dev:$arch missing (scripts/deps.sh cross)" >&2; exit 1; }
    local toolchain=-DCMAKE_TOOLCHAIN_FILE=$root/cmake/$triple.cmake
    mkdir -p "$b"
    # No host pkg-config file may stand in for a library of the target.
    export PKG_CONFIG_LIBDIR=$b/sysroot/usr/local/lib/pkgconfig

    # 1. The stand-ins for this architecture, installed as a system would have them.
    configure "$b/stand-ins" "$toolchain" -DCMAKE_INSTALL_PREFIX=/usr/local
    cmake --build "$b/stand-ins" -j "$jobs" --target lgpio wiringPi
    rm -rf "$b/sysroot"
    DESTDIR=$b/sysroot cmake --install "$b/stand-ins" --component emulator >/dev/null
    rm -rf "$b/sysroot/usr/local/bin" "$b/sysroot/usr/local/share"   # only the libraries and headers

    # 2. The Raspberry Pi side against them, and its package.
    configure "$b/pi" "$toolchain" -DEPD_PI_ONLY=ON -DEPD_CROSS_ROOTS="$b/sysroot" -DEPD_STAND_INS_AS_SYSTEM=ON \
        -DEPD_HOST_MAN_DIR="$build/man" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$triple"
    grep -q '^lgpio: system library' "$b/pi/epd-libraries.txt" ||
        { echo "$prog: the $arch build did not take the staged lgpio: $(cat "$b/pi/epd-libraries.txt")" >&2; exit 1; }
    cmake --build "$b/pi" -j "$jobs"
    deb "$b/pi" "$b/pi/epd-package.txt"
    unset PKG_CONFIG_LIBDIR
}

for a in ${archs//,/ }; do
    case $a in
        amd64) native ;;
        arm64) cross arm64 aarch64-linux-gnu ;;
        armhf) cross armhf arm-linux-gnueabihf ;;
    esac
done
python_package
