#!/usr/bin/env bash
# jalv.gtk3 (a small LV2 host on GTK) opens Kolvane with its own editor on a virtual display, under a
# JACK server with a dummy driver: the page shows, a screenshot goes to out/, and closing the window
# quits jalv and leaves no web-engine process behind.
source "$(dirname "$0")/common.sh"
need jalv.gtk3 jalv
need jackd jackd2
install_lv2
mkdir -p "$KOLVANE_OUT"

start_jack kolvane-jalv
checked "JACK server (jackd2 $(version_of jackd2)) with the dummy driver at 48 kHz"
start_display

descendants() {
  local pid=$1 child
  for child in $(ps -o pid= --ppid "$pid"); do
    echo "$child"
    descendants "$child"
  done
}

# Its whole life is bounded, so a host that hangs on quitting fails the test instead of blocking it.
timeout -k 10 400 jalv.gtk3 "$lv2_uri" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
shot="$KOLVANE_OUT/jalv-kolvane.png"
# A web engine starting on a busy machine can take minutes.
if ! "$KOLVANE_HOST_CHECK" window Kolvane 300 "$shot"; then
  xwininfo -root -tree > "$work/windows.txt" 2>&1 || true
  ps -ef > "$work/processes.txt" || true
  kill $jalv_pid 2>/dev/null || true
  fail "jalv shows no painted Kolvane window: $(tail -5 "$work/jalv.log" | tr '\n' ' ') windows: $(grep -c Kolvane "$work/windows.txt")"
fi
checked "jalv.gtk3 (jalv $(version_of jalv)) shows Kolvane's editor; screenshot $shot"

jalv_process=$(ps -o pid= --ppid $jalv_pid | tr -d ' ')
helpers=$(descendants "$jalv_process" | tr '\n' ' ')
[ -n "$helpers" ] || fail "no web-engine process started for the page"
checked "the page runs in web-engine processes under jalv: $(for p in $helpers; do ps -o comm= -p "$p"; done | sort -u | tr '\n' ' ')"

"$KOLVANE_HOST_CHECK" close Kolvane || fail "cannot ask jalv's window to close"
status=0
wait $jalv_pid || status=$?
[ "$status" != 124 ] && [ "$status" != 137 ] || fail "jalv did not quit after its window was closed"
checked "closing the window quits jalv (status $status)"

# WebKit's own processes end once they notice their parent is gone; each gets 30 seconds to do so.
left=""
for p in $helpers; do
  name=$(ps -o comm= -p "$p" || true)
  timeout 30 tail --pid="$p" -f /dev/null || true
  if kill -0 "$p" 2>/dev/null; then left="$left $p($name)"; fi
done
[ -z "$left" ] || fail "web-engine processes left 30 s after jalv quit:$left"
checked "no web-engine process is left"
finish
