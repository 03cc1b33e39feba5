#!/usr/bin/env bash
# CPU cost of the plug-in through the built bundle: realtime factor (audio seconds per CPU second of
# the processing thread) and the longest single block, for the pass-through baseline, each module
# alone at its heaviest setting, every factory preset, and silence after loud input. Each case runs
# five times, in five passes over all cases, and keeps its best run, so that a busy machine disturbs
# the table less.
# Usage: bench/modules.sh [seconds of audio per case, default 10]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render="$root/build/release/tools/kolvane-render"
seconds=${1:-10}
[ -x "$render" ] || { echo "build first: scripts/run.sh or cmake --build build/release" >&2; exit 2; }

all_wet='[{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1},{"wet":1}]'
baseline="--set mix=0 --set filterEnabled=0 --set satEnabled=0"

cases=(
  "baseline: mix 0, every module off|$baseline"
  "filter LFO + saturation|--set mix=1 --set waveform=0 --set driveAmount=0.5 --set satMix=1"
)
models=(Modal String Sympathetic Plate Tube Bowed)
for m in 0 1 2 3 4 5; do
  cases+=("resonator ${models[$m]} alone, bright, mix 1|--set mix=1 --set filterEnabled=0 --set satEnabled=0 --set resGlobalActive=1 --set resType=$m --set resMix=1 --set resBrightness=1")
done
cases+=("freeze sequencer at 1/32, a capture every step|--set mix=1 --set filterEnabled=0 --set satEnabled=0 --set freezeSeqActive=1 --set timeDivision=13 --steps freeze=$all_wet")
cases+=("freeze sequencer, 4 s grains (1/1 at 60 BPM)|--bpm 60 --set mix=1 --set filterEnabled=0 --set satEnabled=0 --set freezeSeqActive=1 --set timeDivision=13 --set freezeGrainSyncMode=1 --set freezeTimeDivision=0 --steps freeze=$all_wet")
cases+=("loud then silent input, every module on|--signal tail --level 0 --set mix=1 --set resGlobalActive=1 --set resType=3 --set resMix=0.5 --set resBrightness=1 --set freezeGlobalActive=1 --set freezeGlobalWet=0.5")
cases+=("the same settings on the drums|--set mix=1 --set resGlobalActive=1 --set resType=3 --set resMix=0.5 --set resBrightness=1 --set freezeGlobalActive=1 --set freezeGlobalWet=0.5")
for id in $(sed -n 's/^    "id": "\(.*\)",$/\1/p' "$root/resources/factory_presets.json"); do
  cases+=("preset $id|--preset factory:$id")
done

one_run() { # block, args... -> "factor worst_us"
  local block=$1; shift
  local out factor worst
  out=$("$render" --seconds "$seconds" --rate 48000 --block "$block" --signal drums --bench "$@")
  factor=$(sed -n 's/^realtime factor: //p' <<< "$out")
  worst=$(sed -n 's/^worst block: \([0-9.]*\) ms.*/\1/p' <<< "$out")
  echo "$factor $(awk -v w="$worst" 'BEGIN{printf "%.0f", w*1000}')"
}

# Five passes over every case, keeping each case's best run: the passes spread a case's runs over the
# whole measurement, so a slow spell of the machine cannot spoil all of them.
declare -A best512 worst512 best32
for pass in 1 2 3 4 5; do
  for i in "${!cases[@]}"; do
    read -r -a args <<< "${cases[$i]#*|}"
    # A case's own --signal comes after the default one and wins.
    read -r f w <<< "$(one_run 512 "${args[@]}")"
    if awk -v a="$f" -v b="${best512[$i]:-0}" 'BEGIN{exit !(a>b)}'; then best512[$i]=$f; worst512[$i]=$w; fi
    read -r f _ <<< "$(one_run 32 "${args[@]}")"
    if awk -v a="$f" -v b="${best32[$i]:-0}" 'BEGIN{exit !(a>b)}'; then best32[$i]=$f; fi
  done
done

printf '| %-52s | %9s | %9s | %9s | %12s |\n' "case" "rt @512" "rt @32" "vs base" "worst blk us"
printf '|%s|%s|%s|%s|%s|\n' "------------------------------------------------------" "-----------" "-----------" "-----------" "--------------"
base=${best512[0]}
for i in "${!cases[@]}"; do
  name=${cases[$i]%%|*}
  printf '| %-52s | %9s | %9s | %9s | %12s |\n' "$name" "${best512[$i]}" "${best32[$i]}" \
    "$(awk -v a="${best512[$i]}" -v b="$base" 'BEGIN{printf "%.2f", a/b}')" "${worst512[$i]}"
done
