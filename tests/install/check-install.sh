#!/usr/bin/env bash
# Installs the build into a fresh prefix, as `cmake --install` does for a user or a package,
# and checks what a desktop needs: both programs in bin/, the menu entry and the AppStream
# description as their validators accept them, the icon in two sizes, the man page as groff
# reads it. Ends with 77 (skipped) when a validator is missing.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in desktop-file-validate appstreamcli groff; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
need() { [[ -e "$prefix/$1" ]] || { echo "missing: $1"; failed=1; }; }
need bin/lumisave
need bin/lumisave-cli
need share/applications/lumisave.desktop
need share/icons/hicolor/scalable/apps/lumisave.svg
need share/icons/hicolor/48x48/apps/lumisave.png
need share/metainfo/io.corvane.Lumisave.metainfo.xml
need share/man/man1/lumisave-cli.1
[[ $failed -eq 0 ]] || exit 1
# Hints are advice; errors and warnings fail.
out=$(desktop-file-validate "$prefix/share/applications/lumisave.desktop")
if grep -E "error|warning" <<<"$out"; then exit 1; fi
appstreamcli validate --no-net "$prefix/share/metainfo/io.corvane.Lumisave.metainfo.xml"
groff -man -Tutf8 -ww -z "$prefix/share/man/man1/lumisave-cli.1"
"$prefix/bin/lumisave-cli" --version
echo "installed and valid"
