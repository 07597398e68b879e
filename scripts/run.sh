#!/usr/bin/env bash
# Installs what is missing (packages, the udev rule), builds the program, and starts it. Only the
# program is built, in the folder and configuration the test command uses: scripts/test.sh later
# builds the rest there without compiling the program again in that folder. Its install check
# (build-notests/) and its sanitizer stage (build-asan/) build the program again in their own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Without the rule the program still runs for root and members of dialout.
scripts/install-udev-rule.sh || echo "The udev rule was not installed; see the README." >&2
scripts/build.sh release orv-tolvi-setup

exec build/SoftwareQt/app/orv-tolvi-setup "$@"
