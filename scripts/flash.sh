#!/bin/sh
# Programs the firmware into an STM32F103 board through an ST-Link
# programmer on USB: with openocd (Debian package openocd; interface
# stlink, target stm32f1x) or, where only it is installed, st-flash
# (Debian package stlink-tools). Says what is missing when the tool or
# the programmer is not there.
#
#   scripts/flash.sh build/release/mcu/firmware/epd_firmware.elf
#   EPD_FLASH_TOOL=st-flash scripts/flash.sh ...   (choose the tool)
#
# Exit status: 0 programmed and verified, 1 nothing to program with or
# programming failed, 2 bad arguments (or no such image).
set -u
prog=flash.sh
case "${1:-}" in
    -h|--help) echo "usage: scripts/flash.sh FIRMWARE.elf   (FIRMWARE.bin beside it for st-flash)"
               sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    "") echo "$prog: no firmware image given; see $prog --help" >&2; exit 2 ;;
    -*) echo "$prog: unknown option $1; see $prog --help" >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { echo "$prog: one firmware image only; see $prog --help" >&2; exit 2; }
elf=$1
[ -f "$elf" ] || { echo "$prog: $elf: no such file (build the firmware first)" >&2; exit 2; }

tool=${EPD_FLASH_TOOL:-}
if [ -z "$tool" ]; then
    if command -v openocd >/dev/null 2>&1; then tool=openocd
    elif command -v st-flash >/dev/null 2>&1; then tool=st-flash
    else
        echo "$prog: neither openocd (Debian package openocd) nor st-flash (Debian package stlink-tools) is installed" >&2
        exit 1
    fi
fi
case "$tool" in
    openocd|st-flash)
        command -v "$tool" >/dev/null 2>&1 || { echo "$prog: $tool is not installed" >&2; exit 1; } ;;
    *) echo "$prog: EPD_FLASH_TOOL must be openocd or st-flash, not $tool" >&2; exit 2 ;;
esac

# An ST-Link on USB: vendor 0483 (the programmer's maker), products
# 3744 (V1), 3748 (V2), 374b/3752 (V2-1), 374d-374f/3753/3754 (V3).
usb=${EPD_FLASH_USB_DEVICES:-/sys/bus/usb/devices}
found=
for dev in "$usb"/*; do
    [ -r "$dev/idVendor" ] && [ -r "$dev/idProduct" ] || continue
    read -r vendor < "$dev/idVendor"
    read -r product < "$dev/idProduct"
    [ "$vendor" = 0483 ] || continue
    case "$product" in
        3744|3748|374b|374d|374e|374f|3752|3753|3754) found=$dev; break ;;
    esac
done
if [ -z "$found" ]; then
    echo "$prog: no ST-Link programmer found on USB: connect one to the board's SWD pins (SWDIO, SWCLK, GND, 3.3 V)" >&2
    exit 1
fi

if [ "$tool" = openocd ]; then
    openocd -f interface/stlink.cfg -f target/stm32f1x.cfg -c "program $elf verify reset exit"
else
    bin=${elf%.elf}.bin
    [ -f "$bin" ] || { echo "$prog: $bin: no such file (st-flash writes the raw image)" >&2; exit 1; }
    st-flash --reset write "$bin" 0x08000000
fi
status=$?
[ $status -eq 0 ] || { echo "$prog: $tool failed (status $status)" >&2; exit 1; }
echo "$prog: $elf programmed with $tool"
