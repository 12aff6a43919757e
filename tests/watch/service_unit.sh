#!/usr/bin/env bash
# The systemd unit as `cmake --install` puts it: with the tools, under
# lib/systemd/system of the prefix, naming the installed epd_show, enabled
# nowhere; and, where systemd-analyze is there, a unit systemd accepts.
# Usage: service_unit.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --component tools --prefix "$prefix" >"$work/install.log"
unit=$prefix/lib/systemd/system/epd-show.service
fail() { echo "service_unit: $*" >&2; exit 1; }
[ -f "$unit" ] || fail "no $unit"
grep -qx "ExecStart=$prefix/bin/epd_show --watch \${EPD_SHOW_FILE} \$EPD_SHOW_OPTIONS" "$unit" ||
    fail "ExecStart does not name $prefix/bin/epd_show: $(grep ExecStart= "$unit")"
[ -x "$prefix/bin/epd_show" ] || fail "no $prefix/bin/epd_show"
for want in 'User=epd-panel' 'SupplementaryGroups=gpio spi' 'NoNewPrivileges=yes' 'WantedBy=multi-user.target'; do
    grep -qx "$want" "$unit" || fail "the unit lacks $want"
done
grep -q '^User=root' "$unit" && fail "the unit runs as root"
links=$(find "$prefix" -name '*.wants' -o -type l -name 'epd-show.service')
[ -z "$links" ] || fail "the unit is enabled: $links"
if ! command -v systemd-analyze >/dev/null; then
    echo "service_unit: systemd-analyze missing: the unit's syntax is not checked"
    exit 77
fi
systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
[ -s "$work/verify.log" ] && fail "systemd-analyze verify warns: $(cat "$work/verify.log")"
echo "service_unit: $unit accepted"
