# Sourced by the scripts in this folder.

# Run with sudo, a script builds as root; what it made is handed back to
# the user who called sudo, so that no root-owned build folder stays behind:
# when the script ends, also by Ctrl-C, or earlier with epd_give_back.
# Call once, with the folders (relative to the repository) the script may create.
EPD_OWNED_DIRS=()
epd_return_to_sudo_user() {
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
        EPD_OWNED_DIRS=("$@")
        trap epd_give_back EXIT
        trap 'epd_give_back; trap - INT; kill -INT $$' INT
    fi
}
epd_give_back() {
    local d
    for d in "${EPD_OWNED_DIRS[@]}"; do
        [ -e "$d" ] && chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$d"
    done
    return 0
}

# epd_configure BUILD-DIR [CMAKE-ARGS...]: configures the project into
# BUILD-DIR with Ninja and shows the summary of what is built and what is
# not ("Built: ..." and one "Not built: NAME: why" line per reason); when
# configuring fails, its whole output.
epd_configure() {
    local dir=$1
    shift
    mkdir -p "$dir"
    local log=$dir/configure.log
    if ! cmake -S . -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "${prog:-$(basename "$0")}: configuring $dir failed (the lines above; also in $log)" >&2
        return 1
    fi
    sed -n 's/^-- \(Built: \)/\1/p; s/^-- \(Not built: \)/\1/p' "$log"
}

# epd_programs BUILD-DIR: the programs a build made, for the README's
# next steps.
epd_programs() {
    local dir=$1 p list=()
    for p in demo/epd_demo tools/show/epd_show tools/epdpic/epdpic tools/run_report/epd_run_report \
             sim/mcu_host/epd_firmware_host sim/board/epd_board mcu/firmware/epd_firmware.elf; do
        [ -e "$dir/$p" ] && list+=("$dir/$p")
    done
    echo "${list[*]}"
}
