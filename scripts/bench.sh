#!/usr/bin/env bash
# Builds the release plug-in and prints the benchmark table (see bench/modules.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/scripts/setup.sh" >/dev/null
(cd "$root" && build_release) >/dev/null
bash "$root/bench/modules.sh" "$@"
