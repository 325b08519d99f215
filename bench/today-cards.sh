#!/usr/bin/env bash
# Today's cards, measured beside PhotoRec: a 4 GiB exFAT card (128 KiB clusters) made by the
# shared yardstick with every corpus picture, film, camera RAW, HEIF picture and PNG, a third
# deleted; then the same card with both boot regions zeroed, which only a raw scan can read.
# Prints each run's score, time and peak memory.
#   today-cards.sh [BUILD_DIR] [WORK_DIR]
# The card is made once in WORK_DIR (default bench/out/today-cards) and kept for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
work=${2:-$here/out/today-cards}
yardstick=$here/../../shared/bench
corpus=$here/../../shared/corpus
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -x "$yardstick/make-volume" && -d "$corpus/mp4" ]] || { echo "no shared yardstick or corpus beside the project: nothing to measure" >&2; exit 2; }
mkdir -p "$work"
card=$work/card.img
if [[ ! -f "$card.truth.tsv" ]]; then
  "$yardstick/make-volume" --fs exfat --size 4G --cluster 128K --delete 0.33 --background random --seed 1 \
    "$card" "$corpus/jpeg" "$corpus/mp4" "$corpus/heic" "$corpus/raw" "$corpus/png" "$corpus/avi"
fi
wiped=$work/wiped.img
if [[ ! -f "$wiped" ]]; then
  cp --reflink=auto "$card" "$wiped"
  # The main and the backup boot region: 24 sectors of 512 bytes.
  dd if=/dev/zero of="$wiped" bs=512 count=24 conv=notrunc status=none
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {  # NAME TOOL IMAGE
  LUMISAVE_CLI="$cli" "$yardstick/run-peer" "$2" "$3" "$out/$1" | tail -n 1
  "$yardstick/score" "$card.truth.tsv" "$out/$1"
}
echo "== exFAT card, ours"
run ours ours "$card"
if command -v photorec >/dev/null; then
  echo "== exFAT card, PhotoRec (all its kinds)"
  run photorec photorec-all "$card"
else
  echo "== PhotoRec is not installed (package testdisk): no comparison"
fi
echo "== boot regions zeroed, ours (raw scan)"
run wiped ours "$wiped"
