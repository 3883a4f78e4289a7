#!/usr/bin/env bash
# Redraws the two banner pictures (ImageMagick). The fill strip repeats the banner's
# background so that the banner can stretch with the window.
set -euo pipefail
cd "$(dirname "$0")"
top='#1d4f91'
bottom='#6bb3e8'
convert -size 656x105 "gradient:$top-$bottom" \
    -font DejaVu-Sans-Bold -pointsize 44 -fill white -stroke '#0b2a52' -strokewidth 1 \
    -annotate +24+58 'Galvora' \
    -stroke none -font DejaVu-Sans -pointsize 16 -fill '#ffe680' \
    -annotate +28+88 'Norvale www.norvale.example' \
    -strip -quality 90 banner.jpg
convert -size 11x105 "gradient:$top-$bottom" -strip -quality 90 banner_fill.jpg
