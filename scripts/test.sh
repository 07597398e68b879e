#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer configurations,
# runs the whole suite in both, the fuzz targets for a bounded time, and the format check.
# Before those, a build without tests is installed into a temporary prefix (install-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/format-check.sh
scripts/install-check.sh

jobs="${ORV_JOBS:-$(nproc)}"
for config in release asan; do
  scripts/build.sh "$config"
  dir=build; [ "$config" = asan ] && dir=build-asan
  echo "== tests ($config)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
