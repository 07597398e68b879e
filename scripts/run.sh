#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh release

program=build/SoftwareQt/app/orv-tolvi-setup
if [ ! -x "$program" ]; then
  echo "The libraries are built, but there is no program to start yet: the application has not been written."
  exit 0
fi
exec "$program" "$@"
