#!/usr/bin/env bash
# Ardour 7's own window (not the headless tool) on a virtual display and a JACK server with its dummy
# driver, with Kolvane's editor (VST3) open: Ardour opens a plug-in window that the session says was
# open. A click on a step of the page gives the page the keyboard, as it does for a user; keys typed
# there then reach Ardour: Space rolls the transport and stops it, Home takes the play head back to
# the start. Ctrl+Z stays with the page and undoes the step edit. Ardour's transport is read through
# its OSC server, the plug-in's state from the session Ardour saves when asked over OSC.
source "$(dirname "$0")/common.sh"
need ardour ardour
need ardour7-lua ardour
need jackd jackd2
need xdotool xdotool
need xwininfo x11-utils
install_vst3
mkdir -p "$KOLVANE_OUT"

scanner=/usr/lib/ardour7/ardour-vst3-scanner
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -f "$HOME/.vst3/Kolvane.vst3" > "$work/scan.log" 2>&1 \
  || fail "Ardour's VST3 scanner failed: $(tail -3 "$work/scan.log")"

# Ardour's settings for a start nobody attends: no first-run wizard (.a7), no warning about the
# locked-memory limit, and the JACK engine started without the audio setup dialog.
settings="$HOME/.config/ardour7"
rm -rf "$settings"
mkdir -p "$settings"
touch "$settings/.a7"
cat > "$settings/instant.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <no-memory-warning/>
</instant>
XML
cat > "$settings/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" input-channels="0" output-channels="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1700000000">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

start_jack kolvane-ardour-keys
start_display

session="$work/session"
name=keys
file="$session/$name.ardour"
timeout -k 10 300 ardour7-lua "$(dirname "$0")/ardour-keys-session.lua" "$session" "$name" > "$work/create.log" 2>&1 || true
grep -q "^RESULT ok" "$work/create.log" || fail "ardour7-lua: $(grep -E "FAILED|rror" "$work/create.log" | head -3) $(tail -3 "$work/create.log")"
route=$(sed -n 's/.*<Route [^>]*id="\([0-9]*\)" name="Beat".*/\1/p' "$file" | head -1)
insert=$(sed -n 's/.*<Processor id="\([0-9]*\)" name="Kolvane".*/\1/p' "$file" | head -1)
[ -n "$route" ] && [ -n "$insert" ] || fail "no Kolvane insert on a Beat track in the session"

# Ardour's OSC server on (it answers the port a question came from), and the plug-in's own window
# marked open, as Ardour saves a session whose plug-in window was left open.
osc_port=3819
sed -i 's|<Protocol name="Open Sound Control (OSC)" active="0"/>|<Protocol name="Open Sound Control (OSC)" active="1" address-only="0"/>|' "$file"
sed -i "s|^</Session>|  <Extra><UI><Window name=\"P-$route-$insert\" visible=\"1\" custom-ui=\"1\"/></UI></Extra>\n</Session>|" "$file"
grep -q 'Open Sound Control (OSC)" active="1"' "$file" || fail "cannot switch on Ardour's OSC server in the session"

ARDOUR_TRY_AUTOSTART_ENGINE=1 timeout -k 10 600 ardour -n -a "$file" > "$work/ardour.log" 2>&1 &
cleanups+=("kill $!")
shot="$KOLVANE_OUT/ardour-kolvane-keys.png"
# A web engine starting on a busy machine can take minutes.
if ! "$KOLVANE_HOST_CHECK" window "Kolvane" 300 "$shot" > "$work/window.txt"; then
  xwininfo -root -tree > "$work/windows.txt" 2>&1 || true
  fail "Ardour shows no painted Kolvane window: $(tail -5 "$work/ardour.log" | tr '\n' ' ')"
fi
checked "Ardour $(version_of ardour) opened Kolvane's editor (VST3) in its plug-in window: $(head -1 "$work/window.txt"); screenshot $shot"

# The page: the largest window inside Ardour's plug-in window (above it is Ardour's own bar).
plugin_window=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "[^"]*Kolvane[^"]*".*/\1/p' | head -1)
read -r page_w page_h page_x page_y < <(xwininfo -id "$plugin_window" -tree \
  | sed -n 's/^ *0x[0-9a-f]* [^:]*: ([^)]*) *\([0-9]*\)x\([0-9]*\)+-*[0-9]*+-*[0-9]* *+\([0-9-]*\)+\([0-9-]*\)$/\1 \2 \3 \4/p' \
  | sort -n -k1,1 -k2,2 | tail -1)
[ -n "${page_w:-}" ] || fail "cannot find the page inside Ardour's plug-in window $plugin_window"

osc() { "$KOLVANE_HOST_CHECK" osc "$osc_port" "$1"; }
frame() { osc /transport_frame | awk '{ print $2 }'; }
# Waits for a condition (a shell test) to hold, reading it again every fifth of a second.
wait_until() {
  local what=$1 condition=$2 deadline=$((SECONDS + 60))
  until eval "$condition"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what"
    sleep 0.2
  done
}
wait_until "Ardour's OSC server does not answer" 'frame > /dev/null 2>&1'
[ "$(frame)" = 0 ] || fail "the play head is not at the start before any key"

# The filter's step sequencer as the plug-in stores it, from the session Ardour saves on request.
steps() {
  local chunk="$work/chunk"
  sed -n 's:.*<chunk>\(.*\)</chunk>.*:\1:p' "$file" | base64 -d > "$chunk.vst3" 2> /dev/null || return 1
  "$KOLVANE_HOST_CHECK" vstpreset "$chunk.vst3" "$chunk.bin" > /dev/null 2>&1 || return 1
  "$KOLVANE_HOST_CHECK" state-xml "$chunk.bin" "$chunk.xml" > /dev/null 2>&1 || return 1
  sed -n '/<StepSequencer[ >]/,/<\/StepSequencer>/p' "$chunk.xml"
}
# Ardour may save twice in one second: the file is dated back first, so that its time shows the save.
saved_steps() {
  local before
  touch -d '1 hour ago' "$file"
  before=$(stat -c %Y.%s "$file" 2> /dev/null || true)
  osc /save_state > /dev/null 2>&1 || true
  wait_until "Ardour did not save the session when asked" '[ "$(stat -c %Y.%s "$file" 2> /dev/null)" != "$before" ] && steps > /dev/null'
  steps
}
original=$(saved_steps)
[ -n "$original" ] || fail "no step sequencer in the state Ardour saved"

# The page at its design size is 920 x 1050 and scales with the window: a point of the design
# on the screen.
at() { echo $((page_x + page_w * $1 / 920)) $((page_y + page_h * $2 / 1050)); }
# The filter's step sequencer switched on (its "Step Seq" button), then a click on step 3's fader,
# above its middle; the pointer stays on the page, where X sends the keys.
xdotool mousemove $(at 236 459) click 1
xdotool mousemove $(at 165 700) click 1
edited=$(saved_steps)
[ "$edited" != "$original" ] || fail "a click on step 3 of the page (${page_w}x${page_h}+${page_x}+${page_y}) edited no step"
# X gives the keys to the focused window: the page's, inside Ardour's plug-in window, not Ardour's.
focus=$(xdotool getwindowfocus 2> /dev/null || echo 0)
[ "$((focus))" != "$((plugin_window))" ] && window_inside "$focus" "$plugin_window" \
  || fail "the keyboard focus is not on the page after the click (window $focus; the plug-in window is $plugin_window)"
checked "a click on a step of the page edited the filter's steps (the state Ardour saved changed); the keyboard focus is on the page (window $(printf 0x%x "$focus") inside Ardour's plug-in window $plugin_window)"

xdotool key space
wait_until "Space typed on the page did not roll Ardour's transport" '[ "$(frame)" -gt 4800 ]'
rolled=$(frame)
checked "Space typed on the page rolls Ardour's transport (play head at sample $rolled and moving)"

xdotool key space
# Stopped: Ardour's transport speed is 0; should its OSC server not say, the play head holds still
# for a second.
stopped() {
  local speed a b
  speed=$(osc /transport_speed 2> /dev/null | awk '{ print $2 }')
  if [[ "$speed" =~ ^-?[0-9.]+(e[-+]?[0-9]+)?$ ]]; then
    awk -v s="$speed" 'BEGIN { exit !(s + 0 == 0) }'
    return
  fi
  a=$(frame); sleep 1; b=$(frame)
  [ "$a" = "$b" ]
}
wait_until "a second Space typed on the page did not stop Ardour's transport" stopped
checked "a second Space stops it (play head held at sample $(frame))"

# Ardour 7 drops a locate asked for while it still finishes a stop, though its speed already reads
# 0: a Home typed the moment the stop shows is lost, even one sent straight to Ardour's window without
# the page, and the same Home two seconds later is taken. So Home is typed again while the play head
# has not come home within two seconds, and the report says how many it took.
homes=0
home_or_type_again() {
  [ "$(frame)" = 0 ] && return 0
  if [ $((polls++ % 10)) = 0 ]; then
    xdotool key Home
    homes=$((homes + 1))
  fi
  return 1
}
polls=0
wait_until "Home typed on the page (again every two seconds) did not take Ardour's play head to the start (at $(frame))" home_or_type_again
checked "Home typed on the page takes Ardour's play head back to the start (Home typed $homes times)"

xdotool key ctrl+z
wait_until "Ctrl+Z typed on the page did not undo the step edit" '[ "$(saved_steps)" = "$original" ]'
[ "$(frame)" = 0 ] || fail "Ctrl+Z moved Ardour's play head"
checked "Ctrl+Z typed on the page undoes the page's step edit (the saved steps are the original ones again)"
finish
