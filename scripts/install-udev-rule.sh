#!/usr/bin/env bash
# Installs the udev rule that gives a device's serial port to the user at the seat, when
# /etc/udev/rules.d/ does not have it yet, and has a running udev daemon reload its rules, so a
# device plugged in afterwards can be opened without root. A copy already there is left alone.
# Root does it directly; anyone else through sudo, as the package step does.
set -euo pipefail
cd "$(dirname "$0")/.."

rule=packaging/udev/70-orv-tolvi-setup.rules
target=/etc/udev/rules.d/$(basename "$rule")

if [ -e "$target" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing the udev rule: $target"
$SUDO install -D -m 0644 "$rule" "$target"

# The daemon listens on this socket while it runs (not in most containers).
if [ -S /run/udev/control ] && command -v udevadm >/dev/null; then
  $SUDO udevadm control --reload
fi
