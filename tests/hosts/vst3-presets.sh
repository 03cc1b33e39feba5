#!/usr/bin/env bash
# The .vstpreset files for the VST3 preset folder: one per factory preset, each a well-formed VST3
# preset for Kolvane's class, holding exactly the component state the VST3 wrapper itself writes once
# the preset is loaded the way the page loads it; handed back to the plug-in it gives the same state.
source "$(dirname "$0")/common.sh"

count=$(ls "$KOLVANE_VST3_PRESETS"/*.vstpreset | wc -l)
# 26: the 25 presets of the first library and "kick-duck", added with the sidechain input.
[ "$count" = 26 ] || fail "$count .vstpreset files (want 26)"
checked "26 .vstpreset files in $(basename "$(dirname "$KOLVANE_VST3_PRESETS")")/$(basename "$KOLVANE_VST3_PRESETS")"

class=$(tr -d '\n' < "$KOLVANE_VST3_BUNDLE/Contents/Resources/moduleinfo.json" \
  | sed -n 's/.*"CID": *"\([0-9A-F]\{32\}\)", *"Category": *"Audio Module Class".*/\1/p')
[ ${#class} = 32 ] || fail "no audio module class id in the bundle's moduleinfo.json"

"$KOLVANE_STATE" --list-presets factory | sort > "$work/factory-ids.txt"
: > "$work/file-ids.txt"
for file in "$KOLVANE_VST3_PRESETS"/*.vstpreset; do
  "$KOLVANE_HOST_CHECK" vstpreset "$file" "$work/comp.bin" > "$work/info.txt" || fail "$(basename "$file") is not a VST3 preset"
  grep -q "version 1, class $class," "$work/info.txt" || fail "$(basename "$file"): not Kolvane's class $class: $(head -1 "$work/info.txt")"
  grep -q "chunks Comp([0-9]*) Cont(0) Info([0-9]*)" "$work/info.txt" || fail "$(basename "$file"): chunk list $(head -1 "$work/info.txt")"
  grep -qx "  Name = $(basename "$file" .vstpreset)" "$work/info.txt" || fail "$(basename "$file"): its Info names another preset"
  "$KOLVANE_HOST_CHECK" state-xml "$work/comp.bin" "$work/file.xml"
  full_id=$(sed -n 's/.*currentPresetId="\([^"]*\)".*/\1/p' "$work/file.xml" | head -1)
  id=${full_id#factory:}
  [ -n "$id" ] || fail "$(basename "$file"): its state names no preset"
  echo "$full_id" >> "$work/file-ids.txt"

  # The same preset loaded from the page, and what the VST3 wrapper writes for it through a VST3 host.
  "$KOLVANE_STATE" --preset "$full_id" --out "$work/$id.page.xml"
  cmp -s "$work/file.xml" "$work/$id.page.xml" || fail "$id: the file's state document differs from the page's"
  "$KOLVANE_RENDER" --plugin "$KOLVANE_VST3_BUNDLE" --preset "$full_id" --signal silence --seconds 0.1 --quiet \
    --out "$work/$id.wav" --save-state "$work/$id.wrapper.bin" > /dev/null
  cmp -s "$work/comp.bin" "$work/$id.wrapper.bin" || fail "$id: the Comp chunk differs from the wrapper's own state"
  # Handed to the plug-in as a host loading the preset does, the file's state comes back unchanged.
  "$KOLVANE_RENDER" --plugin "$KOLVANE_VST3_BUNDLE" --state "$work/comp.bin" --signal silence --seconds 0.1 --quiet \
    --out "$work/$id.wav" --save-state "$work/$id.loaded.bin" > /dev/null
  cmp -s "$work/comp.bin" "$work/$id.loaded.bin" || fail "$id: loading the preset file does not give its state back"
  echo "  $(basename "$file"): $full_id, $(stat -c %s "$file") bytes"
done
sort -o "$work/file-ids.txt" "$work/file-ids.txt"
diff "$work/factory-ids.txt" "$work/file-ids.txt" > /dev/null || fail "the files do not cover the factory library once each"
checked "every file: header VST3 version 1, class $class, chunks Comp, Cont (empty) and Info naming the preset"
checked "the files hold the 26 factory presets once each, each with the page's state document"
checked "every file's Comp chunk is byte for byte what the VST3 wrapper stores after the same preset load"
checked "every file handed to the plug-in through a VST3 host gives the same state back"
finish
