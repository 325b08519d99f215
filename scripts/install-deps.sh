#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, run and test, and only those
# that are missing: quick when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-svg-dev libgl-dev
  libjpeg62-turbo-dev libblkid-dev libgtest-dev
  libewf-dev ewf-tools libssl-dev dpkg-dev file libfuse3-dev fuse3
  zlib1g-dev libpng-dev libheif-dev libraw-dev libexif-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  dosfstools mtools ntfs-3g exfatprogs exfat-fuse fdisk util-linux sleuthkit
  xvfb xauth imagemagick fonts-dejavu-core python3 time bc strace
  desktop-file-utils appstream groff-base
  udisks2 polkitd dbus-daemon udev
  at-spi2-core python3-pyatspi xdotool
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
