#!/usr/bin/env bash
# Sets up, builds and runs every test of Kolvane: the native tests through CTest, then the page's
# unit and browser tests. Both suites run even when the first fails; the script fails if either did.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$root/scripts/setup.sh"
(cd "$root" && build_release)

status=0
ctest --test-dir "$root/build/release" --output-on-failure -j 2 || status=1
bash "$root/scripts/test-web.sh" || status=1
exit $status
