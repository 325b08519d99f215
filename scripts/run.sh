#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample camera card if it is not there yet,
# and starts the wizard with that card listed beside the machine's drives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir=$("$root/scripts/build.sh" release | tail -n 1)
card="$root/samples/out/card.img"
[[ -f "$card" ]] || "$root/samples/make-sample-card.sh" "$card"
if [[ -x "$dir/lumisave" ]]; then
  exec "$dir/lumisave" "$card" "$@"
fi
exec "$dir/lumisave-cli" devices "$card"
