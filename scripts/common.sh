# Sourced by the scripts in this folder.

# Run with sudo, a script builds as root; what it made is handed back to
# the user who called sudo, so that no root-owned build folder stays behind.
# Call once, with the folders (relative to the repository) the script may create.
epd_return_to_sudo_user() {
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
        EPD_OWNED_DIRS=("$@")
        trap 'for d in "${EPD_OWNED_DIRS[@]}"; do [ -e "$d" ] && chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$d"; done' EXIT
    fi
}
