#!/usr/bin/env bash
# Runs the capture worker's session test (two pauses, a gap, three markers) and reads the file it
# made with readers that are not ours: sndfile-info for every cue point and label at its frame,
# sox and ffprobe for the frame count.
# Usage: check_markers.sh CAPTURE_TESTS_EXE WINE
set -uo pipefail
work="$(mktemp -d /tmp/voxtrel-markers.XXXXXX)"
trap 'rm -rf "$work"' EXIT
VOXTREL_KEEP_SESSION_FILE="$(winepath -w "$work/session.wav" 2>/dev/null)" \
  "$2" "$1" --gtest_filter='CaptureSeamTest.PausesGaps*' >"$work/run.log" 2>&1 ||
  { cat "$work/run.log"; echo "the session test failed"; exit 1; }
[ -s "$work/session.wav" ] || { echo "the session test left no file"; exit 1; }
info="$(sndfile-info "$work/session.wav")"
echo "$info"
failures=0
expect() { if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', expected '$3'"; failures=$((failures + 1)); fi; }
expect "cue offsets" "$(awk '/Cue ID/ {print $NF}' <<<"$info" | tr '\n' ' ')" "480 960 960 1440 1920 1920 2400 "
expect "labels" "$(sed -n 's/^ *labl : [0-9]* : //p' <<<"$info" | tr '\n' '|')" \
  "Marker 1|Paused|Resumed|Gap: 20 ms missing|Marker 2|Marker 3|Paused|"
expect "sndfile frames" "$(awk '/^Frames/ {print $3}' <<<"$info")" "2400"
expect "sox samples" "$(sox --i -s "$work/session.wav")" "2400"
expect "ffprobe samples" "$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$work/session.wav")" "2400"
[ "$failures" -eq 0 ] && echo "markers read back at their frames by sndfile-info; 2400 frames by all three"
exit "$failures"
