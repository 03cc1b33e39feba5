#!/usr/bin/env bash
# The standalone program starts on a virtual display with no audio device to open, shows its window
# with the editor and its transport (play switch and tempo), and quits cleanly when the window is closed.
source "$(dirname "$0")/common.sh"
mkdir -p "$KOLVANE_OUT"

# No JACK server by this name, and no sound card: nothing to open.
export JACK_DEFAULT_SERVER="kolvane-no-server-$$"
export JACK_NO_START_SERVER=1
start_display

# Its whole life is bounded, so a program that hangs on quitting fails the test instead of blocking it.
timeout -k 10 400 "$KOLVANE_STANDALONE" > "$work/standalone.log" 2>&1 &
app=$!
shot="$KOLVANE_OUT/standalone-kolvane.png"
# A web engine starting on a busy machine can take minutes.
if ! "$KOLVANE_HOST_CHECK" window Kolvane 300 "$shot"; then
  kill $app 2>/dev/null || true
  fail "the standalone shows no painted window: $(tail -5 "$work/standalone.log")"
fi
checked "the standalone shows its window with the page and its transport; screenshot $shot"

# The framework draws the window's title bar and close button itself (a window manager has none to
# offer), so the test clicks that button as a user does.
need xdotool xdotool
geometry=$("$KOLVANE_HOST_CHECK" window Kolvane 10 | sed -n 's/.*: \([0-9]*\) x \([0-9]*\) at \([0-9]*\),\([0-9]*\),.*/\1 \2 \3 \4/p')
read -r width height left top <<< "$geometry"
[ -n "$top" ] || fail "cannot find the window's place"
xdotool mousemove --sync $((left + width - 20)) $((top + 14)) click 1
status=0
wait $app || status=$?
[ "$status" != 124 ] && [ "$status" != 137 ] || fail "the standalone did not quit after its window was closed"
[ "$status" = 0 ] || fail "the standalone exited with status $status: $(tail -5 "$work/standalone.log")"
checked "closing the window quits the standalone with status 0"
[ -f "$HOME/.config/Kolvane.settings" ] && checked "it saved its settings to ~/.config/Kolvane.settings"
finish
