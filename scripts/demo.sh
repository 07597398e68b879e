#!/usr/bin/env bash
# Tries the program without a device: builds what it runs (the program, the bed and orv-devsim,
# which lists the models), then starts the program against simulated devices (one DRUMEL when no
# model is named) that appear as USB devices of the family on the umockdev test bed the tests use.
# A firmware image for each model named whose panel has an Update tab is written to build/demo/,
# where the update's file dialog opens. The demo keeps its preferences in build/demo-config/, apart from the user's.
#   scripts/demo.sh [[--delay MS] [--lose-every N] [--fault F] model ...]   the models: build/tools/devsim/orv-devsim --list-models
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh release orv-tolvi-setup orv-demo-bed orv-devsim

folder="$PWD/build/demo"
export XDG_CONFIG_HOME="$folder-config"
preferences="$XDG_CONFIG_HOME/ORV/ORV Tolvi-Setup.conf"
if [ ! -e "$preferences" ]; then
  mkdir -p "$(dirname "$preferences")"
  escaped=${folder//\\/\\\\}
  printf '[General]\nmFirmwarePath="%s"\n' "${escaped//\"/\\\"}" > "$preferences"
fi

exec umockdev-wrapper build/tools/demo/orv-demo-bed --folder "$folder" "$@" -- build/SoftwareQt/app/orv-tolvi-setup
