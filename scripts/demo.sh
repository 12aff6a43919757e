#!/usr/bin/env bash
# The main job: builds epd_demo and runs it. With a real lgpio installed (a
# Raspberry Pi) it drives the panel itself and, as the demonstration does,
# idles after its sequence until it is stopped (Ctrl-C); only the Pi side is
# installed and built. Elsewhere it runs on the panel emulator, which writes
# a PNG of every screen the panel shows, the protocol log and its event
# stream; then makes the run's page (index.html), a timeline and a contact
# sheet of all screens.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
epd_return_to_sudo_user build out
scripts/deps.sh main
if [ "$(scripts/deps.sh --lgpio)" = real ]; then pi_only=ON; else pi_only=OFF; fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_PI_ONLY=$pi_only >/dev/null
sed 's/^wiringPi: /wiringPi: /; s/^lgpio: /lgpio:    /' build/release/epd-libraries.txt
if grep -q '^lgpio: system library' build/release/epd-libraries.txt; then
    cmake --build build/release -j "$(nproc)" --target epd_demo
    epd_give_back
    echo "running epd_demo on the panel (after its sequence it idles until stopped: Ctrl-C)"
    build/release/demo/epd_demo
    exit $?
fi
cmake --build build/release -j "$(nproc)" --target epd_demo epd_run_report
out=${EPD_SIM_OUT:-$PWD/out/demo}
rm -rf "$out"
mkdir -p "$out"
echo "running epd_demo on the emulated panel (screens go to $out)"
EPD_SIM_OUT="$out" build/release/demo/epd_demo
build/release/tools/run_report/epd_run_report "$out"
echo "page:     $out/index.html (open it in a browser: every screen, the timeline, the protocol)"
echo "screens:  $out/NN-<refresh>.png"
echo "log:      $out/protocol.log (events: $out/events.jsonl)"
echo "timeline: $out/timeline.txt"
echo "sheet:    $out/contact-sheet.png"
