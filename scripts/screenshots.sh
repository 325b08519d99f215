#!/usr/bin/env bash
# Takes a picture of every page of the wizard under a virtual X server (Xvfb), walking it
# through a scan of a card image, and saves them as PNG files in docs/screenshots/.
# Builds nothing: give it a build directory that holds the screenshot tour.
#   screenshots.sh BUILD-DIR CARD-IMAGE [OUTPUT-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 2 ]]; then
  echo "usage: $0 BUILD-DIR CARD-IMAGE [OUTPUT-DIR]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
card=$2
out=${3:-$root/docs/screenshots}
tour="$build/tests/wizard/lumisave_screenshot_tour"
if [[ ! -x "$tour" ]]; then
  echo "$tour is missing: build the target lumisave_screenshot_tour first" >&2
  exit 1
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (package xvfb)" >&2; exit 1; }
mkdir -p "$out"
# A fixed screen and the plain style: the pictures do not depend on the machine's desktop.
# (With a sanitizer build, the X client libraries' own leaks are not the tour's business.)
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion \
  xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
  "$tour" "$card" "$out"
