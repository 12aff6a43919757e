#!/usr/bin/env bash
# The command line every shipped program answers in the same way:
#   PROG --help            usage on stdout, nothing on stderr, status 0
#   PROG --no-such-option  one line on stderr, status 2
#   PROG <each BAD case>   one line on stderr, status 2 (a missing or bad argument)
# and none of them leaves a file behind in the folder it runs in.
# usage: cli_check.sh PROG [BAD ...]   (a BAD case is one string, split at spaces)
set -u
prog=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0

check() {  # expected-status expect-usage args...
    local want=$1 usage=$2
    shift 2
    timeout 20 "$prog" "$@" >out.txt 2>err.txt </dev/null
    local got=$?
    local lines
    lines=$(wc -l <err.txt)
    local what="$(basename "$prog") $*"
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $what: status $got, expected $want"; cat err.txt; failed=1
    elif [ "$usage" = 1 ] && { ! grep -qi usage out.txt || [ -s err.txt ]; }; then
        echo "FAIL: $what: expected the usage on stdout and nothing on stderr"; failed=1
    elif [ "$usage" = 0 ] && [ "$lines" -ne 1 ]; then
        echo "FAIL: $what: expected one line on stderr, got $lines:"; cat err.txt; failed=1
    else
        echo "ok:   $what -> $got $(head -n 1 err.txt)"
    fi
    rm -f out.txt err.txt
    local left
    left=$(ls -A)
    if [ -n "$left" ]; then
        echo "FAIL: $what left files behind: $left"; failed=1
        rm -rf -- ./* ./.[!.]* 2>/dev/null
    fi
}

check 0 1 --help
check 2 0 --no-such-option
for bad in "$@"; do
    # shellcheck disable=SC2086
    check 2 0 $bad
done
exit "$failed"
