#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws torvane.png, the 128 x 128 desktop icon: a gold "T" on a chip body
# with pins. Needs ImageMagick and the Liberation fonts; the output is
# committed.
set -eu
cd "$(dirname "$0")"
pins=""
for i in 0 1 2 3 4 5; do
  y=$((22 + i * 16))
  pins="$pins -draw \"rectangle 8,$y 24,$((y + 6))\" -draw \"rectangle 104,$y 120,$((y + 6))\""
done
eval convert -size 128x128 xc:none -fill "'rgb(170,170,170)'" $pins \
  -fill "'rgb(40,40,48)'" -draw "'roundrectangle 22,12 106,116 8,8'" \
  -fill "'rgb(90,90,100)'" -draw "'circle 36,26 40,26'" \
  -font Liberation-Serif-Bold -pointsize 72 -gravity center \
  -fill "'rgb(230,180,40)'" -annotate +0+4 T \
  -strip -define png:exclude-chunks=date,time torvane.png
