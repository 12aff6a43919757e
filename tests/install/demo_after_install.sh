#!/usr/bin/env bash
# The main job after `cmake --install` put the emulated lgpio where builds
# look for lgpio: the build and the scripts must still know it for the
# emulator (not a Raspberry Pi), run epd_demo on the emulated panel and make
# the page. The install goes into a prefix that CMAKE_PREFIX_PATH names, which
# CMake and scripts/deps.sh search as they search /usr/local; scripts/demo.sh
# builds into a folder of its own.
# usage: demo_after_install.sh SOURCE BUILD WORK
set -uo pipefail
src=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

prefix=$work/prefix
# By component, as the other install test does: the build folder's
# install_manifest.txt (a user's own install) stays as it was.
for c in dev runtime tools emulator; do
    cmake --install "$build" --prefix "$prefix" --component "$c" >"$work/install-$c.log" 2>&1 ||
        { cat "$work/install-$c.log"; echo "FAIL: cmake --install --component $c"; exit 1; }
done
[ -e "$prefix/lib/liblgpio.so" ] && [ -e "$prefix/include/lgpio.h" ] || { echo "FAIL: the stand-in was not installed"; exit 1; }

export CMAKE_PREFIX_PATH=$prefix
said=$("$src/scripts/deps.sh" --lgpio)
[ "$said" = stand-in ] || fail "deps.sh --lgpio says '$said' of the installed stand-in, not 'stand-in'"

EPD_SIM_OUT=$work/out EPD_JOBS=${EPD_JOBS:-4} "$src/scripts/demo.sh" --build "$work/build" >"$work/demo.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "scripts/demo.sh exited $rc: $(tail -5 "$work/demo.log")"
grep -q '^running epd_demo on the emulated panel' "$work/demo.log" || fail "demo.sh did not run on the emulated panel"
grep -q 'on the panel (' "$work/demo.log" && fail "demo.sh took the installed stand-in for a Raspberry Pi's lgpio"
grep -q "^lgpio: *emulated .*$prefix/lib/liblgpio.so is an installed copy of it" "$work/demo.log" ||
    fail "demo.sh did not say that the installed lgpio is the emulated one: $(grep '^lgpio' "$work/demo.log")"
grep -q '^Built: ' "$work/demo.log" || fail "demo.sh did not show the configure summary"
grep -q 'EPD_PI_ONLY=ON\|^Not built: .*EPD_PI_ONLY' "$work/demo.log" && fail "demo.sh built the Pi side only"
for f in index.html contact-sheet.png timeline.txt 01-full.png; do
    [ -s "$work/out/$f" ] || fail "no $f in the run's output"
done
# The programs of the README's later sections are built too.
for p in tools/show/epd_show tools/epdpic/epdpic tools/run_report/epd_run_report sim/mcu_host/epd_firmware_host; do
    [ -x "$work/build/$p" ] || fail "demo.sh did not build $p"
done
# The build runs on its own emulated lgpio, not the installed copy.
ldd "$work/build/demo/epd_demo" | grep -q "$prefix" && fail "epd_demo loads a library of the installed copy"

if [ "$fails" -eq 0 ]; then
    echo "after an install the main job still runs on the emulator and makes the page"
    exit 0
fi
echo "$fails check(s) failed"
exit 1
