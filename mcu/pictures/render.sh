#!/bin/sh
# Renders the firmware's two 400 x 240 pictures as one-bit PNGs (white paper,
# black strokes). Run by hand when a picture should change; the PNGs are
# committed and the firmware build converts them with epdpic (see README).
# Needs Debian's imagemagick and fonts-dejavu-core.
set -eu
cd "$(dirname "$0")"

FONTS=/usr/share/fonts/truetype/dejavu
SANS=$FONTS/DejaVuSans.ttf
BOLD=$FONTS/DejaVuSans-Bold.ttf
MONO=$FONTS/DejaVuSansMono.ttf

bilevel() {
    convert "$1" -colorspace Gray -threshold 50% -type Bilevel -strip \
        -define png:exclude-chunks=date,time -define png:bit-depth=1 "PNG:$2"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- Picture 1: a sailing boat off a lighthouse --------------------------
beams=''
for a in -14 -7 0 7 14; do
    beams="$beams $(awk -v a=$a 'BEGIN{r=a*3.14159265/180; printf "line %d,%d %d,%d", 318-cos(r)*18, 62+sin(r)*18, 318-cos(r)*70, 62+sin(r)*70}')"
done
convert -size 400x240 xc:white -stroke black -fill none -strokewidth 2 \
    -draw 'rectangle 2,2 397,237' \
    -draw "path 'M 296,176 L 306,70 L 330,70 L 340,176 Z'" \
    -draw 'rectangle 302,50 334,70' -draw "path 'M 300,50 L 318,34 L 336,50 Z'" \
    -draw "$beams" \
    -draw 'line 300,110 336,110' -draw 'line 298,140 338,140' \
    -draw "path 'M 270,176 q 48,-22 110,0'" \
    -draw 'line 2,176 397,176' \
    -draw "path 'M 20,196 q 12,-6 24,0'" -draw "path 'M 90,208 q 14,-6 28,0'" \
    -draw "path 'M 200,196 q 12,-6 24,0'" -draw "path 'M 260,214 q 14,-6 28,0'" \
    -draw "path 'M 340,200 q 12,-6 24,0'" -draw "path 'M 150,222 q 12,-6 24,0'" \
    -fill white -strokewidth 3 \
    -draw "path 'M 70,170 L 200,170 L 182,192 L 90,192 Z'" \
    -draw 'line 136,170 136,40' \
    -draw "path 'M 140,46 L 140,162 L 208,162 Z'" \
    -draw "path 'M 132,56 L 132,162 L 82,162 Z'" \
    -fill black -stroke none -draw "path 'M 136,40 L 160,46 L 136,52 Z'" \
    -font "$BOLD" -pointsize 16 -draw 'text 14,26 "Harbour light"' \
    "$tmp/p1.png"
bilevel "$tmp/p1.png" picture1.png

# --- Picture 2: the board that drives the panel ---------------------------
pins=''
for i in 0 1 2 3 4 5 6 7 8 9; do
    x=$((128 + i * 16))
    pins="$pins rectangle $x,52 $((x + 6)),68 rectangle $x,172 $((x + 6)),188"
done
for i in 0 1 2 3 4 5; do
    y=$((80 + i * 16))
    pins="$pins rectangle 92,$y 108,$((y + 6)) rectangle 292,$y 308,$((y + 6))"
done
convert -size 400x240 xc:white -stroke black -fill none -strokewidth 2 \
    -draw 'roundrectangle 2,2 397,237 10,10' \
    -fill black -stroke none -draw "$pins" \
    -fill white -stroke black -strokewidth 3 -draw 'rectangle 108,68 292,172' \
    -fill none -strokewidth 2 -draw 'circle 124,84 124,78' \
    -fill black -stroke none \
    -font "$BOLD" -pointsize 18 -gravity center -draw 'text 0,-12 "STM32F103"' \
    -font "$MONO" -pointsize 13 -draw 'text 0,14 "72 MHz  SPI2"' \
    -gravity north -font "$SANS" -pointsize 14 -draw 'text 0,14 "Panel driven from flash"' \
    -gravity south -draw 'text 0,14 "400 x 240 window at column 200, row 120"' \
    "$tmp/p2.png"
bilevel "$tmp/p2.png" picture2.png
