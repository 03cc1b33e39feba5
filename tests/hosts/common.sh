# Shared by the host tests. CTest sets KOLVANE_* to the built artefacts and tools and runs each test
# with a home folder of its own (HOME), where the plug-ins are installed as a user would install them.
set -euo pipefail

work="$HOME/work"
rm -rf "$work"
mkdir -p "$work" "$HOME/.vst3" "$HOME/.lv2"

checks=0
# One line per fact the test established, so its log reads as a report.
checked() {
  checks=$((checks + 1))
  echo "checked: $*"
}
# A failure keeps the run's files (logs, renders, sessions) in ~/last-failure for a look afterwards.
fail() {
  echo "FAILED: $*" >&2
  rm -rf "$HOME/last-failure"
  cp -a "$work" "$HOME/last-failure" 2>/dev/null || true
  exit 1
}
# The host programs come from Debian packages; scripts/setup.sh --hosts installs them.
need() {
  local program=$1 package=$2
  command -v "$program" >/dev/null 2>&1 || fail "$program is missing: install the Debian package $package (scripts/setup.sh --hosts)"
}
finish() {
  echo "$checks checks passed"
}

# Copied with their times: Ardour trusts its plug-in cache only when the cache is newer than the
# module, which a copy made in the same second as the scan is not.
install_vst3() {
  rm -rf "$HOME/.vst3/Kolvane.vst3"
  cp -a "$KOLVANE_VST3_BUNDLE" "$HOME/.vst3/"
}
install_lv2() {
  rm -rf "$HOME/.lv2/Kolvane.lv2"
  cp -a "$KOLVANE_LV2_BUNDLE" "$HOME/.lv2/"
  export LV2_PATH="$HOME/.lv2"
}
lv2_uri="https://norrvik.example/plugins/kolvane"
# The installed version of a Debian package, for the report.
version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "unknown version"
}
# A virtual display of its own: Xvfb picks a free display number itself and reports it once it
# accepts clients (xvfb-run -a can pick the same number as another xvfb-run starting at that moment).
# Ended when the script ends.
start_display() {
  need Xvfb xvfb
  mkfifo "$work/display-number"
  Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3> "$work/display-number" > "$work/xvfb.log" 2>&1 &
  display_pid=$!
  cleanups+=("kill $display_pid")
  local number=""
  read -r -t 60 number < "$work/display-number" || true
  [ -n "$number" ] || fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
  export DISPLAY=":$number"
}
# A JACK server of its own named $1, on the dummy driver at 48 kHz; ended when the script ends.
start_jack() {
  need jackd jackd2
  export JACK_DEFAULT_SERVER="$1-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
  cleanups+=("kill $!")
  jack_wait -w -t 60 > /dev/null 2>&1 || fail "the JACK server did not start: $(tail -3 "$work/jackd.log")"
}
cleanups=()
run_cleanups() {
  local step
  for step in "${cleanups[@]}"; do eval "$step" 2>/dev/null || true; done
}
trap run_cleanups EXIT
# Whether X window $1 (any base) is window $2 or lies inside it, by walking up from $1 to the root.
window_inside() {
  local window=$1 outer=$2 depth
  for depth in $(seq 64); do
    [ -n "$window" ] && [ "$((window))" != 0 ] || return 1
    [ "$((window))" = "$((outer))" ] && return 0
    window=$(xwininfo -id "$window" -tree 2> /dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  done
  return 1
}
