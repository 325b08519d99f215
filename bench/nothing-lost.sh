#!/usr/bin/env bash
# Recovers a full 2 GiB camera card made by the shared yardstick (../shared/bench: copies of
# the corpus pictures, 30% deleted, 10% in two fragments, random free space) and prints its
# score: every picture written in one piece must come back ("contiguous missing: 0").
#   nothing-lost.sh [BUILD_DIR] [WORK_DIR]
# The card is made once in WORK_DIR (default bench/out/nothing-lost) and kept for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
work=${2:-$here/out/nothing-lost}
yardstick=$here/../../shared/bench
corpus=$here/../../shared/corpus
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -x "$yardstick/make-volume" && -d "$corpus/jpeg" ]] || { echo "no shared yardstick or corpus beside the project: nothing to measure" >&2; exit 2; }
mkdir -p "$work"
card=$work/card.img
if [[ ! -f "$card.truth.tsv" ]]; then
  rm -rf "$work/copies"
  "$yardstick/make-copies" --min-kib 20 "$work/copies" 1.7e9 "$corpus/jpeg" "$corpus/avi"
  "$yardstick/make-volume" --fs fat32 --size 2112M --cluster 32K --delete 0.3 --frag 0.1 \
    --background random --seed 1 "$card" "$work/copies"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
t0=$(date +%s.%N)
status=0
"$cli" recover "$card" --to "$out/recovered" --keep-existing > "$out/recover.log" || status=$?
t1=$(date +%s.%N)
[[ $status -eq 0 ]] || { echo "recover exited $status:" >&2; tail -n 5 "$out/recover.log" >&2; exit 1; }
"$yardstick/score" "$card.truth.tsv" "$out/recovered" | tee "$out/score.txt"
printf 'recover: %.1f s\n' "$(echo "$t1 - $t0" | bc -l)"
awk '$1 == "contiguous" { print "contiguous missing: " $6 }' "$out/score.txt"
