# Sourced by bench/wrapper-cost.sh and the host test that holds the figure: instructions one audio
# call spends around a plug-in's own processBlock when kolvane-render drives its VST3 bundle at 48 kHz,
# counted by callgrind with collection on inside the host's block loop and off inside processBlock.

# calls_in SECONDS BLOCK: how many audio calls a render of SECONDS at 48 kHz makes in blocks of BLOCK.
calls_in() {
  awk -v s="$1" -v b="$2" 'BEGIN { printf "%d", int((s * 48000 + b - 1) / b) }'
}

# per_call_instructions RENDER BUNDLE OWN_PROCESSBLOCK OUT_PREFIX SECONDS BLOCK [render args...]
# Prints the count per call; on failure says why on stderr and returns 1. Keeps OUT_PREFIX.callgrind,
# .log and .wav.
per_call_instructions() {
  local render=$1 bundle=$2 own=$3 out=$4 seconds=$5 block=$6
  shift 6
  local calls total
  calls=$(calls_in "$seconds" "$block")
  if ! valgrind --tool=callgrind --callgrind-out-file="$out.callgrind" \
      "--toggle-collect=kolvane::host::render(*" "--toggle-collect=$own" \
      "$render" --plugin "$bundle" --rate 48000 --seconds "$seconds" --block "$block" --signal drums --quiet \
      --out "$out.wav" "$@" > "$out.log" 2>&1; then
    echo "the render under callgrind failed: $(tail -3 "$out.log")" >&2
    return 1
  fi
  total=$(sed -n 's/^summary: //p' "$out.callgrind")
  if [ -z "$total" ] || [ "$total" -le 0 ]; then
    echo "callgrind counted nothing" >&2
    return 1
  fi
  echo $(( total / calls ))
}
