#!/usr/bin/env bash
# Builds the release plug-in and prints the benchmark tables: the whole plug-in through the bundle
# (see bench/modules.sh), then the DSP kernels alone (bench/DspKernels.cpp, Google Benchmark), then
# what the editor's undo history costs on the message thread (bench/EditRecording.cpp).
#   scripts/bench.sh [seconds of audio per case, default 10]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/scripts/setup.sh" >/dev/null
(cd "$root" && build_release) >/dev/null
bash "$root/bench/modules.sh" "$@"
echo
echo "DSP kernels, 48 kHz, blocks of 512 stereo frames (realtime = audio seconds per CPU second):"
"$root/build/release/bench/kolvane_dsp_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_counters_tabular=true 2>/dev/null | grep -E '^(Benchmark|-+$)|_median' || true
echo
echo "Undo history on the message thread (an edit on its own, a drag of twenty values, undo and redo of a preset load):"
"$root/build/release/bench/kolvane_edit_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  2>/dev/null | grep -E '^(Benchmark|-+$)|_median' || true
