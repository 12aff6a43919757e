#!/bin/sh
# scripts/flash.sh without a board: what it says when the tool or the
# programmer is missing, and the command it gives each tool when both are
# there (stand-in tools that record their arguments).
#   flash_test.sh FLASH_SH FIRMWARE.elf
set -u
flash=$1 elf=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # name, expected status, expected text, command...
    name=$1 want=$2 text=$3
    shift 3
    "$@" > "$work/out" 2>&1
    got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$text" "$work/out"; then
        echo "FAIL $name: status $got (want $want), output:"; cat "$work/out"
        failures=$((failures + 1))
    fi
}

mkdir -p "$work/usb-none/1-1" "$work/usb-stlink/1-2" "$work/bin"
echo 046d > "$work/usb-none/1-1/idVendor"; echo c52b > "$work/usb-none/1-1/idProduct"
echo 0483 > "$work/usb-stlink/1-2/idVendor"; echo 3748 > "$work/usb-stlink/1-2/idProduct"
for t in openocd st-flash; do
    printf '#!/bin/sh\necho "%s $*" > "%s/called"\n' "$t" "$work" > "$work/bin/$t"
    chmod +x "$work/bin/$t"
done
cp "$elf" "$work/fw.elf" && printf 'raw' > "$work/fw.bin"
sys=/usr/bin:/bin

check help 0 "usage: scripts/flash.sh" sh "$flash" --help
check bad-option 2 "unknown option --force" sh "$flash" --force
check no-image 2 "no firmware image given" sh "$flash"
check missing-image 2 "no such file" sh "$flash" "$work/none.elf"
check no-tool 1 "neither openocd (Debian package openocd) nor st-flash (Debian package stlink-tools)" \
    env PATH=/nonexistent /bin/sh "$flash" "$work/fw.elf"
check no-programmer 1 "no ST-Link programmer found on USB" \
    env PATH="$work/bin:$sys" EPD_FLASH_USB_DEVICES="$work/usb-none" sh "$flash" "$work/fw.elf"
check openocd 0 "programmed with openocd" \
    env PATH="$work/bin:$sys" EPD_FLASH_USB_DEVICES="$work/usb-stlink" sh "$flash" "$work/fw.elf"
grep -qxF "openocd -f interface/stlink.cfg -f target/stm32f1x.cfg -c program $work/fw.elf verify reset exit" \
    "$work/called" || { echo "FAIL openocd command: $(cat "$work/called")"; failures=$((failures + 1)); }
check st-flash 0 "programmed with st-flash" \
    env PATH="$work/bin:$sys" EPD_FLASH_TOOL=st-flash EPD_FLASH_USB_DEVICES="$work/usb-stlink" sh "$flash" "$work/fw.elf"
grep -qxF "st-flash --reset write $work/fw.bin 0x08000000" "$work/called" ||
    { echo "FAIL st-flash command: $(cat "$work/called")"; failures=$((failures + 1)); }
check tool-fails 1 "openocd failed (status 1)" \
    env PATH="$work/fail:$sys" EPD_FLASH_USB_DEVICES="$work/usb-stlink" sh -c \
    "mkdir -p '$work/fail' && printf '#!/bin/sh\nexit 1\n' > '$work/fail/openocd' && chmod +x '$work/fail/openocd' && sh '$flash' '$work/fw.elf'"
[ "$failures" -eq 0 ] && echo "flash.sh: all cases behave" || exit 1
