#!/usr/bin/env bash
# Installs the Debian packages of the named lists (scripts/packages/*.txt)
# that this machine is missing: as root through apt-get; as another user it
# names them, says the command to run, and fails.
#   scripts/deps.sh [LIST...]   pi, emulator, firmware, cross, tests;
#                               default: all of them (bench: the photo
#                               benchmark's, on request only)
#   scripts/deps.sh main        what scripts/demo.sh needs: pi, and the
#                               emulator unless a real lgpio is installed
#   scripts/deps.sh --lgpio     prints which lgpio is installed: "real",
#                               "stand-in" (this project's emulated one,
#                               installed) or "none"
# Exit status: 0 nothing missing (or installed), 1 missing and not root, or
# apt-get failed, 2 bad arguments.
set -euo pipefail
prog=deps.sh
here=$(cd "$(dirname "$0")" && pwd)
all=(pi emulator firmware cross tests)

usage() {
    echo "usage: scripts/deps.sh [LIST...] | main | --lgpio"
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
}

# lgpio as its own makefile or Raspberry Pi OS's liblgpio-dev installs it
# (no pkg-config file), or with one; also under the prefixes CMake is told
# of (CMAKE_PREFIX_PATH), which it searches too. This project's emulated
# lgpio, installed by cmake --install or its emulator package, lies in the
# same places: it is told apart by what it is, its test access (namespace
# lgsim) that lgpio has not.
lgpio_libraries() {
    local d
    if pkg-config --exists lgpio 2>/dev/null; then
        d=$(pkg-config --variable=libdir lgpio 2>/dev/null || true)
        [ -n "$d" ] && ls "$d"/liblgpio.so* 2>/dev/null
    fi
    local incs=(/usr/include /usr/local/include) libs=(/usr/lib /usr/local/lib /usr/lib/*-linux-gnu* /usr/local/lib/*-linux-gnu*)
    local p
    local IFS=:
    for p in ${CMAKE_PREFIX_PATH:-}; do
        [ -n "$p" ] || continue
        incs+=("$p/include")
        libs+=("$p/lib" "$p"/lib/*-linux-gnu*)
    done
    unset IFS
    local inc lib
    for inc in "${incs[@]}"; do
        [ -e "$inc/lgpio.h" ] || continue
        for lib in "${libs[@]}"; do
            [ -e "$lib/liblgpio.so" ] && echo "$lib/liblgpio.so"
        done
    done
    return 0
}
which_lgpio() {
    local found=none lib
    while read -r lib; do
        [ -n "$lib" ] || continue
        if LC_ALL=C grep -qaF '_ZN5lgsim' "$lib"; then
            [ "$found" = real ] || found=stand-in
        else
            found=real
        fi
    done < <(lgpio_libraries)
    echo "$found"
}

lists=()
for a in "$@"; do
    case $a in
        --help | -h) usage; exit 0 ;;
        --lgpio) which_lgpio; exit 0 ;;
        main) lists+=(pi); [ "$(which_lgpio)" = real ] || lists+=(emulator) ;;
        pi | emulator | firmware | cross | tests | bench) lists+=("$a") ;;
        -*) echo "$prog: unknown option $a; see $prog --help" >&2; exit 2 ;;
        *) echo "$prog: unknown list '$a' (pi, emulator, firmware, cross, tests, bench, main); see $prog --help" >&2; exit 2 ;;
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
    echo "$prog: missing Debian packages: ${missing[*]}; install them with: sudo $cmd ${lists[*]}" >&2
    exit 1
fi
echo "$prog: installing ${missing[*]}"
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
# Another apt-get may hold dpkg's lock for a while: wait for it.
apt=(apt-get -q -o DPkg::Lock::Timeout=600)
"${apt[@]}" update >/dev/null
"${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
