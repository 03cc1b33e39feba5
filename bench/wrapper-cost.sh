#!/usr/bin/env bash
# Instructions per call spent around the plug-in's own processBlock when it is rendered through the
# VST3 bundle: the framework's VST3 host and plug-in wrapper and kolvane-render's block loop, counted
# by callgrind with collection on inside the host loop and off inside processBlock. The empty plug-in
# (bench/floor) is the floor; Kolvane runs with every module off (baseline) and with the showcase.
#
# Usage: bench/wrapper-cost.sh [block size, default 32] [seconds, default 2]
#   KOLVANE_WRAPPER_COST_KEEP=DIR   keep the callgrind files in DIR (for callgrind_annotate)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
built="$root/build/release"
render="$built/tools/kolvane-render"
floor="$built/bench/KolvaneFloor_artefacts/Release/VST3/KolvaneEmpty.vst3"
[ -x "$render" ] && [ -d "$floor" ] \
  || { echo "build first: cmake --build build/release --target kolvane-render KolvaneFloor_VST3" >&2; exit 2; }
block=${1:-32}
seconds=${2:-2}
keep=${KOLVANE_WRAPPER_COST_KEEP:-$(mktemp -d)}
[ -n "${KOLVANE_WRAPPER_COST_KEEP:-}" ] || trap 'rm -rf "$keep"' EXIT
mkdir -p "$keep"
source "$root/bench/per-call.sh"
calls=$(calls_in "$seconds" "$block")

cases=(
  "empty plug-in|floor|$floor|(anonymous namespace)::FloorProcessor::processBlock(*|"
  "Kolvane baseline: mix 0, every module off|baseline|$built/Kolvane_artefacts/Release/VST3/Kolvane.vst3|KolvaneAudioProcessor::processBlock(*|--set mix=0 --set filterEnabled=0 --set satEnabled=0"
  "Kolvane kolvane-showcase|showcase|$built/Kolvane_artefacts/Release/VST3/Kolvane.vst3|KolvaneAudioProcessor::processBlock(*|--preset factory:kolvane-showcase"
)

printf '| %-44s | %14s |\n' "plug-in (blocks of $block, $calls calls)" "instr. per call"
printf '|%s|%s|\n' "----------------------------------------------" "----------------"
for c in "${cases[@]}"; do
  IFS='|' read -r name tag bundle own args <<< "$c"
  read -r -a extra <<< "$args"
  printf '| %-44s | %14s |\n' "$name" "$(per_call_instructions "$render" "$bundle" "$own" "$keep/$tag" "$seconds" "$block" "${extra[@]}")"
done
