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
