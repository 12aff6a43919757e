#!/usr/bin/env bash
# The command line every shipped program (and script) answers in the same way:
#   PROG --help            usage on stdout, nothing on stderr, status 0
#   PROG --version         "PROG VERSION" on stdout, nothing on stderr, status 0
#   PROG --no-such-option  one line on stderr, "PROG: what is wrong; see PROG
#                          --help", nothing on stdout, status 2
#   PROG <each BAD case>   the same (a missing or bad argument)
#   PROG <each INPUT case> one line "PROG: what is wrong" (no pointer to
#                          --help: the command line was right), status 2
# and none of them leaves a file behind in the folder it runs in. PROG is
# the program's file name (a script's too: test.sh).
# usage: cli_check.sh [--version-is V | --no-version] [--old] PROG [BAD ...] [--input INPUT ...]
#   --no-version  scripts: no --version to check
#   --old         a program still to convert to the shape: only status 0 for
#                 --help and one stderr line with status 2 for the rest
# A case is one string, split at spaces.
set -u
version="" old=0
while [ $# -gt 0 ]; do
    case $1 in
        --version-is) version=$2; shift 2 ;;
        --no-version) version=none; shift ;;
        --old) old=1; shift ;;
        *) break ;;
    esac
done
prog=$1
shift
name=$(basename "$prog")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0

# check KIND EXPECTED-STATUS ARGS...; KIND: help, version, usage (a bad
# command line) or input (bad input).
check() {
    local kind=$1 want=$2
    shift 2
    timeout 20 "$prog" "$@" >out.txt 2>err.txt </dev/null
    local got=$?
    local lines
    lines=$(wc -l <err.txt)
    local what="$name $*" line
    line=$(head -n 1 err.txt)
    local problem=""
    if [ "$got" -ne "$want" ]; then
        problem="status $got, expected $want"
    elif [ "$kind" = help ]; then
        { grep -qi usage out.txt && [ ! -s err.txt ]; } || problem="expected the usage on stdout and nothing on stderr"
    elif [ "$kind" = version ]; then
        [ "$(cat out.txt)" = "$name $version" ] && [ ! -s err.txt ] ||
            problem="expected '$name $version' on stdout and nothing on stderr, got '$(head -c 200 out.txt)'"
    elif [ "$lines" -ne 1 ]; then
        problem="expected one line on stderr, got $lines"
    elif [ "$old" = 0 ] && [ -s out.txt ]; then
        problem="expected nothing on stdout"
    elif [ "$old" = 0 ] && [ "$kind" = usage ] && ! [[ $line =~ ^"$name: ".+"; see $name --help"$ ]]; then
        problem="expected '$name: what is wrong; see $name --help'"
    elif [ "$old" = 0 ] && [ "$kind" = input ] &&
         { ! [[ $line =~ ^"$name: ".+ ]] || [[ $line == *"see $name --help" ]]; }; then
        problem="expected '$name: what is wrong' (bad input, not a bad command line)"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: $what: $problem"
        cat err.txt
        failed=1
    else
        echo "ok:   $what -> $got $line"
    fi
    rm -f out.txt err.txt
    local left
    left=$(ls -A)
    if [ -n "$left" ]; then
        echo "FAIL: $what left files behind: $left"
        failed=1
        rm -rf -- ./* ./.[!.]* 2>/dev/null
    fi
}

check help 0 --help
if [ "$old" = 0 ] && [ "$version" != none ]; then
    [ -n "$version" ] || { echo "FAIL: cli_check.sh: no --version-is given"; exit 1; }
    check version 0 --version
fi
check usage 2 --no-such-option
kind=usage
for bad in "$@"; do
    if [ "$bad" = --input ]; then
        kind=input
        continue
    fi
    # shellcheck disable=SC2086
    check "$kind" 2 $bad
done
exit "$failed"
