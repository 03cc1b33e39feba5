#!/usr/bin/env bash
# CPU cost of the plug-in: realtime factor (audio seconds per CPU second of the processing thread
# inside the plug-in's processBlock, run in-process with the state the bundle holds) and the longest
# single block, for the pass-through baseline, each module alone at its heaviest setting, every
# factory preset, and silence after loud input. The same renders through the VST3 bundle (host and
# wrapper included) are shown beside them. Each case runs five times, in five passes over all cases,
# and keeps its best run, so that a busy machine disturbs the table less. A last row renders through
# the empty plug-in of bench/floor (when built), whose bundle figures are the host's and wrapper's
# floor: what any plug-in's call costs there before it does anything.
#
# Usage: bench/modules.sh [seconds of audio per case, default 10]
#   KOLVANE_BENCH_BEFORE=DIR   also run the tools in DIR (a copy of an earlier build's kolvane-render,
#                              kolvane-state and Kolvane.vst3, see --snapshot) in the same passes and
#                              print before, after and their ratio for each case, in process and
#                              through each build's own bundle
#   KOLVANE_BENCH_CASES=REGEX  run only the cases whose name matches (grep -E)
#   bench/modules.sh --snapshot DIR   copy the current build's tools and bundle to DIR and stop
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
built="$root/build/release"
render="$built/tools/kolvane-render"
[ -x "$render" ] || { echo "build first: scripts/run.sh or cmake --build build/release" >&2; exit 2; }

if [ "${1:-}" = "--snapshot" ]; then
  dir=${2:?usage: bench/modules.sh --snapshot DIR}
  mkdir -p "$dir"
  cp "$render" "$built/tools/kolvane-state" "$dir/"
  rm -rf "$dir/Kolvane.vst3"
  cp -a "$built/Kolvane_artefacts/Release/VST3/Kolvane.vst3" "$dir/"
  echo "saved the current build's tools and bundle in $dir"
  exit 0
fi
seconds=${1:-10}
before=${KOLVANE_BENCH_BEFORE:-}
if [ -n "$before" ]; then
  [ -x "$before/kolvane-render" ] && [ -d "$before/Kolvane.vst3" ] \
    || { echo "$before holds no snapshot (bench/modules.sh --snapshot DIR)" >&2; exit 2; }
fi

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
chance=""
for lane in cutoff resonance drive freeze env1 env2 env3; do chance+=" --chance $lane=0.5:3"; done
cases+=("kolvane-showcase, lock, 50 % chance, ratchet 3|--preset factory:kolvane-showcase --lock$chance --chance resonator=0.5")
cases+=("kolvane-showcase, lock, ratchet 3 (chance 100 %)|--preset factory:kolvane-showcase --lock${chance//0.5:3/1:3}")
# Quality: the showcase at Extreme, and with its limiter, then its saturation too, switched off (a
# stage with nothing to do rests on a delay instead of running its filters).
cases+=("kolvane-showcase at Extreme|--preset factory:kolvane-showcase --quality extreme")
cases+=("kolvane-showcase at Extreme, limiter off|--preset factory:kolvane-showcase --quality extreme --set limiterEnabled=0")
cases+=("showcase at Extreme, limiter and saturation off|--preset factory:kolvane-showcase --quality extreme --set limiterEnabled=0 --set satEnabled=0")

# Pattern switching: the showcase with eleven more patterns of its own (other filter and drive step
# counts, another first cutoff), and a MIDI file that switches to the next pattern every sixteenth
# (notes 36..47 in turn, 120 BPM, 96 ticks a quarter).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$built/tools/kolvane-state" --preset factory:kolvane-showcase --out "$scratch/showcase.xml"
patterns=""
for n in $(seq 2 12); do
  patterns+="<Pattern index=\"$n\"><StepSequencer length=\"$((n + 3))\"><Step index=\"0\" cutoff=\"0.$((n * 7 % 9 + 1))\"/>"
  patterns+="</StepSequencer><DriveSequencer length=\"$((n % 8 + 1))\"/></Pattern>"
done
sed "s|</Parameters>|<PatternBank>$patterns</PatternBank></Parameters>|" "$scratch/showcase.xml" > "$scratch/bank.xml"
{
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x02\x84'
  for k in $(seq 0 79); do
    note=$(printf %02x $((36 + k % 12)))
    printf "\\x$([ "$k" = 0 ] && echo 00 || echo 0c)\\x90\\x$note\\x64\\x0c\\x80\\x$note\\x00"
  done
  printf '\x00\xff\x2f\x00'
} > "$scratch/switches.mid"
cases+=("kolvane-showcase, a switch every 16th, same patterns|--preset factory:kolvane-showcase --midi-in $scratch/switches.mid")
cases+=("kolvane-showcase, twelve patterns, none switched|--state $scratch/bank.xml")
cases+=("kolvane-showcase, twelve patterns, a switch every 16th|--state $scratch/bank.xml --midi-in $scratch/switches.mid")

if [ -n "${KOLVANE_BENCH_CASES:-}" ]; then
  chosen=()
  for c in "${cases[@]}"; do
    if grep -qE -- "$KOLVANE_BENCH_CASES" <<< "${c%%|*}"; then chosen+=("$c"); fi
  done
  cases=("${chosen[@]}")
fi

floor="$built/bench/KolvaneFloor_artefacts/Release/VST3/KolvaneEmpty.vst3"
floor_run() { # block -> the realtime factor of the empty plug-in through its bundle
  "$render" --plugin "$floor" --seconds "$seconds" --rate 48000 --block "$1" --signal drums --json --quiet \
    | sed -n 's/.*"realtimeFactor": \([0-9.]*\).*/\1/p' | awk '{printf "%.1f", $1}'
}

one_run() { # tool bundle block args... -> "factor worst_us bundle_factor"
  local tool=$1 bundle=$2 block=$3; shift 3
  local out factor worst through
  out=$("$tool" --plugin "$bundle" --seconds "$seconds" --rate 48000 --block "$block" --signal drums --bench "$@")
  factor=$(sed -n 's/^realtime factor: //p' <<< "$out")
  worst=$(sed -n 's/^worst block: \([0-9.]*\) ms.*/\1/p' <<< "$out")
  through=$(sed -n 's/^through the VST3 bundle: realtime factor \([0-9.]*\),.*/\1/p' <<< "$out")
  echo "$factor $(awk -v w="$worst" 'BEGIN{printf "%.0f", w*1000}') $through"
}

better() { awk -v a="$1" -v b="${2:-0}" 'BEGIN{exit !(a>b)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a/b; else printf "-" }'; }
# fixed_part RT512 RT32: microseconds a call of 32 samples at 48 kHz spends beyond the same samples at 512.
fixed_part() {
  awk -v a="$1" -v b="$2" 'BEGIN{ if (a > 0 && b > 0) printf "%.3f", 1e6 * 32 / 48000 * (1 / b - 1 / a); else printf "-" }'
}

# Five passes over every case, keeping each case's best run: the passes spread a case's runs over the
# whole measurement, so a slow spell of the machine cannot spoil all of them. The "before" tools run
# right after the current ones for each case, so both see the same spells.
declare -A best512 worst512 best32 bundle512 bundle32 old512 old32 oldBundle512 oldBundle32
floor512="" floor32=""
for pass in 1 2 3 4 5; do
  if [ -d "$floor" ] && [ -z "$before" ]; then
    f=$(floor_run 512); if better "$f" "$floor512"; then floor512=$f; fi
    f=$(floor_run 32); if better "$f" "$floor32"; then floor32=$f; fi
  fi
  for i in "${!cases[@]}"; do
    read -r -a args <<< "${cases[$i]#*|}"
    # A case's own --signal comes after the default one and wins.
    read -r f w t <<< "$(one_run "$render" "$built/Kolvane_artefacts/Release/VST3/Kolvane.vst3" 512 "${args[@]}")"
    if better "$f" "${best512[$i]:-}"; then best512[$i]=$f; worst512[$i]=$w; fi
    if better "$t" "${bundle512[$i]:-}"; then bundle512[$i]=$t; fi
    read -r f _ t <<< "$(one_run "$render" "$built/Kolvane_artefacts/Release/VST3/Kolvane.vst3" 32 "${args[@]}")"
    if better "$f" "${best32[$i]:-}"; then best32[$i]=$f; fi
    if better "$t" "${bundle32[$i]:-}"; then bundle32[$i]=$t; fi
    if [ -n "$before" ]; then
      read -r f _ t <<< "$(one_run "$before/kolvane-render" "$before/Kolvane.vst3" 512 "${args[@]}")"
      if better "$f" "${old512[$i]:-}"; then old512[$i]=$f; fi
      if better "$t" "${oldBundle512[$i]:-}"; then oldBundle512[$i]=$t; fi
      read -r f _ t <<< "$(one_run "$before/kolvane-render" "$before/Kolvane.vst3" 32 "${args[@]}")"
      if better "$f" "${old32[$i]:-}"; then old32[$i]=$f; fi
      if better "$t" "${oldBundle32[$i]:-}"; then oldBundle32[$i]=$t; fi
    fi
  done
done

line() { printf '|%s' "$@"; printf '|\n'; }
if [ -n "$before" ]; then
  printf '| %-52s | %9s | %9s | %6s | %9s | %9s | %6s | %9s |\n' "case" "before@512" "after@512" "x" \
    "before@32" "after@32" "x" "512/32"
  line "------------------------------------------------------" "-----------" "-----------" "--------" \
    "-----------" "-----------" "--------" "-----------"
  for i in "${!cases[@]}"; do
    printf '| %-52s | %9s | %9s | %6s | %9s | %9s | %6s | %9s |\n' "${cases[$i]%%|*}" "${old512[$i]}" "${best512[$i]}" \
      "$(ratio "${best512[$i]}" "${old512[$i]}")" "${old32[$i]}" "${best32[$i]}" "$(ratio "${best32[$i]}" "${old32[$i]}")" \
      "$(ratio "${best512[$i]}" "${best32[$i]}")"
  done
  # The same cases through each build's own bundle (the host and the wrapper included).
  echo
  printf '| %-52s | %9s | %9s | %6s | %9s | %9s | %6s | %9s |\n' "case, through the bundle" "before@512" "after@512" "x" \
    "before@32" "after@32" "x" "512/32"
  line "------------------------------------------------------" "-----------" "-----------" "--------" \
    "-----------" "-----------" "--------" "-----------"
  for i in "${!cases[@]}"; do
    printf '| %-52s | %9s | %9s | %6s | %9s | %9s | %6s | %9s |\n' "${cases[$i]%%|*}" "${oldBundle512[$i]}" "${bundle512[$i]}" \
      "$(ratio "${bundle512[$i]}" "${oldBundle512[$i]}")" "${oldBundle32[$i]}" "${bundle32[$i]}" \
      "$(ratio "${bundle32[$i]}" "${oldBundle32[$i]}")" "$(ratio "${bundle512[$i]}" "${bundle32[$i]}")"
  done
  exit 0
fi

printf '| %-52s | %9s | %9s | %9s | %9s | %9s | %12s |\n' "case" "rt @512" "rt @32" "512/32" "bundle@512" "bundle@32" \
  "worst blk us"
line "------------------------------------------------------" "-----------" "-----------" "-----------" "-----------" \
  "-----------" "--------------"
for i in "${!cases[@]}"; do
  printf '| %-52s | %9s | %9s | %9s | %9s | %9s | %12s |\n' "${cases[$i]%%|*}" "${best512[$i]}" "${best32[$i]}" \
    "$(ratio "${best512[$i]}" "${best32[$i]}")" "${bundle512[$i]}" "${bundle32[$i]}" "${worst512[$i]}"
done
if [ -n "$floor512" ]; then
  printf '| %-52s | %9s | %9s | %9s | %9s | %9s | %12s |\n' "empty plug-in (bench/floor), through its bundle" "-" "-" "-" \
    "$floor512" "$floor32" "-"
fi

# What a call costs beyond its samples: a block of 32 against the same 32 samples inside blocks of 512,
# in microseconds (the fixed part of a call; the block-32 penalty is that part over the samples' cost).
# The empty plug-in's row is its whole call at 32, the floor of the host and the wrapper.
echo
printf '| %-52s | %14s | %14s |\n' "case: a call's fixed part, us" "in process" "through bundle"
line "------------------------------------------------------" "----------------" "----------------"
for i in "${!cases[@]}"; do
  printf '| %-52s | %14s | %14s |\n' "${cases[$i]%%|*}" "$(fixed_part "${best512[$i]}" "${best32[$i]}")" \
    "$(fixed_part "${bundle512[$i]}" "${bundle32[$i]}")"
done
if [ -n "$floor32" ]; then
  printf '| %-52s | %14s | %14s |\n' "empty plug-in (bench/floor): its whole call at 32" "-" \
    "$(awk -v r="$floor32" 'BEGIN{ if (r > 0) printf "%.3f", 1e6 * 32 / 48000 / r; else printf "-" }')"
fi
