#!/usr/bin/env bash
# Runs every fuzz target for a bounded time each, in the "asan" build (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer).
#   scripts/fuzz.sh [--seconds N] [target ...]     targets: setstate statedocument pageevent presetname serveresource
# New inputs that reach new code go to build/asan/fuzz-corpus/<target> (kept between runs, seeded from
# tests/fuzz/corpus/<target>); a failing input is written to build/asan/fuzz-artifacts/ and stops the run.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    -*) echo "usage: scripts/fuzz.sh [--seconds N] [target ...]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(setstate statedocument pageevent presetname serveresource)

bash "$root/scripts/setup.sh"
configure_preset asan
build="$root/build/asan"
cmake --build "$build" --target $(printf 'kolvane_fuzz_%s ' "${targets[@]}")

mkdir -p "$build/fuzz-artifacts"
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  "$build/tests/kolvane_fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" "$corpus" "$root/tests/fuzz/corpus/$target"
done
