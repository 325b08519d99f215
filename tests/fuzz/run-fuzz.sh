#!/usr/bin/env bash
# Fuzzes one target of a LUMISAVE_FUZZ build for a while, gently (lowest priority, one job),
# keeping its growing corpus and any crashing input in the build folder.
#
#   run-fuzz.sh BUILD_DIR TARGET [SECONDS]      (default 600)
#
# Seeds come from make-seeds.py (made once into BUILD_DIR/fuzz-seeds) and the saved corpus
# of the repository. Afterwards merge-corpus.py folds what was found into the saved corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
target=$2
seconds=${3:-600}

case "$target" in
  fat_boot|fat_tree|exfat_boot|exfat_tree|jpeg_scan|riff_scan|picture_decode|iso_scan|png_scan|raw_scan|png_decode|heif_decode) max_len=65536 ;;
  ntfs_mft) max_len=131072 ;;
  ntfs_boot) max_len=32768 ;;
  image_partitions) max_len=131072 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

binary="$build/tests/fuzz/fuzz_$target"
[[ -x "$binary" ]] || { echo "no $binary: configure with -DLUMISAVE_FUZZ=ON and build" >&2; exit 2; }
[[ -d "$build/fuzz-seeds" ]] || "$here/make-seeds.py" "$build/fuzz-seeds" >&2

work="$build/fuzz-work/$target"
artifacts="$build/fuzz-artifacts/$target"
mkdir -p "$work" "$artifacts"
cd "$artifacts"
exec nice -n 19 "$binary" -jobs=1 -workers=1 -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work" "$build/fuzz-seeds/$target" "$here/corpus/$target"
