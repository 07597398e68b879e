#!/usr/bin/env bash
# Configures and builds one configuration of the tree.
#   scripts/build.sh                       release build in build/
#   scripts/build.sh asan                  AddressSanitizer + UBSan build in build-asan/
#   scripts/build.sh release TARGET ...    only those targets (and what they need), in the same
#                                          folder, so a later whole build compiles only the rest
# ORV_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

config="${1:-release}"
targets=("${@:2}")
jobs="${ORV_JOBS:-$(nproc)}"
case "$config" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac

# Configured once: a folder without build.ninja is new or holds a configure that failed. After
# that the build re-runs the configure itself when a CMake file changes.
if [ ! -e "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
