#!/usr/bin/env bash
# Installs what is missing (packages, the udev rule), builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Without the rule the program still runs for root and members of dialout.
scripts/install-udev-rule.sh || echo "The udev rule was not installed; see the README." >&2
scripts/build.sh release

exec build/SoftwareQt/app/orv-tolvi-setup "$@"
