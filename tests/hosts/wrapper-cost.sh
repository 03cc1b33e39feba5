#!/usr/bin/env bash
# The cost of one audio call around the plug-in's own processBlock, through the framework's VST3 host
# and wrapper: Kolvane with every module off must cost at most twice what an empty plug-in built from
# the same framework costs (bench/floor). Counted by callgrind (collection on inside the host's block
# loop, off inside each plug-in's processBlock), so the figure is the same on an idle or a busy
# machine. A poll of the parameter cache that walks every parameter on every call (over two thousand
# for a plug-in that takes MIDI) shows here at several times the floor.
source "$(dirname "$0")/common.sh"
need valgrind valgrind
render=${KOLVANE_RENDER:?}
kolvane=${KOLVANE_VST3_BUNDLE:?}
floor=${KOLVANE_FLOOR_VST3:?}
block=32
seconds=0.5
source "$(dirname "$0")/../../bench/per-call.sh"

per_call() { # tag bundle own-processBlock [render args...]
  local tag=$1 bundle=$2 own=$3
  shift 3
  per_call_instructions "$render" "$bundle" "$own" "$work/$tag" "$seconds" "$block" "$@" 2> "$work/$tag.why" \
    || fail "$tag: $(cat "$work/$tag.why")"
}

empty=$(per_call floor "$floor" "(anonymous namespace)::FloorProcessor::processBlock(*")
checked "an empty plug-in costs $empty instructions per call of $block samples outside its processBlock"
baseline=$(per_call baseline "$kolvane" "KolvaneAudioProcessor::processBlock(*" --set mix=0 --set filterEnabled=0 --set satEnabled=0)
[ "$baseline" -le $(( 2 * empty )) ] \
  || fail "Kolvane costs $baseline instructions per call outside its processBlock, more than twice the empty plug-in's $empty"
checked "Kolvane with every module off costs $baseline instructions per call outside its processBlock, within twice the empty plug-in's"
finish
