#!/usr/bin/env bash
# Renders the main form and every device panel (once per tab page) to PNG for review by eye, with
# the font set-up and run-time style sheets of the program.
#   scripts/render-forms.sh [output folder]          offscreen (default folder: build/form-pictures)
#   scripts/render-forms.sh --xvfb [output folder]   on a virtual X display instead
#   scripts/render-forms.sh --scale 2 [...]          at a desktop's scale factor (pictures in device pixels)
set -euo pipefail
cd "$(dirname "$0")/.."

use_xvfb=0
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) use_xvfb=1; shift ;;
    --scale) export QT_SCALE_FACTOR="$2"; shift 2 ;;
    *) break ;;
  esac
done
out="${1:-build/form-pictures}"

scripts/build.sh release >/dev/null
tool=build/SoftwareQt/forms/orv-render-forms
if [ "$use_xvfb" -eq 1 ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 2600x2000x24" "$tool" "$out"
else
  QT_QPA_PLATFORM=offscreen "$tool" "$out"
fi
