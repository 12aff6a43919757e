#!/usr/bin/env bash
# The tree check, run by the test command (the CTest test tree_check of the
# release build) and by hand:
#   format    every tracked C/C++ file is laid out as clang-format 14 lays it
#             out with .clang-format
#   tidy      clang-tidy 14 with the checks of .clang-tidy (and tests/.clang-tidy)
#             over the build's compile_commands.json, and over the firmware's
#             own build for the chip (arm-none-eabi) when the build has it
#   cppcheck  cppcheck over the same sources, with the suppressions of
#             scripts/cppcheck-suppressions.txt (each explained on its line)
# Every finding is listed. Exit status: 0 no finding, 1 findings or a tool
# that is missing, 2 a bad command line.
#
#   scripts/check-tree.sh [--build DIR] [--jobs N] [--only format|tidy|cppcheck]
#     --build DIR   the configured and built release build (default build/release)
#     --jobs N      clang-tidy runs at once (default: the processors this
#                   process may use, at most 8)
#     --only PART   one part of the check
set -uo pipefail
prog=check-tree.sh
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; }
bad_usage() {
    echo "$prog: $1; see $prog --help" >&2
    exit 2
}

build=$root/build/release
jobs=
only=
while [ $# -gt 0 ]; do
    case $1 in
        --help | -h) usage; exit 0 ;;
        --version) echo "$prog 0.1.0"; exit 0 ;;
        --build) [ $# -ge 2 ] || bad_usage "--build takes a folder"; build=$2; shift 2 ;;
        --build=*) build=${1#--build=}; shift ;;
        --jobs) [ $# -ge 2 ] || bad_usage "--jobs takes a number"; jobs=$2; shift 2 ;;
        --jobs=*) jobs=${1#--jobs=}; shift ;;
        --only) [ $# -ge 2 ] || bad_usage "--only takes format, tidy or cppcheck"; only=$2; shift 2 ;;
        --only=*) only=${1#--only=}; shift ;;
        -*) bad_usage "unknown option $1" ;;
        *) bad_usage "unexpected argument $1" ;;
    esac
done
case $only in '' | format | tidy | cppcheck) ;; *) bad_usage "--only takes format, tidy or cppcheck, not $only" ;; esac
if [ -z "$jobs" ]; then
    jobs=$(nproc 2>/dev/null || echo 2)
    [ "$jobs" -le 8 ] || jobs=8
fi
case $jobs in '' | *[!0-9]* | 0) bad_usage "--jobs takes a number from 1, not $jobs" ;; esac
[ -d "$build" ] && build=$(cd "$build" && pwd)

part() { [ -z "$only" ] || [ "$only" = "$1" ]; }
missing_tool() {
    echo "$prog: $1 not found (Debian: $2; scripts/deps.sh emulator installs it)" >&2
    exit 1
}
# A tool of the given major version, under its versioned name or its plain one.
find_tool() { # name major
    local c
    for c in "$1-$2" "$1"; do
        if command -v "$c" >/dev/null && "$c" --version 2>/dev/null | grep -q "version $2\."; then
            echo "$c"
            return 0
        fi
    done
    return 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
findings=0
summary=()
now() { date +%s; }

# The C/C++ sources and headers the repository holds.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' |
        sed "s|^|$root/|" >"$tmp/tracked"
else
    find "$root" \( -path "$root/build" -o -path "$root/.git" \) -prune -o -type f \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' \
        -o -name '*.hpp' \) -print >"$tmp/tracked"
fi
while read -r f; do [ -f "$f" ] && echo "$f"; done <"$tmp/tracked" | sort -u >"$tmp/sources"

# ---------------------------------------------------------------- format
if part format; then
    t0=$(now)
    clang_format=$(find_tool clang-format 14) || missing_tool "clang-format 14" clang-format
    tr '\n' '\0' <"$tmp/sources" | xargs -0 -n 50 -P "$jobs" "$clang_format" --dry-run -Werror \
        >"$tmp/format.log" 2>&1
    grep -E ': error: ' "$tmp/format.log" | cut -d: -f1 | sort | uniq -c >"$tmp/format.files" || true
    n=$(wc -l <"$tmp/format.files")
    if [ "$n" -gt 0 ]; then
        echo "format: $n files differ from what $clang_format makes of them (fix: $clang_format -i FILE):"
        while read -r count file; do echo "  ${file#"$root"/}: $count places"; done <"$tmp/format.files"
        findings=$((findings + n))
    fi
    summary+=("format $(wc -l <"$tmp/sources") files $(($(now) - t0)) s")
fi

# ---------------------------------------------------------------- compile databases

# The entries of compile database $1 for the sources the repository holds,
# each file once, as compile database $2 (in a folder of its own).
filter_db() {
    mkdir -p "$(dirname "$2")"
    awk -v keep="$tmp/sources" '
        BEGIN { while ((getline l < keep) > 0) k[l] = 1; n = 0; print "[" }
        /^ *\{/ { buf = "{"; f = ""; next }
        /^ *\},?$/ {
            if (buf != "" && (f in k) && !(f in seen)) { seen[f] = 1; print (n++ ? ",\n" : "") buf "\n}" }
            buf = ""; next
        }
        buf != "" {
            line = $0; sub(/,$/, "", line); buf = buf (buf == "{" ? "\n" : ",\n") line
            if ($0 ~ /^ *"file":/) { f = $0; sub(/^ *"file": *"/, "", f); sub(/",?$/, "", f) }
        }
        END { print "\n]" }' "$1" >"$2"
    grep -c '"file":' "$2" || true
}
db_files() { grep '"file":' "$1" | sed 's/^ *"file": *"//; s/",\{0,1\}$//'; }

host_db=$tmp/host/compile_commands.json
firmware_db=$tmp/firmware/compile_commands.json
firmware_note=
if part tidy || part cppcheck; then
    if [ ! -f "$build/compile_commands.json" ]; then
        echo "$prog: no compile_commands.json in $build: configure and build it first" \
            "(cmake -S . -B build/release -G Ninja; cmake --build build/release)" >&2
        exit 1
    fi
    filter_db "$build/compile_commands.json" "$host_db" >/dev/null
    # The firmware's build for the chip, an ExternalProject of its own: its
    # compile database from ninja, without the one option of gcc there that
    # clang does not know.
    fw=$build/mcu/firmware
    rules=
    if [ -f "$fw/build.ninja" ] && command -v ninja >/dev/null; then
        rules=$(ninja -C "$fw" -t rules 2>/dev/null | grep '^CXX_COMPILER__' || true)
    fi
    if [ -n "$rules" ]; then
        # shellcheck disable=SC2086
        ninja -C "$fw" -t compdb $rules 2>/dev/null |
            sed 's/ -fno-tree-loop-distribute-patterns//g' >"$tmp/firmware.raw.json"
        filter_db "$tmp/firmware.raw.json" "$firmware_db" >/dev/null
    else
        firmware_note="the firmware is not built in $build (no arm-none-eabi toolchain): its chip-only sources are not checked"
    fi
fi

# ---------------------------------------------------------------- tidy

if part tidy; then
    t0=$(now)
    clang_tidy=$(find_tool clang-tidy 14) || missing_tool "clang-tidy 14" clang-tidy
    # clang-tidy on every file of compile database $1, $jobs at a time, the
    # logs in folder $2; further arguments go to clang-tidy (xargs puts the
    # file after them).
    run_tidy_files() { # db logs extra...
        local db=$1 logs=$2
        shift 2
        mkdir -p "$logs"
        local filter
        filter="^$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')/"
        # shellcheck disable=SC2016 # the script is expanded by the inner bash
        db_files "$db" | tr '\n' '\0' |
            TIDY="$clang_tidy" DB="$(dirname "$db")" LOGS="$logs" FILTER="$filter" \
                xargs -0 -n 1 -P "$jobs" bash -c '
                    f=${!#}
                    set -- "${@:1:$(($# - 1))}"
                    log="$LOGS/$(printf %s "$f" | tr / _).log"
                    "$TIDY" -p "$DB" --quiet --use-color=false --header-filter="$FILTER" "$@" "$f" \
                        >"$log" 2>&1 || echo "$f" >>"$LOGS/failed"
                ' bash "$@"
    }
    run_tidy_files "$host_db" "$tmp/tidy-host"
    tidied="$(db_files "$host_db" | wc -l)"
    if [ -f "$firmware_db" ]; then
        # The chip's view of the firmware: its back end, start-up and C
        # library routines, for a Cortex-M3.
        run_tidy_files "$firmware_db" "$tmp/tidy-firmware" --extra-arg-before=--target=arm-none-eabi \
            --extra-arg=-Wno-ignored-optimization-argument
        tidied="$tidied files and $(db_files "$firmware_db" | wc -l) for the chip"
    fi
    cat "$tmp"/tidy-*/*.log 2>/dev/null | grep -E ': (warning|error): ' | sed "s|^$root/||" | sort -u \
        >"$tmp/tidy.findings" || true
    failed=$(cat "$tmp"/tidy-*/failed 2>/dev/null | wc -l)
    n=$(wc -l <"$tmp/tidy.findings")
    if [ "$n" -gt 0 ] || [ "$failed" -gt 0 ]; then
        echo "tidy: $n findings ($clang_tidy, checks of .clang-tidy):"
        sed 's/^/  /' "$tmp/tidy.findings"
        if [ "$n" -eq 0 ]; then
            echo "  clang-tidy failed on:"
            cat "$tmp"/tidy-*/failed | sed "s|^$root/|    |"
        fi
        findings=$((findings + (n > 0 ? n : failed)))
    fi
    case $tidied in *chip) ;; *) tidied="$tidied files" ;; esac
    summary+=("tidy $tidied $(($(now) - t0)) s")
fi

# ---------------------------------------------------------------- cppcheck
if part cppcheck; then
    t0=$(now)
    command -v cppcheck >/dev/null || missing_tool cppcheck cppcheck
    version=$(cppcheck --version | sed 's/^Cppcheck //')
    case $version in 2.10*) ;; *) echo "cppcheck: version $version here; the suppressions are made for 2.10" ;; esac
    # shellcheck disable=SC2054 # the commas are inside the options
    common=(--enable=warning,performance,portability,information --std=c++17 --inline-suppr --quiet
        "--suppressions-list=$root/scripts/cppcheck-suppressions.txt"
        "--template={file}:{line}:{column}: {severity}: {message} [{id}]")
    cppcheck "${common[@]}" --project="$host_db" --library=googletest \
        >/dev/null 2>"$tmp/cppcheck-host.log"
    checked="$(db_files "$host_db" | wc -l) files"
    runs=("$tmp/cppcheck-host.log")
    if [ -f "$firmware_db" ]; then
        # 32-bit int, long and pointers, as on the Cortex-M3.
        cppcheck "${common[@]}" --project="$firmware_db" --platform=unix32 \
            >/dev/null 2>"$tmp/cppcheck-firmware.log"
        checked="$checked and $(db_files "$firmware_db" | wc -l) for the chip"
        runs+=("$tmp/cppcheck-firmware.log")
    fi
    # Both runs read the one list of suppressions: a suppression is stale
    # when no run used it.
    for log in "${runs[@]}"; do
        grep -vE '^$|\[unmatchedSuppression\]$' "$log" || true
    done | sed "s|^$root/||" | sort -u >"$tmp/cppcheck.findings"
    cp "$tmp/cppcheck-host.log" "$tmp/unused"
    for log in "${runs[@]}"; do
        grep '\[unmatchedSuppression\]$' "$log" | sort -u | comm -12 - <(sort -u "$tmp/unused") >"$tmp/unused.next"
        mv "$tmp/unused.next" "$tmp/unused"
    done
    sed 's/$/ (no longer needed: remove it)/' "$tmp/unused" >>"$tmp/cppcheck.findings"
    n=$(wc -l <"$tmp/cppcheck.findings")
    if [ "$n" -gt 0 ]; then
        echo "cppcheck: $n findings:"
        sed 's/^/  /' "$tmp/cppcheck.findings"
        findings=$((findings + n))
    fi
    summary+=("cppcheck $checked $(($(now) - t0)) s")
fi

[ -z "$firmware_note" ] || echo "$prog: $firmware_note"
joined=$(IFS=,; echo "${summary[*]}")
line=${joined//,/, }
if [ "$findings" -gt 0 ]; then
    echo "$prog: $line: $findings findings"
    exit 1
fi
echo "$prog: $line: no findings"
