#!/usr/bin/env bash
# Builds the labelled set that the threshold of similar pictures is chosen on (bench_similar
# reads it): real photographs of the MATE desktop's backgrounds (Debian: mate-backgrounds), each
# as a site would serve it (1024 pixels wide, JPEG quality 85) and in the variants a page holds
# of one picture: scaled to 25-200%, saved again at JPEG quality 50-95, as PNG and WebP, with a
# caption drawn on, cut by 3% at each edge. Beside them, pictures that are distinct but look
# alike: one design in four colourings, a light and a dark one, and abstract backgrounds.
#
# Names: <label>__<variant>.<type>; files of one label are one picture.
# Usage: bench/similar-set.sh FOLDER   (needs ImageMagick; scripts/install-deps installs it)
set -euo pipefail
out=${1:?usage: $0 FOLDER}
source=/usr/share/backgrounds/mate
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -d "$source/nature" ] || { echo "$0: $source missing (install mate-backgrounds)" >&2; exit 1; }
mkdir -p "$out"

photos=("$source"/nature/*.jpg "$source/abstract/Elephants.jpg")
for photo in "${photos[@]}"; do
    label=$(basename "${photo%.*}")
    base="$out/${label}__original.jpg"
    "$convert" "$photo" -resize 1024x -quality 85 "$base"
    for scale in 25 50 75 150 200; do
        "$convert" "$base" -resize "${scale}%" -quality 85 "$out/${label}__scaled${scale}.jpg"
    done
    for quality in 50 70 95; do
        "$convert" "$base" -quality "$quality" "$out/${label}__quality${quality}.jpg"
    done
    "$convert" "$base" "$out/${label}__converted.png"
    "$convert" "$base" -quality 80 "$out/${label}__converted.webp"
    "$convert" "$base" -gravity south -fill white -stroke black -strokewidth 1 \
        -font "$font" -pointsize 40 -annotate +0+20 "holiday 2023 · photo by a.user" \
        -quality 85 "$out/${label}__caption.jpg"
    "$convert" "$base" -gravity center -crop 94%x94%+0+0 +repage -quality 85 \
        "$out/${label}__cropped.jpg"
done
# The package's own larger copy of one photograph: a page's "original" link.
"$convert" "$source/abstract/Elephants_3840x2160.jpg" -quality 90 \
    "$out/Elephants__package3840.jpg"

# Distinct pictures, some of them near copies of each other's design.
for picture in "$source"/desktop/Ubuntu-Mate-*-no-logo.png "$source"/desktop/MATE-Stripes-*.png \
    "$source"/desktop/Stripes.png "$source"/abstract/{Flow,Gulp,Silk,Spring,Waves}.png; do
    label=$(basename "${picture%.*}")
    "$convert" "$picture" -resize 1024x -quality 85 "$out/${label}__original.jpg"
done
ls "$out" | wc -l
