#!/usr/bin/env bash
# Sets up, builds and runs every test of Kolvane:
#   1. the native tests through CTest (release build), among them the bundle conformance suite, the
#      abuse run, the real editor on a virtual display, and the tests through third-party hosts
#      (hosts.*: lilv's tools, lv2file, lilv, jalv, Ardour 7 and the standalone program, which
#      setup.sh --hosts installs from Debian's packages when missing);
#   2. the page's unit and browser tests;
#   3. the native tests again in the "asan" build (clang, AddressSanitizer + UndefinedBehaviorSanitizer),
#      with a fixed-length run of every fuzz target over its seeds (the real-editor tests excepted: their
#      web engine is not built with the sanitizers);
#   4. the cross-thread test in the "tsan" build (ThreadSanitizer).
# Every stage runs even when an earlier one failed; the script fails if any did.
#   --sanitize   runs stages 3 and 4 (the default)
#   --fast       skips stages 3 and 4, for quick local runs
set -euo pipefail
source "$(dirname "$0")/common.sh"

sanitize=1
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --fast) sanitize=0 ;;
    *) echo "usage: scripts/test.sh [--sanitize | --fast]" >&2; exit 2 ;;
  esac
done

# Where the minutes go: one line per stage, and all of them again at the end.
timings=()
stage_start=$SECONDS
stage_done() {
  timings+=("$1: $((SECONDS - stage_start)) s")
  echo "test: $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

bash "$root/scripts/setup.sh" --hosts
stage_done "set-up (packages, framework, validator)"
(cd "$root" && build_release)
stage_done "release build"

status=0
ctest --test-dir "$root/build/release" --output-on-failure -j 2 || status=1
stage_done "release tests"
bash "$root/scripts/test-web.sh" || status=1
stage_done "page tests"

if [ "$sanitize" = 1 ]; then
  # intercept_tls_get_addr=0: this toolchain's runtime misreads a thread-local block that starts 16
  # bytes into a page, and the leak check at exit then crashes after the test passed. Hosted plug-ins
  # make such blocks on every load; the "sanitizer." test puts one there on purpose.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  if configure_preset asan && cmake --build "$root/build/asan" --target kolvane_checks_without_editor; then
    stage_done "sanitizer build (ASan + UBSan)"
    ctest --test-dir "$root/build/asan" --output-on-failure -j 2 -E '^editor\.' || status=1
    stage_done "sanitizer tests (ASan + UBSan)"
  else
    status=1
  fi
  if configure_preset tsan && cmake --build "$root/build/tsan" --target kolvane_thread_tests; then
    stage_done "sanitizer build (TSan)"
    ctest --test-dir "$root/build/tsan" --output-on-failure -R '^CrossThread\.' || status=1
    stage_done "sanitizer test (TSan)"
  else
    status=1
  fi
fi
printf 'test: %s\n' "${timings[@]}"
exit $status
