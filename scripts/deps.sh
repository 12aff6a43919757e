#!/usr/bin/env bash
# Installs the Debian packages of the named lists (scripts/packages/*.txt)
# that this machine is missing: as root through apt-get; as another user it
# names them, says the command to run, and fails.
#   scripts/deps.sh [LIST...]   pi, emulator, firmware, cross; default: all
#                               (bench: the photo benchmark's, on request only)
#   scripts/deps.sh main        what scripts/demo.sh needs: pi, and the
#                               emulator unless a real lgpio is installed
#   scripts/deps.sh --lgpio     prints "real" or "none": is lgpio installed?
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
all=(pi emulator firmware cross)

# lgpio as its own makefile or Raspberry Pi OS's liblgpio-dev installs it
# (no pkg-config file), or with one.
real_lgpio() {
    pkg-config --exists lgpio 2>/dev/null && return 0
    local inc lib
    for inc in /usr/include /usr/local/include; do
        [ -e "$inc/lgpio.h" ] || continue
        for lib in /usr/lib /usr/local/lib /usr/lib/*-linux-gnu*; do
            [ -e "$lib/liblgpio.so" ] && return 0
        done
    done
    return 1
}

lists=()
for a in "$@"; do
    case $a in
        --help | -h) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --lgpio) if real_lgpio; then echo real; else echo none; fi; exit 0 ;;
        main) lists+=(pi); real_lgpio || lists+=(emulator) ;;
        pi | emulator | firmware | cross | bench) lists+=("$a") ;;
        *) echo "deps: unknown list '$a' (pi, emulator, firmware, cross, main; see --help)" >&2; exit 2 ;;
    esac
done
[ ${#lists[@]} -gt 0 ] || lists=("${all[@]}")

# Installed for this machine's architecture (or for all); a name:arch for
# that architecture. A multiarch library has one entry per architecture.
native=$(dpkg --print-architecture)
installed() {
    local want=$native name=$1
    case $1 in *:*) want=${1##*:} name=${1%%:*} ;; esac
    local seen
    seen=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$name:$want" "$name" 2>/dev/null || true)
    grep -Eq "^($want|all) install ok installed$" <<<"$seen"
}

missing=()
for list in "${lists[@]}"; do
    while read -r pkg; do
        pkg=${pkg%%#*}
        pkg=$(echo "$pkg" | tr -d '[:space:]')
        [ -n "$pkg" ] || continue
        installed "$pkg" || missing+=("$pkg")
    done < "$here/packages/$list.txt"
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    cmd=$here/deps.sh
    case $cmd in "$PWD"/*) cmd=${cmd#"$PWD"/} ;; esac
    echo "deps: missing Debian packages: ${missing[*]}; install them with: sudo $cmd ${lists[*]}" >&2
    exit 1
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A name:arch package needs its architecture known to dpkg first.
for pkg in "${missing[@]}"; do
    case $pkg in
        *:*)
            arch=${pkg##*:}
            if [ "$arch" != "$native" ] &&
               ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                dpkg --add-architecture "$arch"
            fi ;;
    esac
done
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
