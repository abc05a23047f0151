#!/bin/sh
# Makes the program's icon file: SVG -> one 128 x 128 image with 32 bits per
# pixel (PNG-compressed, as icon files hold large images) in an .ico.
#   make_icon.sh RSVG_CONVERT SVG PNG ICO
set -eu
"$1" --width 128 --height 128 --format png --output "$3" "$2"
size=$(wc -c <"$3")
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
{
  printf '\000\000\001\000\001\000'          # an icon file with one image
  printf '\200\200\000\000\001\000\040\000'  # 128 x 128, no palette, 1 plane, 32 bits
  le32 "$size"                               # its bytes
  le32 22                                    # where they start
  cat "$3"
} >"$4"
