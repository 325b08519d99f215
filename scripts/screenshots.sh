#!/usr/bin/env bash
# Takes a picture of every page of the wizard as assistive technology walks it (the end-to-end
# tour of tests/e2e: a virtual X server, a private session bus, a sample camera card), and
# saves them as PNG files in docs/screenshots/. Builds nothing: give it a build directory
# that holds the wizard.
#   screenshots.sh BUILD-DIR [OUTPUT-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD-DIR [OUTPUT-DIR]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
out=${2:-$root/docs/screenshots}
[[ -x "$build/lumisave" ]] || { echo "$build/lumisave is missing: build the wizard first" >&2; exit 1; }
"$root/tests/e2e/run-wizard-tour.sh" "$build/lumisave" "$out"
