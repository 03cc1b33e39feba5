#!/usr/bin/env bash
# lilv's own tools find the installed LV2 bundle: the plug-in, its ports, its parameters in the
# table's order, its editor and the 26 factory presets.
source "$(dirname "$0")/common.sh"
need lv2ls lilv-utils
need lv2info lilv-utils
install_lv2

lv2ls | grep -qx "$lv2_uri" || fail "lv2ls does not list $lv2_uri"
checked "lv2ls (lilv-utils $(version_of lilv-utils)) lists $lv2_uri"

lv2info "$lv2_uri" > "$work/lv2info.txt" || fail "lv2info cannot describe the plug-in"
info="$work/lv2info.txt"
grep -q "Name: *Kolvane$" "$info" || fail "lv2info shows no name Kolvane"
grep -q "Class: *Plugin$" "$info" || fail "lv2info shows no plug-in class"
grep -q "Author Email: *mailto:support@norrvik.example$" "$info" || fail "lv2info shows the vendor's mail address as $(sed -n 's/^\s*Author Email: *//p' "$info")"
checked "lv2info: Kolvane, class Plugin, by $(sed -n 's/^\s*Author: *//p' "$info") ($(sed -n 's/^\s*Author Email: *//p' "$info"))"

# Ports: two audio inputs, two audio outputs, an event input and output carrying MIDI.
ports() { awk -v want="$1" '
  /^\tPort [0-9]+:/ { if (types ~ want) n++; types = ""; next }
  /^\t\tType:/ || /^\t\t  +http/ { types = types " " $NF }
  END { if (types ~ want) n++; print n + 0 }' "$info"; }
audio_in=$(ports "InputPort.*AudioPort|AudioPort.*InputPort")
audio_out=$(ports "OutputPort.*AudioPort|AudioPort.*OutputPort")
[ "$audio_in" = 2 ] && [ "$audio_out" = 2 ] || fail "audio ports: $audio_in in, $audio_out out (want 2 and 2)"
checked "ports: 2 audio inputs, 2 audio outputs"
"$KOLVANE_HOST_CHECK" lv2-ports "$lv2_uri" > "$work/ports.txt"
grep -q " input atom midi$" "$work/ports.txt" && grep -q " output atom midi$" "$work/ports.txt" \
  || fail "the event ports do not both carry MIDI: $(tr '\n' ';' < "$work/ports.txt")"
checked "ports (through lilv): event input and output both carry MIDI"

grep -q "https://norrvik.example/plugins/kolvane:UI" "$info" || fail "lv2info shows no editor"
grep -q "X11UI" "$info" || fail "the editor is not an X11 UI"
checked "editor: an X11 UI"

# The parameters, in the order of the plug-in's table (as the VST3 host lists them).
dsp="$HOME/.lv2/Kolvane.lv2/dsp.ttl"
grep -A1 "a lv2:Parameter ;" "$dsp" | sed -n 's/^\s*rdfs:label "\(.*\)" ;$/\1/p' > "$work/lv2-parameters.txt"
"$KOLVANE_RENDER" --plugin "$KOLVANE_VST3_BUNDLE" --list-params | cut -f3 > "$work/vst3-parameters.txt"
count=$(wc -l < "$work/lv2-parameters.txt")
[ "$count" = 102 ] || fail "the LV2 description has $count parameters (want 102)"
diff "$work/vst3-parameters.txt" "$work/lv2-parameters.txt" > /dev/null || fail "LV2 parameter order differs from the VST3 one: $(diff "$work/vst3-parameters.txt" "$work/lv2-parameters.txt" | head -5)"
checked "parameters: 102, in the same order and with the same names as the VST3 plug-in's"

# The presets: one per factory preset, each under the preset's id.
awk '/^\tPresets:/ { on = 1; next } on && /^\t[A-Z]/ { on = 0 } on && NF { print }' "$info" | sed 's/^\s*//' > "$work/lv2-preset-labels.txt"
presets=$(wc -l < "$work/lv2-preset-labels.txt")
# 26: the 25 presets of the first library and "kick-duck", added with the sidechain input.
[ "$presets" = 26 ] || fail "lv2info shows $presets presets (want 26): $(tr '\n' ',' < "$work/lv2-preset-labels.txt")"
grep -qx "Acid Lantern" "$work/lv2-preset-labels.txt" || fail "no preset labelled Acid Lantern"
grep -qx "Default" "$work/lv2-preset-labels.txt" && fail "the framework's program preset Default is listed"
"$KOLVANE_STATE" --list-presets factory | sed 's/^factory://' | sort > "$work/factory-ids.txt"
ls "$HOME/.lv2/Kolvane.lv2/presets" | sed 's/\.ttl$//' | sort > "$work/lv2-preset-ids.txt"
diff "$work/factory-ids.txt" "$work/lv2-preset-ids.txt" > /dev/null || fail "LV2 preset files differ from the factory ids"
checked "presets: 26, labelled as in the library ($(head -3 "$work/lv2-preset-labels.txt" | tr '\n' ',' | sed 's/,$//'), ...), one file per factory id"
finish
