#!/usr/bin/env bash
# Renders the main form and every device panel (once per tab page) to PNG for review by eye, with
# the font set-up and run-time style sheets of the program.
#   scripts/render-forms.sh [output folder]          offscreen (default folder: build/form-pictures)
#   scripts/render-forms.sh --xvfb [output folder]   on a virtual X display instead
set -euo pipefail
cd "$(dirname "$0")/.."

use_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then
  use_xvfb=1
  shift
fi
out="${1:-build/form-pictures}"

scripts/build.sh release >/dev/null
tool=build/SoftwareQt/forms/orv-render-forms
if [ "$use_xvfb" -eq 1 ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$out"
else
  QT_QPA_PLATFORM=offscreen "$tool" "$out"
fi
