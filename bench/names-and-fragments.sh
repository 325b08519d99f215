#!/usr/bin/env bash
# What the file system still knows, measured on the yardstick's full 2 GiB camera card (the
# card of nothing-lost.sh), on the same card quick-formatted (mkfs.fat with the card's own
# options over the image: new empty tables and root, the old folders and data left), and on
# that card with its old folders wiped too (nothing left but the pictures' bytes: split
# pictures can only be joined by decoding across the joint): the score (fragmented pictures
# exact among them), every picture's name, and the time, beside PhotoRec's score on the same
# images when it is installed (package testdisk).
#   names-and-fragments.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
work=${2:-$here/out/nothing-lost}
yardstick=$here/../../shared/bench
cli="$build/lumisave-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first (scripts/build.sh release)" >&2; exit 2; }
[[ -x "$yardstick/score" ]] || { echo "no shared yardstick beside the project: nothing to measure" >&2; exit 2; }
card=$work/card.img
if [[ ! -f "$card.truth.tsv" ]]; then
  # The card is made (once) by nothing-lost.sh, which also scores it.
  "$here/nothing-lost.sh" "$build" "$work"
fi
formatted=$work/quick-formatted.img
if [[ ! -f "$formatted" || "$formatted" -ot "$card" ]]; then
  cp --sparse=always "$card" "$formatted"
  mkfs.fat -F 32 -s 64 -S 512 -n BENCH -i 12345678 --invariant "$formatted" >/dev/null
fi
wiped=$work/no-folders.img
if [[ ! -f "$wiped" || "$wiped" -ot "$formatted" ]]; then
  cp --sparse=always "$formatted" "$wiped"
  python3 "$here/wipe-folders.py" "$wiped"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

measure() {  # NAME IMAGE TOP
  local name=$1 image=$2 top=$3 status=0
  echo "== $name"
  local t0 t1
  t0=$(date +%s.%N)
  "$cli" recover "$image" --to "$out/$name/out" --keep-existing > "$out/$name.log" || status=$?
  t1=$(date +%s.%N)
  [[ $status -eq 0 ]] || { echo "recover exited $status:" >&2; tail -n 5 "$out/$name.log" >&2; exit 1; }
  "$yardstick/score" "$card.truth.tsv" "$out/$name"
  printf 'recover: %.1f s\n' "$(echo "$t1 - $t0" | bc -l)"
  "$cli" scan "$image" --json > "$out/$name.json"
  python3 "$here/names-check.py" "$out/$name.json" "$card.truth.tsv" ${top:+"$top"}
  if command -v photorec >/dev/null; then
    echo "-- PhotoRec (jpg and riff families) on the same image"
    "$yardstick/run-peer" photorec-jpgavi "$image" "$out/$name-photorec" >/dev/null
    "$yardstick/score" "$card.truth.tsv" "$out/$name-photorec"
  else
    echo "-- PhotoRec is not installed (package testdisk): no comparison"
  fi
}

measure card "$card" ""
# A quick format loses the name of the top folder (it was in the old root): Folder_N stands
# for it, N being its first cluster.
top=$(python3 -c 'import json,sys; d=json.load(sys.stdin); p=[i["path"] for i in d["items"] if i["path"].startswith("Lost folders/")]; print("/".join(p[0].split("/")[:2]) if p else "")' \
      < <("$cli" scan "$formatted" --json))
measure quick-formatted "$formatted" "$top"
measure no-folders "$wiped" ""
