#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample camera card if it is not there yet,
# and starts the wizard with that card listed beside the machine's drives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Says which step failed, and stops with its exit status; the step's own messages are above.
failed() {
  local status=$1 what=$2
  echo "run.sh: $what failed (exit status $status); see the messages above." >&2
  exit "$status"
}

"$root/scripts/install-deps.sh" || failed $? "Installing the needed packages (scripts/install-deps.sh)"
dir=$("$root/scripts/build.sh" release | tail -n 1) || failed $? "Building (scripts/build.sh release)"
card="$root/samples/out/card.img"
if [[ ! -f "$card" ]]; then
  "$root/samples/make-sample-card.sh" "$card" || failed $? "Making the sample card (samples/make-sample-card.sh)"
fi
if [[ -x "$dir/lumisave" ]]; then
  exec "$dir/lumisave" "$card" "$@"
fi
exec "$dir/lumisave-cli" devices "$card"
