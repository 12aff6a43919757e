#!/bin/sh
# gdb-multiarch debugs the firmware image on the emulated board: it stops at
# a panel operation, reads the registers and a RAM variable, steps, and runs
# on to the end of the demonstration, whose screens the panel then shows.
#   gdb_firmware.sh EPD_BOARD GDB FIRMWARE.elf OUT_DIR
# Every wait is bounded; the board is stopped if anything hangs.
set -u
board=$1 gdb=$2 elf=$3 out=$4
rm -rf "$out" && mkdir -p "$out" || exit 1
. "$(dirname "$0")/gdb_board.sh"
start_board 600

timeout 600 "$gdb" -nx -batch \
    -ex "set pagination off" \
    -ex "target remote 127.0.0.1:$port" \
    -ex "break EPD_Init" \
    -ex "continue" \
    -ex "info registers" \
    -ex "print uwTick" \
    -ex "print/x SystemCoreClock" \
    -ex "stepi" \
    -ex "delete" \
    -ex "continue" \
    "$elf" > "$out/gdb.txt" 2>&1 || fail "gdb-multiarch failed"
wait $pid
status=$?
trap - EXIT

grep -q "^Breakpoint 1, .*EPD_Init" "$out/gdb.txt" || fail "no stop at the breakpoint on EPD_Init"
grep -Eq "^pc +0x[0-9a-f]+ +0x[0-9a-f]+ <EPD_Init" "$out/gdb.txt" || fail "pc is not EPD_Init in the registers"
grep -Eq "^sp +0x20004[0-9a-f]{3} " "$out/gdb.txt" || fail "sp is not in SRAM"
grep -Eq "^xpsr +0x1000000 " "$out/gdb.txt" || fail "xpsr is not thread mode, Thumb"
ticks=$(sed -n 's/^\$1 = \([0-9][0-9]*\)$/\1/p' "$out/gdb.txt")
[ -n "$ticks" ] && [ "$ticks" -ge 1 ] && [ "$ticks" -lt 100 ] || fail "uwTick at EPD_Init is '$ticks', not a few milliseconds"
grep -q '^\$2 = 0x44aa200$' "$out/gdb.txt" || fail "SystemCoreClock is not 72 MHz"
grep -q "exited normally" "$out/gdb.txt" || fail "the run did not end normally under the debugger"
[ "$status" -eq 0 ] || fail "epd_board ended with status $status"
grep -q "^epd_board: idle: " "$out/board.txt" || fail "the run did not reach the idle loop"
screens=$(ls "$out/screens" | grep -c '\.png$')
[ "$screens" -eq 12 ] || fail "$screens screens written, not 12"
echo "gdb session: breakpoint, registers, uwTick = $ticks, $screens screens"
