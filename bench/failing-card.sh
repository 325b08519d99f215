#!/usr/bin/env bash
# The full card of nothing-lost.sh served as a failing card (tests' FUSE file system): random
# bad ranges that fail after a delay, recovered by lumisave-cli beside the same card healthy.
# Prints wall time, the failing reads the card was asked for, and the yardstick's score
# (exact / partial / missed), for each of the two cards the issue names:
#   200 ranges of 1-8 sectors failing after 100 ms, and 40 ranges of 1-64 sectors after 1 s.
#   failing-card.sh [BUILD_DIR] [CARD_IMAGE] [RANGES:MAX_SECTORS:DELAY_MS ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
card=${2:-$here/out/nothing-lost/card.img}
shift $(( $# > 2 ? 2 : $# ))
configs=("$@")
[[ ${#configs[@]} -gt 0 ]] || configs=(200:8:100 40:64:1000)
yardstick=$here/../../shared/bench
cli="$build/lumisave-cli"
fuse="$build/tests/lumisave_failing_card"
[[ -x "$cli" && -x "$fuse" ]] || { echo "no $cli or $fuse: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -f "$card" && -f "$card.truth.tsv" ]] || { echo "no $card: run bench/nothing-lost.sh first" >&2; exit 2; }
work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() { fusermount3 -u -z "$mnt" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

score() {  # folder -> "exact partial missed"
  "$yardstick/score" "$card.truth.tsv" "$1" | awk '$1 == "all" { print $3 + $4, $5, $6 }'
}
run() {  # label, source
  local t0 t1 status=0
  rm -rf "$work/out"
  t0=$(date +%s.%N)
  "$cli" recover "$2" --to "$work/out" --keep-existing > "$work/recover.log" 2> "$work/recover.err" || status=$?
  t1=$(date +%s.%N)
  read -r exact partial missed < <(score "$work/out")
  local damaged
  damaged=$(grep -c $'\tdamaged' "$work/recover.log" || true)
  printf '%-34s %8.1f s  exit %d  exact %5d  partial %3d  missed %3d  written damaged %3d' \
    "$1" "$(echo "$t1 - $t0" | bc -l)" "$status" "$exact" "$partial" "$missed" "$damaged"
}

run "healthy card" "$card"
echo
sectors=$(( $(stat -c %s "$card") / 512 ))
for config in "${configs[@]}"; do
  IFS=: read -r ranges most delay <<<"$config"
  args=()
  while read -r first count; do args+=(--bad "$first:$count"); done < <(
    python3 -c "import random,sys; r=random.Random(21); n,m,s=map(int,sys.argv[1:]);
[print(r.randrange(s-m), r.randint(1,m)) for _ in range(n)]" "$ranges" "$most" "$sectors")
  "$fuse" "$card" "$mnt" "${args[@]}" --delay-ms "$delay" 2> "$work/fuse.err" &
  for _ in $(seq 100); do [[ -e "$mnt/card.img" ]] && break; sleep 0.1; done
  [[ -e "$mnt/card.img" ]] || { echo "the failing card could not be mounted:" >&2; cat "$work/fuse.err" >&2; exit 1; }
  run "$ranges ranges of 1-$most sectors, $delay ms" "$mnt/card.img"
  awk '/^failed/ {f=$2} /^most_reads_of_a_bad_sector/ {m=$2} END {printf "  failing reads %d, most of one sector %d\n", f, m}' "$mnt/stats"
  # The least a reader can ask for: each bad range found once or twice, and every bad sector
  # inside a picture (its bytes are needed) once.
  printf '%s\n' "${args[@]}" | grep -v -- --bad | python3 -c "
import sys
bad = set()
for line in sys.stdin:
    first, count = map(int, line.split(':'))
    bad.update(range(first, first + count))
inside = set()
for row in open(sys.argv[1]):
    if row.startswith('#') or row.startswith('name\t'):
        continue
    for run in row.rstrip('\n').split('\t')[8].split(','):
        at, length = map(int, run.split('+'))
        inside.update(s for s in range(at // 512, (at + length + 511) // 512) if s in bad)
print('  bad sectors %d, inside pictures %d; goal: 4 x %d ranges + %d = %d failing reads at most'
      % (len(bad), len(inside), int(sys.argv[2]), len(inside), 4 * int(sys.argv[2]) + len(inside)))
" "$card.truth.tsv" "$ranges"
  fusermount3 -u "$mnt"
  wait || true
done
