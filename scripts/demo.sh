#!/usr/bin/env bash
# The main job: installs what it needs, builds every program and runs
# epd_demo. With a real lgpio installed (a Raspberry Pi) it drives the panel
# itself and, as the demonstration does, idles after its sequence until it is
# stopped (Ctrl-C); only the Pi side is installed and built. Elsewhere it
# runs on the panel emulator, which writes a PNG of every screen the panel
# shows, the protocol log and its event stream; then makes the run's page
# (index.html), a timeline and a contact sheet of all screens.
#   scripts/demo.sh [--build DIR]   build folder (default build/release)
# The emulator's output goes to $EPD_SIM_OUT (default out/demo).
# Exit status: 0 done, 1 a step failed, 2 bad arguments.
set -euo pipefail
prog=demo.sh
cd "$(dirname "$0")/.."
build=build/release
while [ $# -gt 0 ]; do
    case $1 in
        --help | -h) echo "usage: scripts/demo.sh [--build DIR]"; sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --build)
            [ $# -ge 2 ] || { echo "$prog: --build needs a folder; see $prog --help" >&2; exit 2; }
            build=$2
            shift 2 ;;
        *) echo "$prog: unknown argument '$1'; see $prog --help" >&2; exit 2 ;;
    esac
done
. scripts/common.sh
out=${EPD_SIM_OUT:-$PWD/out/demo}
epd_return_to_sudo_user "$build" out
jobs=${EPD_JOBS:-$(nproc)}
scripts/deps.sh main

# Only a real lgpio makes this a Raspberry Pi; this project's emulated lgpio,
# installed by cmake --install or the emulator package, does not
# (scripts/deps.sh --lgpio and cmake/EpdLgpio.cmake tell it by what it is).
if [ "$(scripts/deps.sh --lgpio)" = real ]; then pi_only=ON; else pi_only=OFF; fi
epd_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_PI_ONLY=$pi_only \
    -DEPD_STAND_INS_AS_SYSTEM=OFF -DEPD_TESTS=OFF -DEPD_BENCHMARKS=OFF
sed 's/^wiringPi: /wiringPi: /; s/^lgpio: /lgpio:    /' "$build/epd-libraries.txt"
cmake --build "$build" -j "$jobs"
epd_give_back
if grep -q '^lgpio: system library' "$build/epd-libraries.txt"; then
    echo "running epd_demo on the panel (after its sequence it idles until stopped: Ctrl-C)"
    "$build/demo/epd_demo"
    exit $?
fi
rm -rf "$out"
mkdir -p "$out"
echo "running epd_demo on the emulated panel (screens go to $out)"
EPD_SIM_OUT="$out" "$build/demo/epd_demo"
"$build/tools/run_report/epd_run_report" "$out"
echo "page:     $out/index.html (open it in a browser: every screen, the timeline, the protocol)"
echo "screens:  $out/NN-<refresh>.png"
echo "log:      $out/protocol.log (events: $out/events.jsonl)"
echo "timeline: $out/timeline.txt"
echo "sheet:    $out/contact-sheet.png"
echo "programs: $(epd_programs "$build")"
if [ -x "$build/python/epd-python" ]; then
    echo "python:   $build/python/epd-python examples/python/dashboard.py (also clock.py, photo_frame.py)"
fi
