#!/usr/bin/env bash
# Sets up, builds and runs every test of Kolvane: the native tests through CTest, then the page's
# unit and browser tests. Both suites run even when the first fails; the script fails if either did.
#   --sanitize   also builds the "asan" preset (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
#                the native tests in it (the real-editor test excepted: its web engine is not built
#                with the sanitizers).
set -euo pipefail
source "$(dirname "$0")/common.sh"

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/setup.sh"
(cd "$root" && build_release)

status=0
ctest --test-dir "$root/build/release" --output-on-failure -j 2 || status=1
bash "$root/scripts/test-web.sh" || status=1

if [ "$sanitize" = 1 ]; then
  [ -f "$root/build/asan/build.ninja" ] || cmake --preset asan -S "$root"
  cmake --build "$root/build/asan"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build/asan" --output-on-failure -j 2 -E 'editor\.EndToEnd' || status=1
fi
exit $status
