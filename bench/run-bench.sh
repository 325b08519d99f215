#!/usr/bin/env bash
# Measures scan and recover on a full card beside the warm read speed of the same image.
#   run-bench.sh [BUILD_DIR] [IMAGE]
# Builds the image with make-full-card.sh when it is missing. Prints wall times, the ratio to
# `cat IMAGE > /dev/null`, MB/s, pictures per second and peak memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
image=${2:-$here/out/full-card.img}
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
mkdir -p "$(dirname "$image")"
[[ -f "$image" ]] || "$here/make-full-card.sh" "$image" >/dev/null
size=$(stat -c %s "$image")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat "$image" > /dev/null  # warm the page cache
t0=$(date +%s.%N); cat "$image" > /dev/null; t1=$(date +%s.%N)
cat_s=$(echo "$t1 - $t0" | bc -l)

measure() {  # label, command...
  local label=$1; shift
  /usr/bin/time -v -o "$out/time.txt" "$@" > "$out/$label.out" 2>/dev/null
  local wall peak cpu
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$out/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time.txt")
  cpu=$(awk -F': ' '/Percent of CPU/ {print $2}' "$out/time.txt")
  local found
  found=$(grep -c . "$out/$label.out" || true)
  printf '%-8s %7.2f s  %5.1fx cat  %7.1f MB/s  %6.1f items/s  peak %6.1f MiB  cpu %s\n' "$label" "$wall" \
    "$(echo "$wall / $cat_s" | bc -l)" "$(echo "$size / 1000000 / $wall" | bc -l)" \
    "$(echo "$found / $wall" | bc -l)" "$(echo "$peak / 1024" | bc -l)" "$cpu"
}

printf 'image    %s, %.0f MB\n' "$(basename "$image")" "$(echo "$size / 1000000" | bc -l)"
printf 'cat      %7.2f s  %7.1f MB/s (warm)\n' "$cat_s" "$(echo "$size / 1000000 / $cat_s" | bc -l)"
measure scan "$cli" scan "$image"
measure recover "$cli" recover "$image" --to "$out/recovered" --overwrite
echo "recovered: $(ls "$out/recovered" | wc -l) files, $(du -sm "$out/recovered" | cut -f1) MiB"
