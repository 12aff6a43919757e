#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh and checks each:
# lintian (no error or warning but the overridden ones, each override with
# its reason on the line above), its fields, its files (owned by root, a
# manual page for every program, Debian's copyright and changelog, the
# shared library with its shlibs, symbols and ldconfig trigger), the ELF
# architecture of every program and library inside, that every library a
# program needs comes with the package or from a declared dependency; then
# runs what is inside: epd_demo and epdpic of the arm64 and armhf packages
# under qemu-user against the cross-built stand-ins (the panel must take the
# very bytes the native epd_demo gives it), and programs of one's own built
# against each package's dev files, over the archives and over the shared
# library; and the Python module's package: its fields, files and
# maintainer scripts, and the module imported from it and used.
# usage: check_packages.sh SOURCE BUILD VERSION WORK
set -uo pipefail
src=$1 build=$2 version=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# The maintainer is its default, none of the settings that choose another.
env -u EPD_DEB_MAINTAINER -u DEBEMAIL -u DEBFULLNAME EPD_JOBS="${EPD_JOBS:-4}" "$src/scripts/package.sh" --build "$build" --dist "$work/dist" >"$work/package.log" 2>&1 ||
    { tail -30 "$work/package.log"; echo "FAIL: scripts/package.sh"; exit 1; }

# The native reference: epd_demo of this build on the emulated panel.
EPD_SIM_OUT=$work/host EPD_SIM_VERBOSE=0 "$build/demo/epd_demo" >/dev/null 2>&1 ||
    { echo "FAIL: the native epd_demo"; exit 1; }
epdpic=$build/tools/epdpic/epdpic
"$epdpic" encode --name s --mode frame --polarity ink -o "$work/host-01.cpp" "$work/host/01-full.png"

# Shared library a program may need -> the Debian package that brings it.
provider() {
    case $1 in
        liblgpio.so.1) echo liblgpio1 ;;
        libpng16.so.16) echo libpng16-16 ;;
        libjpeg.so.62) echo libjpeg62-turbo ;;
        libwebp.so.7) echo libwebp7 ;;
        libwebpdemux.so.2) echo libwebpdemux2 ;;
        libexif.so.12) echo libexif12 ;;
        libz.so.1) echo zlib1g ;;
        libstdc++.so.6) echo libstdc++6 ;;
        libgcc_s.so.1) echo libgcc-s1 ;;
        libc.so.6 | libm.so.6 | ld-linux*) echo libc6 ;;
        *) echo "?" ;;
    esac
}

#     arch  deb name            ELF machine        triple               qemu
table="amd64 epd-panel-emulator X86-64             x86_64-linux-gnu     -
arm64 epd-panel          AArch64            aarch64-linux-gnu    qemu-aarch64
armhf epd-panel          ARM                arm-linux-gnueabihf  qemu-arm"

while read -r arch name machine triple qemu; do
    deb=$work/dist/${name}_${version}_${arch}.deb
    echo "== $(basename "$deb")"
    [ -f "$deb" ] || { fail "$deb was not made"; continue; }
    x=$work/x-$arch
    dpkg-deb -x "$deb" "$x" || { fail "$deb does not unpack"; continue; }

    # lintian: nothing but what the package's overrides justify.
    lintian --fail-on error,warning "$deb" >"$x.lintian" 2>&1 ||
        fail "$arch: lintian: $(grep -E '^[EW]:' "$x.lintian" | tr '\n' ';' | head -c 2000)"
    ov=$x/usr/share/lintian/overrides/$name
    if [ -f "$ov" ]; then
        # Every override has its one-line reason just above it.
        awk -v f="$arch" 'prev !~ /^# ./ && $0 !~ /^#/ && NF { print f ": an override without its reason: " $0 } { prev = $0 }' \
            "$ov" | while read -r line; do echo "FAIL: $line"; done | grep . && fails=$((fails + 1))
    fi
    bad=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $6 }')
    [ -z "$bad" ] || fail "$arch: files not owned by root:root: $bad"

    # Fields.
    [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$arch: Package $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$arch: Version $(dpkg-deb -f "$deb" Version)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$arch: Architecture $(dpkg-deb -f "$deb" Architecture)"
    depends=$(dpkg-deb -f "$deb" Depends)
    libdir=usr/lib/$triple
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "epd-panel packagers <packagers@epd-panel.invalid>" ] ||
        fail "$arch: Maintainer $(dpkg-deb -f "$deb" Maintainer), not the default"
    if [ "$arch" = amd64 ]; then
        case ", $depends," in *" liblgpio1"[\ ,]*) fail "$arch: the emulator package depends on liblgpio1" ;; esac
        dpkg-deb -f "$deb" Conflicts | grep -qw liblgpio1 || fail "$arch: does not conflict with the real liblgpio1"
    else
        case ", $depends," in *" liblgpio1,"*) ;; *) fail "$arch: does not depend on liblgpio1: $depends" ;; esac
    fi

    # Files: what each package must hold, and what a Raspberry Pi package must not.
    want="usr/bin/epd_demo usr/bin/epdpic
          usr/include/epd-panel/epd_panel.h usr/include/epd-panel/epd_ops.h usr/include/epd-panel/epd_ops_pi.h
          usr/include/epd-panel/pi_gpio.h usr/include/epd-panel/epd_gui.h usr/include/epd-panel/fonts.h
          $libdir/libepd_panel_lgpio.a $libdir/libpi_gpio.a $libdir/libepd_panel.a $libdir/libepd_gui.a
          $libdir/cmake/EpdPanel/EpdPanelConfig.cmake $libdir/cmake/EpdPanel/EpdPanelConfigVersion.cmake
          $libdir/pkgconfig/epd-panel-lgpio.pc $libdir/pkgconfig/epd-panel-wiringpi.pc $libdir/pkgconfig/epd-gui.pc
          $libdir/libepd-panel.so.$version $libdir/libepd-panel.so.${version%%.*} $libdir/libepd-panel.so
          $libdir/pkgconfig/epd-panel.pc usr/share/doc/$name/copyright usr/share/doc/$name/changelog.gz"
    [ -e "$work/x-amd64/usr/bin/epd_show" ] && want="$want usr/bin/epd_show"
    [ "$arch" = amd64 ] && want="$want $libdir/liblgpio.so.1 $libdir/liblgpio.so $libdir/libwiringPi.so
          $libdir/epd-panel/libepdsim.so usr/bin/epd_run_report usr/include/lgpio.h usr/include/wiringPi.h usr/include/wiringPiSPI.h"
    for f in $want; do
        [ -e "$x/$f" ] || fail "$arch: $f missing"
    done
    for f in "$x"/usr/bin/*; do
        [ -e "$x/usr/share/man/man1/$(basename "$f").1.gz" ] || fail "$arch: no manual page for $(basename "$f")"
    done
    zcat "$x/usr/share/doc/$name/changelog.gz" | head -n 1 | grep -qx "$name ($version) unstable; urgency=medium" ||
        fail "$arch: the changelog does not start with $name ($version)"
    grep -q '^License: public-domain' "$x/usr/share/doc/$name/copyright" &&
        grep -qF 'Public domain font.  Share and enjoy.' "$x/usr/share/doc/$name/copyright" ||
        fail "$arch: the copyright file does not name the fonts' licence"

    # The shared libraries' control files: an shlibs line for the versioned
    # sonames, symbols that are exactly what each library exports, and the
    # ldconfig trigger.
    ctl=$work/ctl-$arch
    mkdir -p "$ctl" && dpkg-deb -e "$deb" "$ctl"
    grep -qx 'activate-noawait ldconfig' "$ctl/triggers" 2>/dev/null || fail "$arch: no ldconfig trigger"
    grep -qx "libepd-panel ${version%%.*} $name (>= $version)" "$ctl/shlibs" 2>/dev/null ||
        fail "$arch: shlibs lacks libepd-panel: $(cat "$ctl/shlibs" 2>/dev/null)"
    for lib in "$x/$libdir"/*.so*; do
        [ -f "$lib" ] && [ ! -L "$lib" ] || continue
        soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        exported=$(readelf --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" { print $8 }' | sort -u)
        listed=$(awk -v so="$soname" '/^[^ *#]/ { on = ($1 == so) } on && /^ / { sub(/@Base$/, "", $1); print $1 }' "$ctl/symbols" | sort -u)
        [ -n "$exported" ] && [ "$exported" = "$listed" ] || fail "$arch: the symbols file does not list exactly what $soname exports"
    done
    files=$(cd "$x" && find . -type f -o -type l | sed 's|^\./||' | sort)
    grep -q '^usr/local/' <<<"$files" && fail "$arch: files under /usr/local"
    grep -q '_sim\.h$' <<<"$files" && fail "$arch: the emulators' test headers are inside"
    if [ "$arch" != amd64 ]; then
        bad=$(grep -E 'liblgpio|libwiringPi|libepdsim|/lgpio\.h$|/wiringPi|epd_run_report' <<<"$files")
        [ -z "$bad" ] || fail "$arch: emulator files in a Raspberry Pi package: $bad"
    fi

    # Every program and library: its ELF machine, and the libraries it needs.
    inside=$(cd "$x" && find . -type f -name '*.so*' -exec basename {} \; ; cd "$x" && find . -type l -name '*.so*' -exec basename {} \;)
    while read -r f; do
        [ -n "$f" ] || continue
        case $f in *.a) ;; *) head -c 4 "$x/$f" | grep -q 'ELF' || continue ;; esac
        machines=$(readelf -h "$x/$f" 2>/dev/null | sed -n 's/^ *Machine: *//p' | sort -u)
        [ -n "$machines" ] || { fail "$arch: $f: readelf cannot read it"; continue; }
        case $machine in
            X86-64) expect="Advanced Micro Devices X86-64" ;;
            AArch64) expect="AArch64" ;;
            ARM) expect="ARM" ;;
        esac
        [ "$machines" = "$expect" ] || fail "$arch: $f is built for $machines"
        # armhf: floating-point arguments in VFP registers. A linked file says
        # so in its ELF flags; an archive's objects in their build attributes.
        if [ "$arch" = armhf ]; then
            case $f in
                *.a) readelf -A "$x/$f" | grep 'Tag_ABI_VFP_args' | grep -vq 'VFP registers' &&
                         fail "$arch: $f has objects of another floating-point ABI" ;;
                *) readelf -h "$x/$f" | grep -q 'Flags:.*hard-float' || fail "$arch: $f is not hard-float" ;;
            esac
        fi
        case $f in *.a) continue ;; esac
        for need in $(readelf -d "$x/$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            grep -qx "$need" <<<"$inside" && continue
            pkg=$(provider "$need")
            case ", $depends," in *", $pkg "* | *", $pkg,"* | *" $pkg,"* | *" $pkg ("*) ;;
                *) fail "$arch: $f needs $need, which no declared dependency brings ($depends)" ;; esac
        done
    done <<<"$files"

    # A program of one's own against the package's dev files, the README's
    # line with the package unpacked as a system root.
    pc="env PKG_CONFIG_SYSROOT_DIR=$x PKG_CONFIG_LIBDIR=$x/$libdir/pkgconfig pkg-config"
    if [ "$arch" = amd64 ]; then
        cxx=g++ cc=gcc run=() libs=$x/$libdir
    else
        cxx=$triple-g++ cc=$triple-gcc run=("$qemu" -L "/usr/$triple") libs=$build/package-$arch/sysroot/usr/local/lib
    fi
    # shellcheck disable=SC2046
    $cxx -std=c++17 -Wall -Wextra -Werror -I"$x/usr/include" "$src/examples/installed/card_lgpio.cpp" \
        $($pc --cflags --libs epd-panel-lgpio) -L"$libs" -Wl,-rpath-link,"$libs" -Wl,-rpath-link,"$libs/epd-panel" -o "$work/card-$arch" 2>"$work/card-$arch.log" ||
        { fail "$arch: card_lgpio does not build against the package: $(head -3 "$work/card-$arch.log")"; }
    if [ -x "$work/card-$arch" ]; then
        EPD_SIM_OUT=$work/card-$arch.out EPD_SIM_VERBOSE=0 LD_LIBRARY_PATH=$libs "${run[@]}" "$work/card-$arch" \
            >/dev/null 2>&1 || fail "$arch: card_lgpio built against the package does not run"
        "$epdpic" encode --name s --mode frame --polarity ink -o "$work/card-$arch.cpp" "$work/card-$arch.out/01-full.png" &&
            if [ -f "$work/card-amd64.cpp" ]; then
                cmp -s "$work/card-amd64.cpp" "$work/card-$arch.cpp" || fail "$arch: card_lgpio shows another picture"
            fi
    fi

    # The same over the shared library, in C: a paint page shown after
    # EPD_Init with the canvas unmirrored.
    # shellcheck disable=SC2046
    $cc -std=c99 -Wall -Wextra -Werror "$src/examples/installed/page_shared.c" \
        $($pc --cflags --libs epd-panel) -L"$libs" -Wl,-rpath-link,"$libs" -Wl,-rpath-link,"$libs/epd-panel" -o "$work/page-$arch" 2>"$work/page-$arch.log" ||
        { fail "$arch: page_shared does not build against the package: $(head -3 "$work/page-$arch.log")"; }
    if [ -x "$work/page-$arch" ]; then
        readelf -d "$work/page-$arch" | grep -qF "[libepd-panel.so.${version%%.*}]" ||
            fail "$arch: page_shared does not load libepd-panel.so.${version%%.*}"
        EPD_SIM_OUT=$work/page-$arch.out EPD_SIM_VERBOSE=0 LD_LIBRARY_PATH=$x/$libdir:$libs "${run[@]}" "$work/page-$arch" \
            >/dev/null 2>&1 || fail "$arch: page_shared built against the package does not run"
        "$epdpic" encode --name s --mode frame --polarity ink -o "$work/page-$arch.cpp" "$work/page-$arch.out/01-full.png" &&
            if [ -f "$work/page-amd64.cpp" ]; then
                cmp -s "$work/page-amd64.cpp" "$work/page-$arch.cpp" || fail "$arch: page_shared shows another picture"
            fi
    fi

    [ "$qemu" = - ] && continue
    # The packaged programs under qemu-user, against the cross-built stand-ins.
    out=$work/run-$arch
    EPD_SIM_OUT=$out EPD_SIM_VERBOSE=0 "$qemu" -L "/usr/$triple" -E LD_LIBRARY_PATH="$libs" \
        "$x/usr/bin/epd_demo" >/dev/null 2>"$out.err" || fail "$arch: epd_demo exited $?: $(tail -2 "$out.err")"
    cmp -s "$work/host/wire.bin" "$out/wire.bin" || fail "$arch: the panel took other bytes from epd_demo than from the native one"
    [ "$(ls "$out" | grep -c '\.png$')" = "$(ls "$work/host" | grep -c '\.png$')" ] || fail "$arch: another number of screens"
    "$qemu" -L "/usr/$triple" "$x/usr/bin/epdpic" encode --name s --mode frame --polarity ink \
        -o "$work/$arch-01.cpp" "$work/host/01-full.png" || fail "$arch: epdpic does not run"
    cmp -s "$work/host-01.cpp" "$work/$arch-01.cpp" || fail "$arch: epdpic converts the picture otherwise"
done <<<"$table"

# The Python module: one architecture-independent package for all three,
# unpacked beside the emulator's package into a scratch root and used from
# there, the library found by its soname.
pydeb=$work/dist/python3-epd-panel_${version}_all.deb
echo "== $(basename "$pydeb")"
if [ ! -f "$pydeb" ]; then
    fail "$pydeb was not made"
else
    x=$work/x-python
    dpkg-deb -x "$pydeb" "$x" || fail "$pydeb does not unpack"
    lintian --fail-on error,warning "$pydeb" >"$x.lintian" 2>&1 ||
        fail "python: lintian: $(grep -E '^[EW]:' "$x.lintian" | tr '\n' ';' | head -c 2000)"
    bad=$(dpkg-deb -c "$pydeb" | awk '$2 != "root/root" { print $6 }')
    [ -z "$bad" ] || fail "python: files not owned by root:root: $bad"
    [ "$(dpkg-deb -f "$pydeb" Package)" = python3-epd-panel ] || fail "python: Package $(dpkg-deb -f "$pydeb" Package)"
    [ "$(dpkg-deb -f "$pydeb" Version)" = "$version" ] || fail "python: Version $(dpkg-deb -f "$pydeb" Version)"
    [ "$(dpkg-deb -f "$pydeb" Architecture)" = all ] || fail "python: Architecture $(dpkg-deb -f "$pydeb" Architecture)"
    [ "$(dpkg-deb -f "$pydeb" Section)" = python ] || fail "python: Section $(dpkg-deb -f "$pydeb" Section)"
    depends=$(dpkg-deb -f "$pydeb" Depends)
    for want in "python3:any (>= 3.9~)" python3-pil python3-numpy \
                "epd-panel (>= $version) | epd-panel-emulator (>= $version)"; do
        case ", $depends," in *", $want,"*) ;; *) fail "python: Depends lacks $want: $depends" ;; esac
    done
    site=usr/lib/python3/dist-packages/epd_panel
    for f in $site/__init__.py $site/_library.py $site/_picture.py $site/py.typed $site/_installed.py \
             usr/share/doc/python3-epd-panel/copyright usr/share/doc/python3-epd-panel/changelog.gz \
             usr/share/doc/python3-epd-panel/examples/dashboard.py; do
        [ -f "$x/$f" ] || fail "python: $f missing"
    done
    grep -qx 'LIBRARY = None' "$x/$site/_installed.py" || fail "python: the package names a library path: $(cat "$x/$site/_installed.py")"
    elf=$(cd "$x" && find . -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF && echo "$1"' _ {} \;)
    [ -z "$elf" ] || fail "python: compiled files in an architecture-independent package: $elf"
    [ -z "$(find "$x" -name __pycache__)" ] || fail "python: byte-compiled files inside (postinst makes them)"
    ctl=$work/ctl-python
    mkdir -p "$ctl" && dpkg-deb -e "$pydeb" "$ctl"
    [ -x "$ctl/postinst" ] && grep -q py3compile "$ctl/postinst" || fail "python: postinst does not byte-compile the module"
    [ -x "$ctl/prerm" ] && grep -q py3clean "$ctl/prerm" || fail "python: prerm does not remove the byte-compiled files"
    # Imported and used from the scratch root: the emulator's package with it.
    root=$work/python-root
    dpkg-deb -x "$work/dist/epd-panel-emulator_${version}_amd64.deb" "$root" && dpkg-deb -x "$pydeb" "$root" ||
        fail "python: the packages do not unpack into one root"
    out=$work/python-run
    printed=$(cd "$work" && env -u EPD_PANEL_LIBRARY PYTHONPATH="$root/usr/lib/python3/dist-packages" \
        LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu" EPD_SIM_OUT="$out" EPD_SIM_VERBOSE=0 /usr/bin/python3 -c '
import epd_panel
from PIL import Image
with epd_panel.Panel() as p:
    p.show(Image.new("L", (800, 480), 0))
print(epd_panel.__file__)' 2>"$out.err") || fail "python: the module from the package does not run: $(tail -3 "$out.err")"
    [ "$(tail -n 1 <<<"$printed")" = "$root/$site/__init__.py" ] || fail "python: imported from elsewhere: $printed"
    [ -f "$out/01-full.png" ] || fail "python: no screen from the packaged module"
fi

if [ "$fails" -eq 0 ]; then
    echo "the four packages are complete, their programs run"
    exit 0
fi
echo "$fails check(s) failed"
exit 1
