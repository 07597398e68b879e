#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Idempotent: packages already present are left alone, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev git
  # the forms generator
  python3
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libudev-dev zlib1g-dev
  # running and testing: USB test bed, Kermit peers, a display for screenshots, a system bus
  umockdev libumockdev-dev gkermit ckermit xvfb xauth dbus
  # X resources (xrdb) for the tests that set a virtual display's Xft.dpi
  x11-xserver-utils
  # fonts: the default family, and the family that takes the window style's place (Helvetica metrics)
  fonts-dejavu-core fonts-liberation
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
