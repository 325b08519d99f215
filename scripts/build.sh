#!/usr/bin/env bash
# Configures and builds into build-KIND: release (default), sanitize (ASan + UBSan) or
# tsan (ThreadSanitizer). Prints the build directory on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release)  flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DLUMISAVE_SANITIZE=ON) ;;
  tsan)     flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMISAVE_TSAN=ON) ;;
  *) echo "usage: $0 [release|sanitize|tsan]" >&2; exit 2 ;;
esac
dir="$root/build-$kind"
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$dir" >&2
echo "$dir"
