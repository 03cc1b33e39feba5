#!/usr/bin/env bash
# Through lilv (the library LV2 hosts are built on): a factory preset applied from the bundle gives the
# same state document as loading it from the page; the state saved to a file and restored into a new
# instance gives back the identical state document.
source "$(dirname "$0")/common.sh"
install_lv2

for id in acid-lantern kolvane-showcase; do
  "$KOLVANE_HOST_CHECK" lv2-state "$lv2_uri" "$lv2_uri/presets/$id" "$work/$id" || fail "$id: state round trip through lilv"
  "$KOLVANE_STATE" --preset "factory:$id" --out "$work/$id/page.xml"
  "$KOLVANE_HOST_CHECK" state-xml "$work/$id/preset-chunk.bin" "$work/$id/lv2.xml"
  "$KOLVANE_HOST_CHECK" state-xml "$work/$id/restored-chunk.bin" "$work/$id/restored.xml"
  cmp -s "$work/$id/page.xml" "$work/$id/lv2.xml" || fail "$id: the LV2 preset's state document differs from the page's: $(diff "$work/$id/page.xml" "$work/$id/lv2.xml" | head -5)"
  cmp -s "$work/$id/lv2.xml" "$work/$id/restored.xml" || fail "$id: the state document changed in the save and restore"
  checked "$id (lilv $(version_of liblilv-0-0)): the LV2 preset gives the page's state document ($(wc -c < "$work/$id/lv2.xml") bytes); lilv saved it and restored it unchanged"
done

# A state no preset holds, as automation can leave one: envelope 1 switched off with two lit
# targets and envelope 2 switched on with nothing to drive, which the page itself would never leave.
hostile="$(cd "$(dirname "$0")/../fuzz/corpus/statedocument" && pwd)/envelopes-against-the-rule.xml"
"$KOLVANE_HOST_CHECK" lv2-state-document "$lv2_uri" "$hostile" "$work/acid-lantern/state.ttl" "$work/hostile" \
  || fail "a state with envelopes against the page's rule changed over a save and restore through lilv"
grep -q '<PARAM id="envSeqActive" value="0.0"/>' "$work/hostile/second.xml" && grep -q '<PARAM id="envSeqActive2" value="1.0"/>' "$work/hostile/second.xml" \
  || fail "the envelope switches were not restored as stored"
checked "a state with envelope 1 off under lit targets and envelope 2 on with none restores, saves and restores again unchanged through lilv"

# Twelve patterns, each its own, and the switching settings.
bank="$(cd "$(dirname "$0")/../fuzz/corpus/statedocument" && pwd)/twelve-patterns.xml"
"$KOLVANE_HOST_CHECK" lv2-state-document "$lv2_uri" "$bank" "$work/acid-lantern/state.ttl" "$work/bank" \
  || fail "a state with twelve patterns changed over a save and restore through lilv"
[ "$(grep -c '<Pattern index=' "$work/bank/second.xml")" = 11 ] && grep -q 'patternTiming="1"' "$work/bank/second.xml" \
  && grep -q '<PARAM id="pattern" value="7.0"/>' "$work/bank/second.xml" \
  || fail "the twelve patterns, their timing or the playing pattern were not restored as stored"
checked "a state with twelve distinct patterns restores, saves and restores again unchanged through lilv"
finish
