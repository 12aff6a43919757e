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

# --- Picture 1: a mountain lake, as a line drawing ------------------------
convert -size 800x480 xc:white -stroke black -fill none -strokewidth 3 \
    -draw 'rectangle 10,10 789,469' \
    -draw 'polyline 10,300 120,170 190,230 300,90 380,190 430,150 520,260 600,120 700,230 789,180' \
    -draw 'polyline 270,125 300,90 330,128 315,122 300,135 285,122 270,125' \
    -draw 'polyline 575,150 600,120 628,152 612,146 600,158 588,146 575,150' \
    -draw 'line 10,300 789,300' \
    -draw 'circle 660,70 660,40' \
    -strokewidth 2 \
    -draw 'line 660,22 660,12' -draw 'line 660,118 660,128' -draw 'line 612,70 602,70' -draw 'line 708,70 718,70' \
    -draw 'line 626,36 619,29' -draw 'line 694,36 701,29' -draw 'line 626,104 619,111' -draw 'line 694,104 701,111' \
    -draw 'polyline 60,330 90,326 120,330' -draw 'polyline 200,350 250,345 300,350' \
    -draw 'polyline 420,335 470,330 520,335' -draw 'polyline 600,360 650,355 700,360' \
    -draw 'polyline 150,390 210,384 270,390' -draw 'polyline 480,400 540,394 600,400' \
    -draw 'polyline 330,430 400,424 470,430' \
    -draw 'polyline 180,60 190,52 200,60 210,52 220,60' \
    -draw 'polyline 230,80 238,74 246,80 254,74 262,80' \
    -fill black -stroke none \
    -draw 'polygon 60,300 80,230 100,300' -draw 'rectangle 77,300 83,315' \
    -draw 'polygon 110,300 125,250 140,300' \
    -draw 'polygon 700,300 725,215 750,300' -draw 'rectangle 722,300 728,318' \
    -font "$SERIF" -pointsize 28 -draw 'text 30,455 "Mountain lake at dawn"' \
    "$tmp/p1.png"
bilevel "$tmp/p1.png" picture1.png

# --- Picture 2: a test card ----------------------------------------------
convert -size 800x480 xc:white -stroke black -fill none -strokewidth 2 \
    -draw 'rectangle 4,4 795,475' \
    -draw 'circle 400,240 400,40' -draw 'line 0,240 799,240' -draw 'line 400,0 400,479' \
    -fill black -stroke none \
    -draw 'rectangle 20,20 60,60' -draw 'rectangle 739,20 779,60' \
    -draw 'rectangle 20,419 60,459' -draw 'rectangle 739,419 779,459' \
    -font "$BOLD" -pointsize 40 -draw 'text 270,140 "TEST CARD"' \
    -font "$MONO" -pointsize 22 -draw 'text 300,300 "800 x 480 · 1 bit"' \
    "$tmp/p2.png"
bilevel "$tmp/p2.png" picture2.png

# --- Base picture of the clock -------------------------------------------
# The glyph strip (columns 240-479, rows 180-283) is left white: the partial
# refreshes draw the time there. A frame and labels around it make it a
# clock panel.
convert -size 800x480 xc:white -stroke black -fill none -strokewidth 4 \
    -draw 'roundrectangle 220,160 499,303 16,16' \
    -strokewidth 2 -draw 'roundrectangle 212,152 507,311 20,20' \
    -fill black -stroke none \
    -font "$BOLD" -pointsize 30 -draw 'text 300,130 "STATION CLOCK"' \
    -font "$SANS" -pointsize 20 -draw 'text 268,345 "partial refresh window"' \
    "$tmp/base.png"
bilevel "$tmp/base.png" basemap.png
