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
details=()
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
    # The failed rows and where they failed, so the end of a long log still tells what went wrong.
    while IFS= read -r line; do
      details+=("  $config: $line")
    done < <(grep -h -A1 -E '^FAIL!|^QFATAL|ERROR: AddressSanitizer|runtime error:|\*\*\*Timeout' \
               "$dir"/Testing/Temporary/LastTest*.log 2>/dev/null | grep -v '^--$' | cut -c1-400 | head -40)
  fi
  record "tests ($config)" $status "$names"
done

if [ -x scripts/fuzz.sh ]; then
  stage "fuzzing" scripts/fuzz.sh
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#details[@]} -gt 0 ]; then
  echo
  echo "== what failed"
  printf '%s\n' "${details[@]}"
fi
exit $failed
