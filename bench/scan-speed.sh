#!/usr/bin/env bash
# Scan and recover beside the warm read speed of the same image, with the peak memory of
# each, on a card image and on a large sparse image (a 64 GiB card with no file system the
# program reads, so that the raw scan looks at every 512-byte sector).
#   scan-speed.sh BUILD_DIR IMAGE [SPARSE_GIB]
# The wizard's scan page is measured on the card too, under xvfb-run.
# SPARSE_GIB (default 64; 0 leaves the sparse image out) is made in a temporary folder, with
# eight pictures recovered from the card written into it far apart, and removed afterwards. Recover
# writes into a temporary folder too. Nothing is written to IMAGE.
set -euo pipefail
build=${1:?usage: scan-speed.sh BUILD_DIR IMAGE [SPARSE_GIB]}
image=${2:?usage: scan-speed.sh BUILD_DIR IMAGE [SPARSE_GIB]}
sparse_gib=${3:-64}
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -r "$image" ]] || { echo "cannot read $image" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() {  # the wall time /usr/bin/time wrote, in seconds
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$1"
}
peak_mib() {
  awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$1"
}

row() {  # label, bytes, cat seconds, command...
  local label=$1 bytes=$2 cat_s=$3; shift 3
  /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/$label.out" 2> "$work/$label.err" || {
    echo "$label failed:" >&2; cat "$work/$label.err" >&2; exit 1; }
  local wall
  wall=$(seconds "$work/time.txt")
  printf '%-14s %8.2f s %9.1f MB/s %7.1fx cat   peak %7.1f MiB\n' "$label" "$wall" \
    "$(echo "$bytes / 1000000 / $wall" | bc -l)" "$(echo "$wall / $cat_s" | bc -l)" "$(peak_mib "$work/time.txt")"
}

measure() {  # name, image
  local name=$1 img=$2 bytes cat_s
  bytes=$(stat -c %s "$img")
  cat "$img" > /dev/null  # warm the page cache
  /usr/bin/time -v -o "$work/time.txt" cat "$img" > /dev/null
  cat_s=$(seconds "$work/time.txt")
  echo "== $name: $(basename "$img"), $(echo "$bytes / 1000000" | bc) MB"
  printf '%-14s %8.2f s %9.1f MB/s %7s       peak %7.1f MiB\n' cat "$cat_s" \
    "$(echo "$bytes / 1000000 / $cat_s" | bc -l)" 1.0x "$(peak_mib "$work/time.txt")"
  row scan "$bytes" "$cat_s" "$cli" scan "$img"
  echo "               $(tail -n 1 "$work/scan.out")"
  rm -rf "$work/out"
  row recover "$bytes" "$cat_s" "$cli" recover "$img" --to "$work/out" --overwrite
  echo "               recovered $(find "$work/out" -type f | wc -l) files, $(du -sm "$work/out" | cut -f1) MiB"
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
measure card "$image"

# The wizard's scan page on the same card, on a virtual display: until "Found N pictures"
# and until the tiles in view show their thumbnails.
wizard_bench="$build/bench/wizardscan/lumisave_wizard_scan_bench"
if [[ -x "$wizard_bench" ]] && command -v xvfb-run > /dev/null; then
  xvfb-run -a "$wizard_bench" "$image"
else
  echo "wizard scan page: not measured (no $wizard_bench or no xvfb-run)"
fi

if [[ "$sparse_gib" != 0 ]]; then
  # Pictures recovered from the card, placed in the large image at sector-aligned offsets
  # spread over its length; everything else reads as zeros.
  big="$work/sparse-${sparse_gib}G.img"
  truncate -s "${sparse_gib}G" "$big"
  mv "$work/out" "$work/pictures"
  i=0
  while IFS= read -r -d '' picture && (( i < 8 )); do
    dd if="$picture" of="$big" bs=512 seek=$(( (i * 2 + 1) * sparse_gib * 1024 * 1024 * 2 / 16 + 7 )) \
      conv=notrunc status=none
    i=$((i + 1))
  done < <(find "$work/pictures" -type f -name '*.JPG' -print0 | sort -z)
  rm -rf "$work/pictures"
  measure "sparse raw" "$big"
fi
