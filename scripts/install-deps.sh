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

# One query for all of them; it names the installed ones (a package it does not know at all makes
# it fail, which only means that one is missing).
declare -A installed=()
while read -r name state; do
  if [ "$state" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
