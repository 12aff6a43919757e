#!/usr/bin/env bash
# The main job: builds epd_demo and runs it on the panel emulator, which
# writes a PNG of every screen the panel shows, the protocol log and its
# event stream; then makes the run's page (index.html), a timeline and a
# contact sheet of all screens.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
