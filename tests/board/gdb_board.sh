# Sourced by the gdb session scripts: starts the emulated board waiting for a
# debugger, and finds the port it listens on.
#   . gdb_board.sh; start_board SECONDS   (after board=, elf=, out= are set)
# Sets pid and port; stops the board when the script exits; fail() says why,
# with what the board and gdb printed.
fail() { echo "FAIL: $*"; echo "--- board"; cat "$out/board.txt"; echo "--- gdb"; cat "$out/gdb.txt" 2>/dev/null; exit 1; }

start_board() {
    EPD_SIM_OUT="$out/screens" EPD_SIM_VERBOSE=0 \
        timeout "$1" "$board" --gdb 0 --gdb-wait-s 60 "$elf" > "$out/board.txt" 2>&1 &
    pid=$!
    trap 'kill $pid 2>/dev/null' EXIT
    port=
    for _ in $(seq 1 200); do
        port=$(sed -n 's/^epd_board: waiting for a debugger on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out/board.txt")
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || fail "epd_board did not say where it listens"
}
