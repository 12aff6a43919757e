#!/usr/bin/env bash
# Every test: installs what is missing (every list in scripts/packages/),
# builds everything (host, emulator, firmware when its toolchain is there),
# runs all tests in build/release, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer in build/sanitize.
#   scripts/test.sh          (EPD_JOBS: parallel jobs, default all processors)
# Exit status: 0 every test passed, 1 a build or a test failed, 2 bad arguments.
set -euo pipefail
prog=test.sh
cd "$(dirname "$0")/.."
case ${1:-} in
    "") ;;
    --help | -h) echo "usage: scripts/test.sh"; sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "$prog: unknown argument '$1'; see $prog --help" >&2; exit 2 ;;
esac
. scripts/common.sh
epd_return_to_sudo_user build
scripts/deps.sh
jobs=${EPD_JOBS:-$(nproc)}

epd_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_PI_ONLY=OFF \
    -DEPD_STAND_INS_AS_SYSTEM=OFF -DEPD_TESTS=ON -DEPD_BENCHMARKS=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

epd_configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DEPD_SANITIZE=ON -DEPD_PI_ONLY=OFF \
    -DEPD_STAND_INS_AS_SYSTEM=OFF -DEPD_TESTS=ON -DEPD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
