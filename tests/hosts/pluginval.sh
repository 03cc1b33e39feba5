#!/usr/bin/env bash
# pluginval, the validator plug-in developers run before a release, on the VST3 bundle at its
# strictest level, several times in a row (a crash in any run fails the test):
#   pluginval.sh headless RUNS   without the editor tests
#   pluginval.sh editor RUNS     with the editor tests, on a virtual display
# Its source is in this workspace only; elsewhere the test reports itself skipped, never passed.
source "$(dirname "$0")/common.sh"
mode=${1:?mode}
runs=${2:-3}

if [ ! -f "$KOLVANE_PLUGINVAL_SOURCE/build.sh" ]; then
  echo "skipped: pluginval's source is not at $KOLVANE_PLUGINVAL_SOURCE (a checkout outside this workspace), so there is no validator to run"
  exit 77
fi
[ -x "$KOLVANE_PLUGINVAL" ] || fail "pluginval is not built at $KOLVANE_PLUGINVAL: run scripts/setup.sh --hosts"
install_vst3

arguments=(--strictness-level 10 --timeout-ms 900000 --validate "$HOME/.vst3/Kolvane.vst3")
case "$mode" in
  headless) command=("$KOLVANE_PLUGINVAL" --skip-gui-tests "${arguments[@]}") ;;
  editor) need xvfb-run xvfb; command=(xvfb-run -a -s "-screen 0 1400x1200x24" "$KOLVANE_PLUGINVAL" "${arguments[@]}") ;;
  *) fail "unknown mode $mode" ;;
esac

for run in $(seq 1 "$runs"); do
  log="$work/run-$run.log"
  status=0
  "${command[@]}" > "$log" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    tail -n 40 "$log" >&2
    fail "run $run of $runs ($mode) ended with status $status$([ "$status" -gt 128 ] && echo " (signal $((status - 128)))")"
  fi
  ! grep -q "FAILED" "$log" || { grep -B3 -A3 "FAILED" "$log" | head -40 >&2; fail "run $run of $runs ($mode): a test failed"; }
  completed=$(grep -c "Completed tests in" "$log" || true)
  [ "$completed" -gt 0 ] || fail "run $run of $runs ($mode): pluginval completed no tests"
  seed=$(grep -o -m1 'Random seed: 0x[0-9a-f]*' "$log" || echo "seed not shown")
  checked "run $run of $runs: pluginval at strictness 10 ($mode) completed $completed tests, none failed ($seed)"
done
finish
