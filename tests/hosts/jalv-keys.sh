#!/usr/bin/env bash
# jalv.gtk3 with Kolvane's editor on a virtual display, under a JACK server with a dummy driver: a
# click on the page gives it the keyboard, and Ctrl+Q typed there (a key the page leaves alone)
# reaches jalv's window, whose menu takes it as Quit.
source "$(dirname "$0")/common.sh"
need jalv.gtk3 jalv
need jackd jackd2
need xdotool xdotool
need xwininfo x11-utils
install_lv2

start_jack kolvane-jalv-keys
start_display

timeout -k 10 400 jalv.gtk3 "$lv2_uri" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
cleanups+=("kill $jalv_pid")
# A web engine starting on a busy machine can take minutes.
"$KOLVANE_HOST_CHECK" window Kolvane 300 > "$work/window.txt" \
  || fail "jalv shows no painted Kolvane window: $(tail -5 "$work/jalv.log" | tr '\n' ' ')"
jalv_window=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Kolvane".*/\1/p' | head -1)
read -r width height x y < <(sed -n 's/.*: \([0-9]*\) x \([0-9]*\) at \([0-9-]*\),\([0-9-]*\), painted.*/\1 \2 \3 \4/p' "$work/window.txt")
checked "jalv.gtk3 (jalv $(version_of jalv)) shows Kolvane's editor (${width}x${height})"

# A click in the middle of the page; the pointer stays there, over the page.
xdotool mousemove $((x + width / 2)) $((y + height / 2)) click 1
# X gives the keys to the focused window: the page's, inside jalv's window, not jalv's own.
focus=$(xdotool getwindowfocus 2> /dev/null || echo 0)
[ -n "$jalv_window" ] && [ "$((focus))" != "$((jalv_window))" ] && window_inside "$focus" "$jalv_window" \
  || fail "the keyboard focus is not on the page after the click (window $focus; jalv's window is $jalv_window)"
xdotool key ctrl+q
status=0
timeout 60 tail --pid="$jalv_pid" -f /dev/null || status=$?
[ "$status" = 0 ] || fail "Ctrl+Q typed on the page did not reach jalv's window: jalv is still running"
wait "$jalv_pid" || true
checked "Ctrl+Q typed on the page (the focus in window $(printf 0x%x "$focus") inside jalv's window $jalv_window) reached jalv's window, whose menu quit jalv"
finish
