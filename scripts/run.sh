#!/usr/bin/env bash
# Builds Kolvane, installs the VST3 bundle for the current user and renders the demo beat through it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$root/scripts/setup.sh"
(cd "$root" && build_release)

bundle="$root/build/release/Kolvane_artefacts/Release/VST3/Kolvane.vst3"
install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
rm -rf "$install_dir/Kolvane.vst3"
cp -R "$bundle" "$install_dir/"
echo "run: installed $install_dir/Kolvane.vst3"

mkdir -p "$root/out"
"$root/build/release/tools/kolvane-render" \
  --plugin "$install_dir/Kolvane.vst3" \
  --signal drums --seconds 8 --bpm 120 \
  --out "$root/out/demo.wav" --json
echo "run: rendered $root/out/demo.wav"
