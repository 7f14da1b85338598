#!/usr/bin/env bash
# Measures how soon a recording goes on after its microphone comes back: the real program under
# Wine records a chosen pipe source, which is unloaded and loaded again RUNS times; each time the
# figure is from the source's load to the file's first new frame (the file is polled every 10 ms).
# Needs the services of scripts/lib/services.sh.
# Usage: microphone_return_bench.sh VOXTREL_EXE DRIVER_EXE [RUNS]
set -euo pipefail
exe="$(realpath "$1")"
driver="$(realpath "$2")"
runs="${3:-5}"
work="$(mktemp -d /tmp/voxtrel-bench-return.XXXXXX)"
app="" module="" feeder=""
name="voxtrel_bench_mic_$$"
here="$(cd "$(dirname "$0")" && pwd)"

cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  [ -n "$app" ] && kill "$app" 2>/dev/null && { wait "$app" 2>/dev/null || true; }
  [ -n "$module" ] && pactl unload-module "$module" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

drive() { wine "$driver" "$@" | tr -d '\r'; }
size() { stat -c %s "$work/take.wav" 2>/dev/null || echo 0; }
now_ms() { date +%s%3N; }

# Loads the source under its one name and feeds it a tone.
load() {
  local fifo="$work/feed-$RANDOM"
  module="$(pactl load-module module-pipe-source source_name="$name" file="$fifo" format=float32le rate=48000 \
    channels=2 source_properties="\"device.description='Voxtrel Bench Mic'\"")"
  python3 "$here/../tests/e2e/tone_feeder.py" "$fifo" 48000 2 600 &
  feeder=$!
}
unload() {
  kill "$feeder" 2>/dev/null; wait "$feeder" 2>/dev/null || true
  feeder=""
  pactl unload-module "$module"
  module=""
}

load
(cd "$work" && exec wine "$exe") >/dev/null 2>&1 &
app=$!
drive wait-window 30000 >/dev/null
drive choose-microphone "Voxtrel Bench Mic"
drive click 1
drive save-dialog "$(winepath -w "$work/take.wav")"
drive wait-status "Recording to: " 20000 >/dev/null
for _ in $(seq 300); do [ "$(size)" -gt 96080 ] && break; sleep 0.1; done
figures=()
for run in $(seq "$runs"); do
  unload
  drive wait-status "Microphone lost" 10000 >/dev/null
  before="$(size)"
  start="$(now_ms)"
  load
  while [ "$(size)" -le "$before" ]; do
    sleep 0.01
    [ $(( $(now_ms) - start )) -gt 20000 ] && { echo "run $run: nothing arrived within 20 s"; exit 1; }
  done
  figures+=($(( $(now_ms) - start )))
  echo "run $run: first frame in the file $((figures[-1])) ms after the source's return"
  sleep 1
done
sorted=($(printf '%s\n' "${figures[@]}" | sort -n))
echo "microphone return to its first frame in the file: median ${sorted[$(( runs / 2 ))]} ms, fastest ${sorted[0]} ms, slowest ${sorted[-1]} ms (goal: under 1000 ms)"
drive click 2
drive wait-status "Saved" 15000
drive close
wait "$app" || true
app=""
