#!/usr/bin/env bash
# Builds the tree as a distribution does, without the tests, in build-notests/, installs it into a
# temporary prefix given only at install time, and fails when an installed file lies outside it.
# Qt's Test module is hidden from this configure: a build without tests must not need it.
# The build has no build type (no optimisation), which compiles fastest. It has no benchmarks either,
# since nobody asked for them.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-notests
jobs="${ORV_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

fail() {
  echo "install check: $*" >&2
  exit 1
}

# ORV_BUILD_BENCH is dropped from an earlier configure's cache: its default is what is checked.
configure_log=$(cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DORV_BUILD_TESTS=OFF \
  -UORV_BUILD_BENCH -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON "${launcher[@]}") || {
  echo "$configure_log"
  fail "the configure without tests failed"
}
benches=$(ninja -C "$dir" -t targets all | sed -n 's|^\(bench/[^:]*_bench\): .*|\1|p')
[ -z "$benches" ] || fail "a build without tests builds benchmarks nobody asked for: $benches"
cmake --build "$dir" -j "$jobs"
for program in SoftwareQt/app/orv-tolvi-setup tools/devsim/orv-devsim; do
  [ -x "$dir/$program" ] || fail "$program was not built"
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
install_log=$(cmake --install "$dir" --prefix "$prefix") || {
  echo "$install_log"
  fail "cmake --install --prefix $prefix failed"
}
echo "$install_log"
grep -q "udev reads rules only from the system folders" <<<"$install_log" ||
  fail "no note that udev does not read the rule under $prefix"

manifest="$dir/install_manifest.txt"
[ -s "$manifest" ] || fail "no install manifest"
while read -r file; do
  case "$file" in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix $prefix: $file" ;;
  esac
done <"$manifest"
for file in bin/orv-tolvi-setup lib/udev/rules.d/70-orv-tolvi-setup.rules \
  share/applications/orv-tolvi-setup.desktop; do
  [ -e "$prefix/$file" ] || fail "$file is missing under the prefix"
done
echo "install check: $(grep -c '' "$manifest") files, all under the prefix"
