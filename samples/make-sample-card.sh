#!/usr/bin/env bash
# Builds a small camera card image: a 32 MiB FAT16 volume labelled CAMERA holding pictures
# made here with ImageMagick, some deleted afterwards (as a user who erased them would),
# one damaged picture, and a short Motion-JPEG film.
#   make-sample-card.sh [OUT.img]      (default: samples/out/card.img)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/out/card.img}
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The captions are drawn with a font named by its file: ImageMagick's default font comes from
# the Ghostscript fonts, which a minimal installation does not have.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [[ ! -r "$font" ]]; then
  echo "make-sample-card.sh: the font $font is missing (package fonts-dejavu-core)" >&2
  exit 1
fi

colours=(skyblue seagreen orange tomato gold orchid steelblue khaki)
for i in $(seq 1 8); do
  c=${colours[$((i - 1))]}
  convert -size 1024x768 "gradient:${c}-white" \
    -fill "rgba(0,0,0,0.25)" -draw "circle $((200 + i * 60)),380 $((260 + i * 60)),470" \
    -fill white -font "$font" -pointsize 72 -gravity south -annotate +0+40 "IMG_000$i" \
    -quality 88 "$work/IMG_000$i.JPG"
done
for i in 1 2 3 4 5 6; do
  convert -size 320x240 "plasma:fractal" -seed "$i" -quality 80 "$work/frame$i.jpg"
done
python3 "$here/make-avi.py" "$work/MVI_0001.AVI" "$work"/frame*.jpg
# A picture whose header was lost: its markers can be walked, but it does not decode, so
# it is found yet never listed.
printf '\377\330\377\332\000\010\001\001\000\000\077\000' > "$work/IMG_0009.JPG"
head -c 20000 /dev/urandom | tr -d '\377' >> "$work/IMG_0009.JPG"
printf '\377\331' >> "$work/IMG_0009.JPG"

# Made aside and moved into place when complete: a card half made by a failed run is never
# taken for a finished one.
card="$work/card.img"
truncate -s 32M "$card"
mkfs.fat -F 16 -n CAMERA "$card" >/dev/null
mmd -i "$card" ::/DCIM ::/DCIM/100CANON ::/DCIM/101CANON
mcopy -i "$card" "$work/MVI_0001.AVI" "$work"/IMG_000[1-6].JPG ::/DCIM/100CANON/
mcopy -i "$card" "$work"/IMG_000[7-9].JPG ::/DCIM/101CANON/
mdel -i "$card" ::/DCIM/100CANON/IMG_0002.JPG ::/DCIM/100CANON/IMG_0005.JPG ::/DCIM/101CANON/IMG_0007.JPG
mv -f "$card" "$out"
echo "$out"
