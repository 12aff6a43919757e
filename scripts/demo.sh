#!/usr/bin/env bash
# The main job: builds epd_demo and runs it on the panel emulator, which
# writes a PNG of every screen the panel shows and its protocol log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target epd_demo epd_contact_sheet
out=${EPD_SIM_OUT:-$PWD/out/demo}
rm -rf "$out"
mkdir -p "$out"
EPD_SIM_OUT="$out" build/release/demo/epd_demo
