#!/usr/bin/env bash
# Draws the PNG sizes of the application icon from the same shapes as
# data/icons/qv5713-upgrade.svg (64 x 64 units), with ImageMagick's own primitives so that
# no SVG renderer is needed. Run it after changing the SVG; the PNGs are kept in git.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
scale() {  # scale SIZE NUMBERS...: each number from 64 units to SIZE pixels
  local size=$1; shift
  awk -v k="$size" 'BEGIN { for (i = 1; i < ARGC; i++) printf "%s%.2f", (i > 1 ? " " : ""), ARGV[i] * k / 64 }' "$@"
}
points() {  # points SIZE x,y ...
  local size=$1; shift
  local out=()
  for p in "$@"; do out+=("$(scale "$size" "${p%,*}"),$(scale "$size" "${p#*,}")"); done
  echo "${out[*]}"
}
for size in 16 32 48 64 256; do
  convert -size "${size}x${size}" xc:none \
    -fill '#1f4e8c' -draw "roundrectangle $(scale "$size" 2 2 62 62 10 10)" \
    -fill none -stroke '#6f9bd1' -strokewidth "$(scale "$size" 2)" \
    -draw "roundrectangle $(scale "$size" 6 6 58 58 7 7)" -stroke none \
    -fill white -draw "polygon $(points "$size" 32,11 49,29 38,29 38,41 26,41 26,29 15,29)" \
    -draw "roundrectangle $(scale "$size" 14 46 50 52 2 2)" \
    -strip "PNG32:qv5713-upgrade-$size.png"
done
