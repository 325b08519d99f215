#!/usr/bin/env bash
# Makes the Debian package of a build folder with cpack and installs it with apt into a fresh
# root: a copy-on-write view of this system in a mount namespace of its own, so that nothing
# of this system changes. There it checks what a user gets: both programs, the desktop files,
# a library dependency for every library the programs load, `lumisave-cli --version`, and a
# small card recovered byte for byte by the installed program. Ends with 77 (skipped) when it
# cannot make such a root (not root, no namespaces, a tool missing).
#   check-package.sh BUILD_DIR EXPECTED_VERSION
set -euo pipefail
build=$1
version=$2
skip() { echo "skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "a fresh root needs root"
for tool in cpack dpkg-deb dpkg-shlibdeps unshare chroot apt-get mkfs.fat mcopy convert; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare --mount true 2>/dev/null || skip "no mount namespace can be made here"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/lumisave_*.deb)
failed=0
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/lumisave usr/bin/lumisave-cli usr/share/applications/lumisave.desktop \
            usr/share/icons/hicolor/scalable/apps/lumisave.svg usr/share/icons/hicolor/48x48/apps/lumisave.png \
            usr/share/metainfo/io.corvane.Lumisave.metainfo.xml usr/share/man/man1/lumisave-cli.1; do
  grep -q " \./$path\$" <<<"$contents" || { echo "the package lacks /$path"; failed=1; }
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || { echo "the package's version is not $version"; failed=1; }
[[ $failed -eq 0 ]] || exit 1

# A small card to recover, with one picture on it.
mkdir -p "$work/share" "$work/upper" "$work/over" "$work/root"
cp "$deb" "$work/share/"
convert -size 320x240 gradient:red-blue "$work/share/IMG_0001.JPG"
truncate -s 16M "$work/share/card.img"
mkfs.fat -n CARD "$work/share/card.img" >/dev/null
mcopy -i "$work/share/card.img" "$work/share/IMG_0001.JPG" ::/IMG_0001.JPG

cat >"$work/share/inside.sh" <<INSIDE
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# Nothing is to be fetched: every dependency must already be one of this system's packages.
apt-get install -s -q --no-install-recommends /mnt/$(basename "$deb") >/tmp/plan.log 2>&1 \
  || { cat /tmp/plan.log; exit 1; }
others=\$(grep '^Inst ' /tmp/plan.log | grep -v '^Inst lumisave ' || true)
[[ -z "\$others" ]] || { echo "apt would fetch more than the package:"; echo "\$others"; exit 1; }
apt-get install -y -q --no-install-recommends /mnt/$(basename "$deb") >/tmp/apt.log 2>&1 \
  || { cat /tmp/apt.log; exit 1; }
got=\$(lumisave-cli --version)
[[ "\$got" == "lumisave-cli $version" ]] || { echo "installed lumisave-cli says: \$got"; exit 1; }
lumisave-cli recover /mnt/card.img --to /tmp/out >/tmp/recover.log 2>&1 || { cat /tmp/recover.log; exit 1; }
cmp /tmp/out/IMG_0001.JPG /mnt/IMG_0001.JPG
# Every library the programs load belongs to a package the package depends on.
closure=\$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
          --no-replaces --no-enhances lumisave | grep -v '^ ' | sed 's/:.*//' | sort -u)
missing=0
for lib in \$(ldd /usr/bin/lumisave /usr/bin/lumisave-cli | awk '/=> \//{print \$3}' | sort -u); do
  owner=\$( (dpkg -S "\$lib" 2>/dev/null || dpkg -S "\$(readlink -f "\$lib")" 2>/dev/null || true) | head -n 1 | sed 's/:.*//')
  if [[ -z "\$owner" ]] || ! grep -qx "\$owner" <<<"\$closure"; then
    echo "\$lib (\${owner:-no package}) is not among the package's dependencies"
    missing=1
  fi
done
[[ \$missing -eq 0 ]]
echo "installed with apt, recovered a card, dependencies complete"
INSIDE

unshare --mount --fork bash -euo pipefail -c '
  w=$1
  mount --make-rprivate /
  mount -t overlay overlay -o "lowerdir=/,upperdir=$w/upper,workdir=$w/over" "$w/root"
  mount -t proc proc "$w/root/proc"
  mount --rbind /dev "$w/root/dev"
  mount -t tmpfs tmpfs "$w/root/tmp"
  mount --bind "$w/share" "$w/root/mnt"
  chroot "$w/root" bash /mnt/inside.sh
' _ "$work"
