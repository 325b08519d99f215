#!/usr/bin/env bash
# Reading an evidence image against reading the raw card it was made from: the same card
# acquired as EWF (uncompressed, and deflate-compressed), scanned by lumisave-cli from each,
# with the read speed of the raw image (cat) beside it. Prints seconds and ratios; the scans
# must list the same items.
#   evidence-read.sh [BUILD_DIR] [CARD_IMAGE] [WORK_DIR]
# CARD_IMAGE defaults to the full card of nothing-lost.sh; its EWF copies are made once in
# WORK_DIR (default bench/out/evidence) and kept for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
card=${2:-$here/out/nothing-lost/card.img}
work=${3:-$here/out/evidence}
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -f "$card" ]] || { echo "no $card: run bench/nothing-lost.sh first, or name a card image" >&2; exit 2; }
command -v ewfacquirestream >/dev/null || { echo "ewfacquirestream (ewf-tools) is missing" >&2; exit 2; }
mkdir -p "$work"
for kind in none fast; do
  if [[ ! -f "$work/$kind.E01" ]]; then
    compression=none
    [[ $kind == fast ]] && compression=deflate:fast
    ewfacquirestream -q -c "$compression" -S 4000000000 -t "$work/$kind" < "$card" > "$work/$kind.log"
  fi
done

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
cat "$card" "$work"/*.E01 > /dev/null  # all of it in the page cache, as for every run below
raw_read=$(seconds cat "$card")
"$cli" scan "$card" > "$work/raw.txt"
raw_scan=$(seconds "$cli" scan "$card")
printf 'card: %s, %d MiB\n' "$(basename "$card")" $(( $(stat -c %s "$card") >> 20 ))
printf 'cat raw image:            %6.2f s\n' "$raw_read"
printf 'scan raw image:           %6.2f s\n' "$raw_scan"
for kind in none fast; do
  "$cli" scan "$work/$kind.E01" > "$work/$kind.txt"
  cmp -s "$work/raw.txt" "$work/$kind.txt" || { echo "the scan of $kind.E01 lists other items than the raw card's" >&2; exit 1; }
  t=$(seconds "$cli" scan "$work/$kind.E01")
  printf 'scan E01, %-12s  %6.2f s  %.2fx the raw scan, E01 %d MiB\n' "$(grep -q none <<<"$kind" && echo uncompressed || echo deflate:fast)" \
    "$t" "$(echo "$t / $raw_scan" | bc -l)" $(( $(stat -c %s "$work/$kind.E01") >> 20 ))
done
