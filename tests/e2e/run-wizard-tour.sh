#!/usr/bin/env bash
# Starts the wizard on a sample camera card under a virtual X server and a private session
# bus, with assistive technology's bus on, and walks it through wizard_tour.py. With a second
# argument, the pictures of each page are saved there (the README's screenshots).
#   run-wizard-tour.sh WIZARD [SCREENSHOT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wizard=$1
shots=${2:-}
for tool in xvfb-run dbus-run-session xdotool import; do
  command -v "$tool" >/dev/null || { echo "run-wizard-tour: $tool is missing (scripts/install-deps.sh)"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" || { echo "run-wizard-tour: python3-pyatspi is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: the wizard's default destination is its pictures folder, which already
# holds a file of the name of a picture on the card.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME/Pictures" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'the bytes that were there before\n' > "$HOME/Pictures/IMG_0001.JPG"
"$here/../../samples/make-sample-card.sh" "$work/card.img" >/dev/null
[[ -z "$shots" ]] || mkdir -p "$shots"

export TOUR_CARD="$work/card.img" TOUR_WIZARD="$wizard" TOUR_SHOTS="$shots" TOUR_SCRIPT="$here/wizard_tour.py"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion
# The wizard must not outlive the tour, whatever becomes of it.
dbus-run-session -- xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" bash -c '
  "$TOUR_WIZARD" "$TOUR_CARD" &
  wizard=$!
  status=0
  timeout 300 /usr/bin/python3 "$TOUR_SCRIPT" "$HOME/Pictures" "$TOUR_SHOTS" || status=$?
  kill "$wizard" 2>/dev/null || true
  wait "$wizard" 2>/dev/null || true
  exit $status'
