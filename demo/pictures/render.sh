#!/bin/sh
# Renders the demonstration pictures and the clock glyphs as one-bit PNGs
# (white paper, black strokes). Run by hand when a picture should change; the
# PNGs are committed and the build converts them with epdpic.
# Needs Debian's imagemagick and fonts-dejavu-core.
set -eu
cd "$(dirname "$0")"

FONTS=/usr/share/fonts/truetype/dejavu
SANS=$FONTS/DejaVuSans.ttf
BOLD=$FONTS/DejaVuSans-Bold.ttf
SERIF=$FONTS/DejaVuSerif.ttf
MONO=$FONTS/DejaVuSansMono.ttf

# Grey to one bit, no dates or names in the file, so a re-run changes nothing.
bilevel() {
    convert "$1" -colorspace Gray -threshold 50% -type Bilevel -strip \
        -define png:exclude-chunks=date,time -define png:bit-depth=1 "PNG:$2"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- Clock glyphs: 48 x 104, digits 0-9 and the colon ----------------------
# Each digit is drawn large, trimmed to its ink, squeezed to 40 x 92 (the
# glyph cell is tall and narrow) and centred in the cell.
for d in 0 1 2 3 4 5 6 7 8 9; do
    convert -background white -fill black -font "$BOLD" -pointsize 300 \
        "label:$d" -trim +repage -resize '40x92!' \
        -gravity center -extent 48x104 "$tmp/d$d.png"
    bilevel "$tmp/d$d.png" "glyphs/digit$d.png"
done
# The colon: two round dots at the digits' x-height and baseline.
convert -size 48x104 xc:white -fill black \
    -draw 'circle 24,34 32,34' -draw 'circle 24,80 32,80' "$tmp/colon.png"
bilevel "$tmp/colon.png" glyphs/colon.png
# The blank glyph.
convert -size 48x104 xc:white "$tmp/blank.png"
bilevel "$tmp/blank.png" glyphs/blank.png

# --- Picture 1: a mountain lake at dawn, as a line drawing ----------------
# Drawn back to front: sun and clouds, the far range, the near range (filled
# white, so it hides the far one), the shore, the water, trees and a hut.
waves=''
for y in 326 350 378 410; do
    x=$(( (y * 37) % 90 ))
    while [ $x -lt 780 ]; do
        w=$(( 30 + (x + y) % 40 ))
        waves="$waves path 'M $x,$y q $((w/2)),-6 $w,0'"
        x=$(( x + w + 70 + (x * y) % 90 ))
    done
done
rays=''
for a in 0 30 60 90 120 150 180 210 240 270 300 330; do
    rays="$rays $(awk -v a=$a 'BEGIN{r=a*3.14159265/180; printf "line %d,%d %d,%d", 640+cos(r)*44, 92+sin(r)*44, 640+cos(r)*62, 92+sin(r)*62}')"
done
convert -size 800x480 xc:white -stroke black -fill none -strokewidth 3 \
    -draw 'circle 640,92 640,60' -strokewidth 2 -draw "$rays" \
    -draw "path 'M 90,80 q 10,-22 32,-12 q 14,-20 36,-4 q 22,-4 22,16 z'" \
    -draw "path 'M 360,56 q 8,-16 26,-9 q 12,-16 30,-3 q 18,-2 18,12 z'" \
    -draw "path 'M 230,58 l 9,-7 l 9,7 l 9,-7 l 9,7'" \
    -draw "path 'M 268,80 l 7,-5 l 7,5 l 7,-5 l 7,5'" \
    -draw "path 'M 205,90 l 6,-4 l 6,4 l 6,-4 l 6,4'" \
    -fill white -strokewidth 3 \
    -draw "path 'M -5,300 L -5,230 L 90,150 L 150,200 L 250,110 L 330,185 L 400,140 L 470,205 L 560,100 L 660,190 L 720,160 L 805,215 L 805,300 Z'" \
    -draw "path 'M -5,300 L -5,265 L 60,235 L 130,270 L 230,180 L 300,240 L 350,215 L 430,285 L 520,200 L 610,260 L 700,225 L 805,275 L 805,300 Z'" \
    -fill none -strokewidth 2 \
    -draw "path 'M 226,132 L 236,140 L 246,130 L 256,141 L 270,131'" \
    -draw "path 'M 535,125 L 547,136 L 560,124 L 572,138 L 586,126'" \
    -draw "path 'M 213,196 L 222,202 L 232,194 L 241,203 L 252,197'" \
    -strokewidth 3 -draw 'line 0,300 799,300' \
    -strokewidth 2 -draw "$waves" \
    -fill black -stroke none \
    -draw 'polygon 40,300 62,222 84,300' -draw 'polygon 47,268 62,210 77,268' -draw 'rectangle 59,300 65,316' \
    -draw 'polygon 95,300 112,248 129,300' -draw 'rectangle 110,300 114,310' \
    -draw 'polygon 680,300 708,206 736,300' -draw 'polygon 688,262 708,194 728,262' -draw 'rectangle 705,300 711,320' \
    -draw 'polygon 742,300 760,240 778,300' -draw 'rectangle 758,300 762,312' \
    -stroke black -fill white -strokewidth 3 \
    -draw 'rectangle 590,266 640,300' -draw 'polygon 582,268 615,240 648,268' \
    -fill black -stroke none -draw 'rectangle 609,280 621,300' \
    -fill none -stroke black -strokewidth 2 -draw 'rectangle 4,4 795,475' \
    -fill black -stroke none -font "$SERIF" -pointsize 26 -draw 'text 24,462 "Mountain lake at dawn"' \
    "$tmp/p1.png"
bilevel "$tmp/p1.png" picture1.png

# --- Picture 2: a test card -------------------------------------------------
# Ruler ticks round the edge, a 100-pixel grid, the centre circle, a fan of
# lines, checkerboards of 1 to 8 pixels, grey steps as ordered dither, and
# type in three faces.
ticks=''
x=0
while [ $x -le 800 ]; do
    l=6; [ $((x % 50)) -eq 0 ] && l=14; [ $((x % 100)) -eq 0 ] && l=22
    ticks="$ticks line $x,0 $x,$l line $x,479 $x,$((479 - l))"
    x=$((x + 10))
done
y=0
while [ $y -le 480 ]; do
    l=6; [ $((y % 50)) -eq 0 ] && l=14; [ $((y % 100)) -eq 0 ] && l=22
    ticks="$ticks line 0,$y $l,$y line 799,$y $((799 - l)),$y"
    y=$((y + 10))
done
fan=''
for a in $(seq 0 6 180); do
    fan="$fan $(awk -v a=$a 'BEGIN{r=a*3.14159265/180; printf "line %d,%d %d,%d", 400, 240, 400+cos(r)*150, 240-sin(r)*150}')"
done
grid=''
for x in 100 200 300 500 600 700; do grid="$grid line $x,30 $x,450"; done
for y in 100 380; do grid="$grid line 30,$y 770,$y"; done
# Checkerboards of 1, 2, 4 and 8 pixels, 64 x 64 each.
for s in 1 2 4 8; do
    convert -size $((2 * s))x$((2 * s)) xc:white -fill black \
        -draw "rectangle 0,0 $((s - 1)),$((s - 1))" -draw "rectangle $s,$s $((2 * s - 1)),$((2 * s - 1))" \
        "$tmp/cell$s.png"
    convert -size 64x64 tile:"$tmp/cell$s.png" "$tmp/check$s.png"
done
# Eight grey steps, white to black, dithered to one bit.
steps=''
for i in 0 1 2 3 4 5 6 7; do steps="$steps -fill gray$((100 - i * 100 / 7)) -draw \"rectangle $((i * 60)),0 $((i * 60 + 59)),39\""; done
eval convert -size 480x40 xc:white $steps "$tmp/steps_grey.png"
convert "$tmp/steps_grey.png" -colorspace Gray -ordered-dither o8x8 "$tmp/steps.png"
convert -size 800x480 xc:white -stroke black -fill none -strokewidth 1 \
    -draw "$ticks" -draw "$grid" -draw "$fan" \
    -strokewidth 3 -draw 'circle 400,240 400,80' -draw 'rectangle 30,30 769,449' \
    -fill white -stroke black -strokewidth 2 -draw 'rectangle 250,250 550,330' \
    -fill black -stroke none \
    -draw 'circle 60,60 60,46' -draw 'circle 739,60 739,46' -draw 'circle 60,419 60,405' -draw 'circle 739,419 739,405' \
    -font "$BOLD" -pointsize 34 -gravity north -draw 'text 0,40 "TEST CARD"' \
    -font "$MONO" -pointsize 22 -gravity north -draw 'text 0,262 "800 x 480  1 bit"' \
    -font "$SANS" -pointsize 18 -gravity north -draw 'text 0,296 "Fast full refresh"' \
    -gravity northwest -font "$SERIF" -pointsize 16 -draw 'text 48,126 "Serif 16"' \
    -font "$SANS" -pointsize 16 -draw 'text 48,150 "Sans 16"' \
    -font "$MONO" -pointsize 16 -draw 'text 48,174 "Mono 16"' \
    -font "$SANS" -pointsize 11 -draw 'text 48,198 "small type, 11 points"' \
    "$tmp/check1.png" -geometry +620+120 -composite \
    "$tmp/check2.png" -geometry +690+120 -composite \
    "$tmp/check4.png" -geometry +620+190 -composite \
    "$tmp/check8.png" -geometry +690+190 -composite \
    "$tmp/steps.png" -geometry +160+392 -composite \
    -fill none -stroke black -strokewidth 1 -draw 'rectangle 159,391 640,432' \
    "$tmp/p2.png"
bilevel "$tmp/p2.png" picture2.png

# --- Base picture of the clock -----------------------------------------------
# The glyph strip (columns 240-479, rows 180-283) is left white: the partial
# refreshes draw the time there. Round it: a framed clock panel with a title,
# minute ticks along the frame, a dial on the left that shows ten o'clock and
# a small timetable on the right.
mticks=''
x=228
while [ $x -le 492 ]; do
    l=4; [ $(((x - 228) % 66)) -eq 0 ] && l=9
    mticks="$mticks line $x,158 $x,$((158 - l)) line $x,306 $x,$((306 + l))"
    x=$((x + 11))
done
dial=''
for h in 0 1 2 3 4 5 6 7 8 9 10 11; do
    dial="$dial $(awk -v h=$h 'BEGIN{r=h*30*3.14159265/180; l=(h%3==0)?16:8; printf "line %d,%d %d,%d", 110+sin(r)*78, 232-cos(r)*78, 110+sin(r)*(78-l), 232-cos(r)*(78-l)}')"
done
convert -size 800x480 xc:white -stroke black -fill none \
    -strokewidth 4 -draw 'roundrectangle 226,166 493,297 12,12' \
    -strokewidth 2 -draw 'roundrectangle 216,156 503,307 18,18' -draw "$mticks" \
    -strokewidth 3 -draw 'circle 110,232 110,144' -strokewidth 2 -draw "$dial" \
    -strokewidth 5 -draw 'line 110,232 110,172' -draw 'line 110,232 75,212' \
    -fill black -stroke none -draw 'circle 110,232 110,226' \
    -draw 'rectangle 0,0 799,64' -draw 'rectangle 0,430 799,479' \
    -fill white -font "$BOLD" -pointsize 34 -gravity north -draw 'text 0,12 "STATION CLOCK"' \
    -font "$SANS" -pointsize 18 -gravity south -draw 'text 0,14 "Six partial refreshes: 10:00 to 10:05"' \
    -fill black -gravity northwest -font "$SANS" -pointsize 18 \
    -gravity north -draw 'text -40,118 "Partial refresh"' -draw 'text -40,320 "Window 240 x 104"' \
    -gravity northwest \
    -font "$BOLD" -pointsize 18 -draw 'text 560,150 "Departures"' \
    -font "$MONO" -pointsize 16 \
    -draw 'text 560,182 "10:02  North"' -draw 'text 560,206 "10:04  Harbour"' \
    -draw 'text 560,230 "10:05  Airport"' -draw 'text 560,254 "10:12  Old Town"' \
    -stroke black -strokewidth 1 -draw 'line 560,174 740,174' \
    "$tmp/base.png"
bilevel "$tmp/base.png" basemap.png
