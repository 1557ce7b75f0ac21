#!/usr/bin/env bash
# Regenerates the image fixtures of the core tests in this folder. Needs
# python3, gcc with libgif-dev, ImageMagick (convert) and libopenjp2-tools.
# The tests themselves need none of these tools.
#   src_*.rgba / .grey   reference pixels (make_sources.py)
#   tga_*.tga            ImageMagick's TGA writer: types 1, 2, 3, 9, 10,
#                        bottom-up and top-down
#   jp2_*.jp2, j2k_*     opj_compress, lossless, 2 resolution levels (j2k_tiles:
#                        one level, one-pixel tiles)
#   png_*.png            ImageMagick's PNG writer, one file per colour type
#   anim_*.gif           giflib (make_gifs.c); anim_*.coalesce.rgba is
#                        ImageMagick's "-coalesce" of each, every frame RGBA
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
C=/usr/bin/convert

python3 make_sources.py
gcc -O1 -o "$tmp/make_gifs" make_gifs.c -lgif
"$tmp/make_gifs"
for g in anim_*.gif; do
  $C "$g" -coalesce "rgba:${g%.gif}.coalesce.rgba"
done

# ImageMagick writes the rows top first whatever the descriptor says, so the
# bottom-up files (descriptor bit 5 clear) are made from the flipped source:
# they then store the bottom row first, as the format defines. Each file is
# checked against its source through ImageMagick's own -auto-orient reading.
tga() {  # source, output, options...
  local src=$1 out=$2
  shift 2
  case "$out" in
    *topdown*) $C "$src" -orient TopLeft "$@" "$out" ;;
    *) $C "$src" -flip -orient BottomLeft "$@" "$out" ;;
  esac
  local fmt=rgb
  case "$src" in *.pam) fmt=rgba ;; *.pgm) fmt=gray ;; esac
  cmp <($C "$out" -auto-orient "$fmt:-") <($C "$src" "$fmt:-")
}
tga src_rgb.ppm tga_type2_24.tga -compress None
tga src_rgba.pam tga_type2_32.tga -compress None
tga src_rgb.ppm tga_type10_24.tga -compress RLE
tga src_rgba.pam tga_type10_32.tga -compress RLE
tga src_grey.pgm tga_type3.tga -compress None
tga src_pal256.ppm tga_type1.tga -type Palette -compress None
tga src_pal256.ppm tga_type9.tga -type Palette -compress RLE
tga src_rgb.ppm tga_topdown.tga -compress None

# PNG files of each colour type from ImageMagick (libpng underneath); they
# carry a bKGD chunk before their image data. No time stamps.
P=(-define png:exclude-chunks=date,time)
$C src_rgb.ppm "${P[@]}" PNG24:png_rgb.png
$C src_rgba.pam "${P[@]}" PNG32:png_rgba.png
$C src_grey.pgm "${P[@]}" -define png:color-type=0 -define png:bit-depth=8 png_grey.png
$C src_pal256.ppm "${P[@]}" PNG8:png_pal256.png

opj_compress -i src_rgb.ppm -o jp2_rgb.jp2 -n 2 >/dev/null
opj_compress -i src_rgba.pam -o jp2_rgba.jp2 -n 2 >/dev/null
opj_compress -i src_grey.pgm -o jp2_grey.jp2 -n 2 >/dev/null
opj_compress -i src_rgb.ppm -o j2k_rgb.j2k -n 2 >/dev/null
# 1,200 tiles of one pixel each.
opj_compress -i src_tiles.pgm -o j2k_tiles.j2k -n 1 -t 1,1 >/dev/null

rm -f src_*.ppm src_*.pam src_*.pgm
chmod 644 ./*.png ./*.gif ./*.rgba ./*.grey ./*.tga ./*.jp2 ./*.j2k
