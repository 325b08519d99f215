#!/usr/bin/env bash
# Camera cards with a life, measured beside PhotoRec: five cards made by the shared
# yardstick's make-camera-card (sessions of shooting, deleting in the camera and shooting again
# into the holes first-fit, so that a fifth of the pictures lie in 2 to 11 fragments), each
# with another ending. For each card and each program: exact pictures by fragment count
# (1, 2, 3, 4, 5+) and by kind, junk files written, time, peak memory, and the time of a
# plain scan of the same card for the ratio recover/scan.
#   camera-cards.sh [BUILD_DIR] [WORK_DIR] [CARD...]
# CARD names one of: live deleted-all formatted formatted-reused exfat-formatted (default all).
# The cards are made once in WORK_DIR (default bench/out/camera-cards) and kept for later runs.
# LUMISAVE_PEER=none skips PhotoRec.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
work=${2:-$here/out/camera-cards}
shift $(( $# < 2 ? $# : 2 ))
yardstick=$here/../../shared/bench
corpus=$here/../../shared/corpus
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -x "$yardstick/make-camera-card" && -d "$corpus/jpeg" ]] || { echo "no shared yardstick or corpus beside the project: nothing to measure" >&2; exit 2; }
mkdir -p "$work"
dirs=("$corpus/jpeg" "$corpus/avi" "$corpus/mp4" "$corpus/heic" "$corpus/raw" "$corpus/png")

# name: make-camera-card arguments
declare -A cards=(
  [live]="--fs fat32 --size 1056M --cluster 16K --ending live --seed 11"
  [deleted-all]="--fs fat32 --size 2112M --cluster 32K --ending deleted-all --seed 12"
  [formatted]="--fs fat32 --size 2112M --cluster 32K --ending formatted --seed 13"
  [formatted-reused]="--fs fat32 --size 2112M --cluster 32K --ending formatted-reused --seed 14"
  [exfat-formatted]="--fs exfat --size 2G --cluster 128K --ending formatted --seed 15"
)
names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(live deleted-all formatted formatted-reused exfat-formatted)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The score, then its detail summed by fragment count and by kind.
score() {  # TRUTH OUTDIR
  "$yardstick/score" --detail "$out/detail.tsv" "$1" "$2" | sed 's/^/  /'
  python3 - "$out/detail.tsv" <<'EOF2'
import csv, sys, collections
by_frag = collections.defaultdict(lambda: [0, 0])
by_kind = collections.defaultdict(lambda: [0, 0])
for r in csv.DictReader(open(sys.argv[1]), delimiter='\t'):
    f = int(r['fragments'])
    ok = r['status'] in ('exact', 'exact-eoi')
    for table, key in ((by_frag, '5+' if f >= 5 else str(f)), (by_kind, r['type'] + (' split' if f > 1 else ''))):
        table[key][0] += ok
        table[key][1] += 1
line = lambda t, keys: '  '.join('%s %d/%d (%.0f%%)' % (k, t[k][0], t[k][1], 100.0 * t[k][0] / t[k][1]) for k in keys)
print('  exact by fragments: ' + line(by_frag, [k for k in ('1', '2', '3', '4', '5+') if k in by_frag]))
print('  exact by kind:      ' + line(by_kind, sorted(by_kind)))
EOF2
}

for name in "${names[@]}"; do
  args=${cards[$name]:-}
  [[ -n "$args" ]] || { echo "unknown card $name" >&2; exit 2; }
  card=$work/$name.img
  if [[ ! -f "$card.truth.tsv" ]]; then
    # shellcheck disable=SC2086
    "$yardstick/make-camera-card" $args "$card" "${dirs[@]}" >&2
  fi
  echo "== $name ($args)"
  grep '^#' "$card.truth.tsv" | head -n 3 | sed 's/^/  /'
  t0=$(date +%s.%N)
  "$cli" scan "$card" > /dev/null
  t1=$(date +%s.%N)
  scan=$(echo "$t1 - $t0" | bc -l)
  rm -rf "$out/ours"
  echo "-- ours"
  LUMISAVE_CLI="$cli" "$yardstick/run-peer" ours "$card" "$out/ours" | tail -n 1 | sed 's/^/  /'
  score "$card.truth.tsv" "$out/ours"
  printf '  plain scan: %.1f s\n' "$scan"
  if [[ "${LUMISAVE_PEER:-photorec}" != none ]] && command -v photorec >/dev/null; then
    rm -rf "$out/peer"
    echo "-- PhotoRec (jpg, avi, mov, heic, raw, png)"
    "$yardstick/run-peer" photorec-all "$card" "$out/peer" | tail -n 1 | sed 's/^/  /'
    score "$card.truth.tsv" "$out/peer"
  fi
done
