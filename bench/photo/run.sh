#!/usr/bin/env bash
# Photographs on the one-bit panel: epd_show against ImageMagick.
#
# 1. Tones: for each photograph of Debian's mate-backgrounds package (its
#    nature folder), epd_show --fit --dither and ImageMagick's
#      convert IN -colorspace Gray -resize 800x480 -background white
#              -gravity center -extent 800x480 -dither FloydSteinberg -monochrome
#    (the same placement), each measured by photo_tone against the photograph
#    itself: mean light over the picture and the RMS error after a Gaussian
#    blur of sigma 1.5 pixels. Goal: error at most 0.5 x ImageMagick's, mean
#    within 0.02 of the photograph's.
# 2. Speed: the whole process of each on a 12-megapixel JPEG (made from the
#    package's largest photograph by ImageMagick), several runs side by side
#    with hyperfine, the median; and the peak memory (GNU time). epd_show runs
#    on the emulated panel with no output files: the panel's own (virtual)
#    time is no part of it. Goal: at most 0.25 x ImageMagick's time, peak
#    memory no higher.
#
# usage: bench/photo/run.sh [--build DIR] [--runs N]
# Installs what it needs (scripts/deps.sh bench) and builds DIR (default
# build/release) first. Prints the tables; fails only when something cannot run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
runs=10
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --help | -h) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
done
"$root/scripts/deps.sh" pi emulator bench
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${EPD_JOBS:-8}" --target epd_show photo_tone >/dev/null
show=$build/tools/show/epd_show
tone=$build/bench/photo/photo_tone
convert=/usr/bin/convert
photos=/usr/share/backgrounds/mate/nature
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

im() {  # IN OUT
    "$convert" "$1" -colorspace Gray -resize 800x480 -background white -gravity center -extent 800x480 \
        -dither FloydSteinberg -monochrome "$2"
}

echo "Tones: mean light over the picture, and RMS error of the blurred result (sigma 1.5 px)"
printf '%-16s %10s %7s | %7s %7s | %7s %7s | %9s %s\n' photo size mean "ours" rms "IM" rms "ours/IM" goals
ratios=()
for f in "$photos"/*.jpg; do
    name=$(basename "$f" .jpg)
    EPD_SIM_OUT=$work/$name EPD_SIM_VERBOSE=0 "$show" -q --fit --dither "$f" >/dev/null
    im "$f" "$work/$name-im.png"
    read -r mean ours ours_rms theirs theirs_rms < <("$tone" "$f" "$work/$name/01-full.png" "$work/$name-im.png")
    size=$(identify -format '%wx%h' "$f")
    ratio=$(awk -v a="$ours_rms" -v b="$theirs_rms" 'BEGIN { printf "%.3f", a / b }')
    ok=$(awk -v r="$ratio" -v m="$mean" -v o="$ours" 'BEGIN { d = o - m; if (d < 0) d = -d;
        print (r <= 0.5 ? "error ok" : "ERROR OVER") ", " (d <= 0.02 ? "mean ok" : "MEAN OFF") }')
    printf '%-16s %10s %7.4f | %7.4f %7.4f | %7.4f %7.4f | %9s %s\n' "$name" "$size" "$mean" "$ours" "$ours_rms" \
        "$theirs" "$theirs_rms" "$ratio" "$ok"
    ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { printf "median ours/IM error: %.3f (worst %.3f)\n", r[int((NR + 1) / 2)], r[NR] }'

echo
big=$work/photo-12mp.jpg
"$convert" "$photos/../abstract/Elephants_5640x3172.jpg" -resize 4608x2592 -quality 92 "$big" 2>/dev/null ||
    "$convert" "$photos/Garden.jpg" -resize 4608x2880 -quality 92 "$big"
echo "Speed: whole process on $(identify -format '%wx%h, %b' "$big") JPEG, $runs runs each, median"
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/speed.json" \
    -n epd_show "env EPD_SIM_OUT= EPD_SIM_VERBOSE=0 $show -q --fit --dither $big" \
    -n ImageMagick "$convert $big -colorspace Gray -resize 800x480 -background white -gravity center -extent 800x480 -dither FloydSteinberg -monochrome $work/im-12mp.png" \
    >/dev/null
peak() {  # the largest of three runs' peak resident KiB
    local m=0 k
    for _ in 1 2 3; do
        /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
        k=$(tail -1 "$work/peak")
        [ "$k" -gt "$m" ] && m=$k
    done
    echo "$m"
}
ours_kib=$(peak env EPD_SIM_OUT= EPD_SIM_VERBOSE=0 "$show" -q --fit --dither "$big")
im_kib=$(peak "$convert" "$big" -colorspace Gray -resize 800x480 -background white -gravity center -extent 800x480 \
    -dither FloydSteinberg -monochrome "$work/im-12mp.png")
python3 - "$work/speed.json" "$ours_kib" "$im_kib" <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, b = r["epd_show"]["median"], r["ImageMagick"]["median"]
ka, kb = int(sys.argv[2]), int(sys.argv[3])
print(f"{'':12} {'median s':>9} {'min s':>7} {'max s':>7} {'peak MiB':>9}")
for name, k in (("epd_show", ka), ("ImageMagick", kb)):
    x = r[name]
    print(f"{name:12} {x['median']:9.3f} {x['min']:7.3f} {x['max']:7.3f} {k / 1024:9.1f}")
print(f"epd_show / ImageMagick: time {a / b:.3f} (goal 0.25: {'ok' if a / b <= 0.25 else 'OVER'}), "
      f"peak memory {ka / kb:.3f} (goal 1: {'ok' if ka <= kb else 'OVER'})")
EOF
