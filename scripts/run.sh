#!/usr/bin/env bash
# Builds Kolvane, installs the VST3 bundle (with the factory presets for the host's preset browser)
# and the LV2 bundle for the current user, says where the standalone program is, and renders the demo
# beat through the installed VST3 plug-in.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$root/scripts/setup.sh"
(cd "$root" && build_release)

artefacts="$root/build/release/Kolvane_artefacts/Release"

install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
rm -rf "$install_dir/Kolvane.vst3"
cp -R "$artefacts/VST3/Kolvane.vst3" "$install_dir/"
echo "run: installed $install_dir/Kolvane.vst3"

# Hosts list the files of this folder in their preset browser for the plug-in.
preset_dir="$install_dir/presets/Norrvik/Kolvane"
mkdir -p "$preset_dir"
rm -f "$preset_dir"/*.vstpreset
cp "$root/build/release/vst3-presets/Norrvik/Kolvane/"*.vstpreset "$preset_dir/"
echo "run: installed $(ls "$preset_dir" | wc -l) factory presets in $preset_dir"

lv2_dir="$HOME/.lv2"
mkdir -p "$lv2_dir"
rm -rf "$lv2_dir/Kolvane.lv2"
cp -R "$artefacts/LV2/Kolvane.lv2" "$lv2_dir/"
echo "run: installed $lv2_dir/Kolvane.lv2"

echo "run: standalone program: $artefacts/Standalone/Kolvane"

mkdir -p "$root/out"
"$root/build/release/tools/kolvane-render" \
  --plugin "$install_dir/Kolvane.vst3" \
  --signal drums --seconds 8 --bpm 120 \
  --out "$root/out/demo.wav" --json
echo "run: rendered $root/out/demo.wav"
