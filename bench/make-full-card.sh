#!/usr/bin/env bash
# Builds a "full card": a 2112 MiB FAT32 image with 32 KiB clusters (as cameras format SDHC
# cards) holding about 1.7 GB of camera-sized JPEGs (3-5 MB each) and a few films, with
# some pictures deleted afterwards.
#   make-full-card.sh OUT.img
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make-full-card.sh OUT.img}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A few large pictures with photographic noise, so they compress like a camera's.
for i in 1 2 3 4 5 6; do
  convert -size 4000x3000 "plasma:fractal" -seed "$i" -attenuate 0.3 +noise Gaussian \
    -quality 90 "$work/base$i.jpg"
done
ls -l "$work"/base*.jpg | awk '{s+=$5} END {printf "base pictures: %.1f MB average\n", s/NR/1e6}' >&2
python3 "$here/make-copies.py" "$work/pics" 1700000000 "$work"/base*.jpg >/dev/null
for i in 1 2 3; do
  for f in 1 2 3 4 5 6 7 8; do
    convert -size 640x480 "plasma:fractal" -seed "$((i * 10 + f))" -quality 85 "$work/f$f.jpg"
  done
  python3 "$here/../samples/make-avi.py" "$work/MVI_000$i.AVI" "$work"/f?.jpg
done

mkdir -p "$(dirname "$out")"
rm -f "$out"
truncate -s 2112M "$out"
mkfs.fat -F 32 -s 64 -n CAMERA "$out" >/dev/null
mmd -i "$out" ::/DCIM
mcopy -i "$out" "$work"/MVI_*.AVI "$work"/pics/*.JPG ::/DCIM/
# Every seventh picture deleted, as a user erasing some would.
for f in "$work"/pics/*.JPG; do
  n=$(basename "$f" .JPG); n=${n#IMG_}
  if (( 10#$n % 7 == 3 )); then echo "::/DCIM/$(basename "$f")"; fi
done | xargs mdel -i "$out"
echo "$out"
