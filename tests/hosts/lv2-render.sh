#!/usr/bin/env bash
# lv2file (a command-line LV2 host) renders the demo beat through the installed LV2 bundle with each
# factory preset applied from the bundle's preset files; every render must equal, sample for sample,
# the VST3 render of the same preset loaded the way the page loads it. lv2file has no transport, so
# both renders run without a play head (the step sequencers hold still; everything else runs).
# A preset whose "Random" shapes draw from the plug-in's unseeded generator differs between any two
# renders after the first draw; for it the renders are compared up to the point where two VST3
# renders of it part.
source "$(dirname "$0")/common.sh"
need lv2file lv2file
install_lv2

block=512
"$KOLVANE_HOST_CHECK" drums "$work/drums.wav"
checked "demo beat written: 8 s of the drums signal at 48 kHz, 120 BPM"

for run in vst3 vst3-again; do
  "$KOLVANE_RENDER" --plugin "$KOLVANE_VST3_BUNDLE" --in "$work/drums.wav" --preset all --no-playhead --block $block \
    --quiet --out "$work/$run" > "$work/$run-table.txt"
done
mkdir -p "$work/lv2"
compared=0
random_presets=""
for preset_file in "$HOME/.lv2/Kolvane.lv2/presets/"*.ttl; do
  id=$(basename "$preset_file" .ttl)
  [ -f "$work/vst3/$id.wav" ] || fail "no VST3 render for $id"
  # lv2file finds a preset by its label.
  label=$(sed -n 's/^\s*rdfs:label "\(.*\)" ;$/\1/p' "$preset_file" | head -1)
  lv2file -i "$work/drums.wav" -o "$work/lv2/$id.wav" -b $block --ignore-clipping \
    -P "$label" "$lv2_uri" > "$work/lv2file-$id.log" 2>&1 \
    || fail "lv2file could not render $id: $(tail -3 "$work/lv2file-$id.log")"
  limit=""
  if ! twice=$("$KOLVANE_HOST_CHECK" compare "$work/vst3/$id.wav" "$work/vst3-again/$id.wav"); then
    limit=$(echo "$twice" | sed -n 's/.*(samples \([0-9]*\) to.*/\1/p')
    [ -n "$limit" ] && [ "$limit" -gt 0 ] || fail "$id: two VST3 renders differ from the start: $twice"
    random_presets="$random_presets $label"
  fi
  result=$("$KOLVANE_HOST_CHECK" compare "$work/vst3/$id.wav" "$work/lv2/$id.wav" $limit) \
    || fail "$id: the LV2 render differs from the VST3 render: $result"
  compared=$((compared + 1))
  echo "  $label: $result${limit:+ (up to its first random draw; two VST3 renders part there too)}"
done
# 26: the 25 presets of the first library and "kick-duck", added with the sidechain input.
[ "$compared" = 26 ] || fail "compared $compared presets (want 26)"
checked "all 26 factory presets: lv2file $(version_of lv2file)'s LV2 render equals the VST3 render (max difference 0)${random_presets:+; up to the first random draw for$random_presets}"
finish
