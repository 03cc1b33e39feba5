#!/usr/bin/env bash
# Sets up, builds and runs every test of Kolvane.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$root/scripts/setup.sh"
(cd "$root" && build_release)
ctest --test-dir "$root/build/release" --output-on-failure -j 2
