#!/usr/bin/env bash
# Applies our fixes to the framework (scripts/juce-patches/*.patch, in name order) to a JUCE tree,
# each once: a patch that reverses cleanly is in already. Used by setup.sh and by the CMake configure.
set -euo pipefail

juce_dir="$1"
patches_dir=$(cd "$(dirname "$0")/juce-patches" && pwd)

for patch_file in "$patches_dir"/*.patch; do
  [ -f "$patch_file" ] || continue
  if ! patch -d "$juce_dir" -p1 -R --dry-run -s -f < "$patch_file" > /dev/null 2>&1; then
    echo "applying $(basename "$patch_file") to $juce_dir"
    patch -d "$juce_dir" -p1 -N -s < "$patch_file"
  fi
done
