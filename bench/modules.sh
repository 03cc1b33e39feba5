#!/usr/bin/env bash
# CPU cost of each module against the pass-through baseline, measured in the same run through the
# built bundle: realtime factor (audio seconds per CPU second) and the longest single block.
# Usage: bench/modules.sh [seconds of audio per case, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render="$root/build/release/tools/kolvane-render"
seconds=${1:-20}
[ -x "$render" ] || { echo "build first: scripts/run.sh or cmake --build build/release" >&2; exit 2; }

all_wet='[{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1}]'

cases=(
  "baseline (mix 0, every module off)|--set mix=0 --set filterEnabled=0 --set satEnabled=0"
  "filter LFO + saturation|--set mix=1 --set waveform=0 --set driveAmount=0.5 --set satMix=1"
)
models=(Modal String Sympathetic Plate Tube Bowed)
for m in 0 1 2 3 4 5; do
  cases+=("resonator ${models[$m]} at mix 1|--set mix=1 --set resGlobalActive=1 --set resType=$m --set resMix=1")
done
cases+=("freeze sequencer at 1/32, a capture every step|--set mix=1 --set freezeSeqActive=1 --set timeDivision=13 --steps freeze=$all_wet")
cases+=("freeze sequencer at 1/32 with 4 s grains (1/1 at 60 BPM)|--bpm 60 --set mix=1 --set freezeSeqActive=1 --set timeDivision=13 --set freezeGrainSyncMode=1 --set freezeTimeDivision=0 --steps freeze=$all_wet")

printf '%-58s %10s %12s %16s\n' "case" "realtime" "vs baseline" "worst block us"
baseline=""
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  read -r -a args <<< "${entry#*|}"
  out=$("$render" --seconds "$seconds" --rate 48000 --block 512 --signal drums --bench "${args[@]}")
  factor=$(sed -n 's/^realtime factor: //p' <<< "$out")
  worst=$(sed -n 's/^worst block: \([0-9.]*\) ms.*/\1/p' <<< "$out")
  [ -n "$baseline" ] || baseline=$factor
  printf '%-58s %10s %12s %16s\n' "$name" "$factor" "$(awk -v a="$factor" -v b="$baseline" 'BEGIN{printf "%.2f", a/b}')" \
    "$(awk -v w="$worst" 'BEGIN{printf "%.0f", w*1000}')"
done
