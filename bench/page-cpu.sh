#!/usr/bin/env bash
# CPU of the editor's web engine while the page shows a playing transport. The real editor opens in
# kolvane-render on a virtual display, with a preset loaded and the drum loop playing through the
# plug-in in real time at 120 BPM; once the page has shown and settled, the script sums utime+stime
# of the render tool's WebKitWebProcess descendants over a window and prints it as % of one core.
# --stopped measures a stopped transport instead (silent input, the plug-in still processing).
#   bench/page-cpu.sh [--plugin BUNDLE] [--preset ID] [--seconds S] [--runs N] [--stopped]
# Prints one line per run and the median. Each run starts a fresh editor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
render="$root/build/release/tools/kolvane-render"
plugin=""
preset="factory:kolvane-showcase"
seconds=20
runs=3
settle=5
transport=()
while [ $# -gt 0 ]; do
  case "$1" in
    --plugin) plugin="$2"; shift 2 ;;
    --preset) preset="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --stopped) transport=(--stopped); shift ;;
    *) echo "page-cpu: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$render" ] || { echo "page-cpu: build kolvane-render first" >&2; exit 2; }
plugin_args=()
[ -n "$plugin" ] && plugin_args=(--plugin "$plugin")
ticks=$(getconf CLK_TCK)

# Every process below $1, one pid a line.
descendants() {
  local parent=$1 child
  for child in $(ps -o pid= --ppid "$parent" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# utime+stime in clock ticks, summed over the web processes below $1.
web_ticks() {
  local sum=0 pid stat
  for pid in $(descendants "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "WebKitWebProces" ] || continue
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    # Fields after the ")" that closes the command name: utime is the 12th, stime the 13th.
    set -- ${stat##*) }
    sum=$((sum + ${12} + ${13}))
  done
  echo "$sum"
}

results=()
for run in $(seq 1 "$runs"); do
  log=$(mktemp)
  xvfb-run -a -s "-screen 0 1280x1100x24" "$render" "${plugin_args[@]}" "${transport[@]}" --preset "$preset" \
    --editor $((seconds + settle + 5)) >"$log" 2>&1 &
  host=$!
  until grep -q "page shown" "$log"; do
    if ! kill -0 "$host" 2>/dev/null; then cat "$log" >&2; echo "page-cpu: the editor ended before its page showed" >&2; exit 1; fi
    sleep 0.2
  done
  sleep "$settle"
  before=$(web_ticks "$host")
  sleep "$seconds"
  after=$(web_ticks "$host")
  wait "$host" || true
  rm -f "$log"
  percent=$(awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * d / t / s }')
  echo "run $run: web process ${percent} % of one core over ${seconds} s"
  results+=("$percent")
done
median=$(printf '%s\n' "${results[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "median: ${median} % of one core"
