#!/bin/sh
# gdb-multiarch steps through main of the debugging image on the emulated
# board: "break main" stops in main in main.cpp, and every "next" after it
# stops on the following line of main.cpp (over the bring-up calls, the
# first panel operations and a 2 s pause), never in another function.
#   gdb_debug_firmware.sh EPD_BOARD GDB FIRMWARE_DEBUG.elf OUT_DIR
# Every wait is bounded; the board is stopped if anything hangs.
set -u
board=$1 gdb=$2 elf=$3 out=$4
rm -rf "$out" && mkdir -p "$out" || exit 1
. "$(dirname "$0")/gdb_board.sh"
start_board 300

nexts=9
set -- -ex "set pagination off" -ex "target remote 127.0.0.1:$port" -ex "break main" -ex "continue"
for _ in $(seq 1 $nexts); do set -- "$@" -ex "next" -ex "frame"; done
timeout 300 "$gdb" -nx -batch "$@" -ex "kill" "$elf" > "$out/gdb.txt" 2>&1 || fail "gdb-multiarch failed"
wait $pid
trap - EXIT

grep -Eq "^Breakpoint 1, main \(\) at .*/mcu/Core/Src/main\.cpp:[0-9]+$" "$out/gdb.txt" ||
    fail "break main did not stop in main in main.cpp"
# After each next, the frame: "#0  main () at .../main.cpp:LINE"; the lines
# go forward.
frames=$(grep -c "^#0 " "$out/gdb.txt")
[ "$frames" -eq $nexts ] || fail "$frames frames shown for $nexts nexts"
lines=$(sed -n 's|^#0  main () at .*/mcu/Core/Src/main\.cpp:\([0-9][0-9]*\)$|\1|p' "$out/gdb.txt")
[ "$(echo "$lines" | wc -l)" -eq $nexts ] || fail "a next left main in main.cpp"
echo "$lines" | sort -n -c 2>/dev/null && [ "$(echo "$lines" | sort -u | wc -l)" -eq $nexts ] ||
    fail "the lines of main.cpp do not go forward: $(echo $lines)"
grep -q "HAL_Delay(2000);" "$out/gdb.txt" || fail "the steps did not reach the first pause"
grep -q "^epd_board: the debugger ended the run" "$out/board.txt" || fail "the board did not end with the debugger"
echo "gdb session on the debugging image: break main, $nexts nexts on lines $(echo $lines) of main.cpp"
