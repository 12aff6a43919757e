#!/usr/bin/env bash
# Runs epd_demo natively and its aarch64 build under qemu-user on the
# emulated panel; the console, the exit status and every byte the panel took
# (with its DC level) must be the same.
set -euo pipefail
host_demo=$1 arm_demo=$2 qemu=$3 work=$4
rm -rf "$work"
mkdir -p "$work/host" "$work/arm"
file "$arm_demo" | grep -q 'ARM aarch64' || { echo "not an aarch64 program: $arm_demo"; exit 1; }

set +e
EPD_SIM_OUT="$work/host" EPD_SIM_VERBOSE=1 "$host_demo" >"$work/host.out" 2>"$work/host.err"
host_status=$?
EPD_SIM_OUT="$work/arm" EPD_SIM_VERBOSE=1 "$qemu" -L /usr/aarch64-linux-gnu "$arm_demo" \
  >"$work/arm.out" 2>"$work/arm.err"
arm_status=$?
set -e

fail=0
[ "$host_status" -eq 0 ] || { echo "host run exited $host_status"; cat "$work/host.err"; fail=1; }
[ "$arm_status" -eq "$host_status" ] || { echo "aarch64 run exited $arm_status"; cat "$work/arm.err"; fail=1; }
cmp -s "$work/host.out" "$work/arm.out" || { echo "console differs:"; diff "$work/host.out" "$work/arm.out" | head; fail=1; }
cmp "$work/host/wire.bin" "$work/arm/wire.bin" || { echo "the panel received different bytes"; fail=1; }
[ -s "$work/host/wire.bin" ] || { echo "no bytes reached the panel"; fail=1; }
[ $fail -eq 0 ] && echo "aarch64 epd_demo: same console, same $(($(stat -c %s "$work/host/wire.bin") / 2)) panel bytes"
exit $fail
