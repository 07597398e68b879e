#!/usr/bin/env bash
# Installs what is missing, checks the format, installs a build without tests into a temporary
# prefix (install-check.sh), builds the release and the sanitizer configurations, runs the whole
# suite in both, and the fuzz targets for a bounded time.
#
# Every stage runs even when one before it failed (a configuration whose build failed has its suite
# marked failed), and a summary at the end gives one line per stage with its result and the tests
# that failed. The exit status is non-zero when any stage failed. Nothing is run twice: a test that
# fails is reported as failed.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs="${ORV_JOBS:-$(nproc)}"
summary=()
failed=0

# record <stage> <status> [detail]
record() {
  local stage="$1" status="$2" detail="${3:-}"
  if [ "$status" -eq 0 ]; then
    summary+=("$(printf '%-16s passed' "$stage")")
  else
    failed=1
    summary+=("$(printf '%-16s FAILED%s' "$stage" "${detail:+: $detail}")")
  fi
}

# stage <name> <command...>
stage() {
  local name="$1"
  shift
  echo "== $name"
  "$@"
  record "$name" $?
}

stage "install deps" scripts/install-deps.sh
stage "format" scripts/format-check.sh
stage "install check" scripts/install-check.sh

for config in release asan; do
  dir=build; [ "$config" = asan ] && dir=build-asan
  echo "== build ($config)"
  scripts/build.sh "$config"
  built=$?
  record "build ($config)" $built
  echo "== tests ($config)"
  if [ $built -ne 0 ]; then
    record "tests ($config)" 1 "not run, the build failed"
    continue
  fi
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  status=$?
  names=""
  if [ $status -ne 0 ] && [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
    # Lines read "<number>:<name>".
    names="$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd ' ' -)"
  fi
  record "tests ($config)" $status "$names"
done

if [ -x scripts/fuzz.sh ]; then
  stage "fuzzing" scripts/fuzz.sh
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
