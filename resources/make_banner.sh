#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws banner.png, the program's banner: "Torvane" in gold lettering with a
# dark drop shadow on light grey (192, 192, 192), 363 x 45 pixels in 256
# colours. Needs ImageMagick and the Liberation fonts; the output is committed.
set -eu
cd "$(dirname "$0")"

size=363x45
font=Liberation-Serif-Bold
points=40
text=Torvane

convert -size "$size" xc:'rgb(192,192,192)' \
  \( -size "$size" xc:none -font "$font" -pointsize "$points" -gravity center \
     -fill 'rgb(40,32,16)' -annotate +3+3 "$text" -blur 0x1 \) \
  -compose Over -composite \
  \( -size "$size" gradient:'rgb(255,240,160)-rgb(166,118,0)' \
     \( -size "$size" xc:black -font "$font" -pointsize "$points" -gravity center \
        -fill white -annotate +0+0 "$text" \) \
     -alpha off -compose CopyOpacity -composite \) \
  -compose Over -composite \
  -font "$font" -pointsize "$points" -gravity center \
  -fill none -stroke 'rgb(120,84,0)' -strokewidth 1 -annotate +0+0 "$text" \
  +dither -colors 256 -fuzz 1% -fill 'rgb(192,192,192)' -opaque 'rgb(192,192,192)' \
  -strip -define png:exclude-chunks=date,time PNG8:banner.png
