#!/usr/bin/env bash
# Capture devices of every shape through the real Voxtrel under Wine, driven through its windows:
# mono at 8000 and 96000 Hz, stereo at 44100 Hz, 4 channels at 48000 Hz and 8 channels at
# 96000 Hz, each a PulseAudio pipe source with its own pitch on every channel. Each recording
# holds every channel, the live analysis follows the first channel, the status says where a
# running recording goes, and the export makes an MP3 of the recording's length with the first
# channel on the left and the second on the right. A device that delivers nothing is told apart
# from a saved recording. Then two named sources: the list names both, the second is chosen and
# recorded while the first sounds as the default; the chosen one is unloaded and loaded again 3 s
# later (the status waits and counts, the same file goes on, frame-exact on both sides, one gap of
# about 3 s), loaded again at 44.1 kHz mono into a 48 kHz stereo recording (its tone at its pitch
# and level in both channels), and lost and got back again and again with the program's threads,
# handles and memory counted.
# Usage: run_devices.sh VOXTREL_EXE DRIVER_EXE
set -uo pipefail
EXE="$(realpath "$1")"
DRIVER="$(realpath "$2")"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d /tmp/voxtrel-devices.XXXXXX)"
source "$HERE/common.sh"
FEEDER=""
MODULE=""
PREVIOUS_SOURCE="$(pactl get-default-source)"
MIC_MODULES=()
MIC_FEEDERS=()
cleanup() {
  stop_app
  stop_device
  for f in "${MIC_FEEDERS[@]}"; do kill "$f" 2>/dev/null; done
  for m in "${MIC_MODULES[@]}"; do pactl unload-module "$m" 2>/dev/null; done
  pactl set-default-source "$PREVIOUS_SOURCE"
  rm -rf "$WORK"
}
trap cleanup EXIT

# Channel maps PulseAudio's pipe source is given, so Wine delivers the channels in this order.
channel_map() {
  case "$1" in
    1) echo mono ;;
    2) echo front-left,front-right ;;
    4) echo front-left,front-right,rear-left,rear-right ;;
    8) echo front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right ;;
  esac
}

# Makes a pipe source of RATE and CHANNELS the default capture device; nothing feeds it yet.
# NOTE: PulseAudio's pipe source aborts the server for frame sizes that do not divide 4096 bytes,
# so only 1, 2, 4 or 8 float channels are used.
start_device() {
  local name="voxtrel_devices_$$_$1_$2"
  MODULE="$(pactl load-module module-pipe-source source_name="$name" file="$WORK/feed-$1-$2" \
    format=float32le rate="$1" channels="$2" channel_map="$(channel_map "$2")")" || return 1
  pactl set-default-source "$name"
}

stop_device() {
  [ -n "$FEEDER" ] && kill "$FEEDER" 2>/dev/null && wait "$FEEDER" 2>/dev/null
  FEEDER=""
  [ -n "$MODULE" ] && pactl unload-module "$MODULE" 2>/dev/null
  MODULE=""
}

# Prints the frequencies of the analyses of a debug log that found a signal, one a line.
analysed_frequencies() {
  sed -n 's/.*\[FFT\] MaxBin: [0-9]*, Freq: \([0-9.]*\) Hz, Mag: \([0-9.]*\).*/\1 \2/p' "$1" |
    awk '$2 > 0.01 {print $1}'
}

# Succeeds when at least 5 analyses found a signal and nine in ten of them found FREQ within two
# bins of an 8192-point transform at RATE.
analyses_follow() {
  analysed_frequencies "$1" | awk -v f="$2" -v rate="$3" '
    { n++; if ($1 >= f - 2 * rate / 8192 && $1 <= f + 2 * rate / 8192) near++ }
    END { printf "%d of %d analyses near %d Hz\n", near, n, f; exit !(n >= 5 && near >= 0.9 * n) }'
}

# Succeeds when no error box of the program shows within a second.
no_error_box() { ! drive message-box 1000 >/dev/null; }

# Records from a device of RATE and CHANNELS and exports the recording, checking each step.
record_device() {
  local rate="$1" channels="$2" what="$2 ch at $1 Hz"
  local dir="$WORK/$channels-$rate" wav mp3
  mkdir -p "$dir"
  wav="$dir/take.wav"
  mp3="$dir/take.mp3"
  check "$what: the pipe source loads" start_device "$rate" "$channels" || return
  (cd "$dir" && WINEDEBUG=+debugstr exec wine "$EXE") 2>"$dir/debug.log" >/dev/null &
  APP_PID=$!
  check "$what: main window appears" drive wait-window 30000
  drive click 1
  check "$what: the record dialog accepts the path" drive save-dialog "$(winpath "$wav")"
  local status
  status="$(drive wait-status "Recording to: " 20000)"
  check "$what: while recording the status names the file ($status)" [ "$status" = "Recording to: $(winpath "$wav")" ]
  # Fed only now: a pipe source keeps what was written before a stream was connected.
  python3 "$HERE/tone_feeder.py" "$WORK/feed-$rate-$channels" "$rate" "$channels" 60 &
  FEEDER=$!
  check "$what: the recording receives two seconds" \
    wait_for_bytes "$wav" "$((80 + 2 * rate * channels * 2))"
  check "$what: the status still says it records" [ "$(drive status)" = "Recording to: $(winpath "$wav")" ]
  drive click 2
  status="$(drive wait-status "Saved to: " 15000)"
  check "$what: the status shows the saved path ($status)" [ "$status" = "Saved to: $(winpath "$wav")" ]
  stop_device
  check "$what: the file is whole, in the device's format, with the first channel's tone" \
    python3 "$HERE/check_audio.py" "$wav" --whole --rate "$rate" --channels "$channels" --min-seconds 1.9 --freq 1000
  if [ "$channels" -ge 2 ]; then
    check "$what: the second channel is recorded as itself" \
      python3 "$HERE/check_audio.py" "$wav" --channel 1 --freq 1500
  fi
  check "$what: the analyses follow the first channel ($(analyses_follow "$dir/debug.log" 1000 "$rate"))" \
    analyses_follow "$dir/debug.log" 1000 "$rate"

  drive click 10
  check "$what: the export dialog accepts the path" drive save-dialog "$(winpath "$mp3")"
  check "$what: the MP3 appears" wait_for_bytes "$mp3" 1
  check "$what: the export shows no error" no_error_box
  lame --quiet --decode "$mp3" "$dir/decoded.wav" >/dev/null 2>&1
  local mp3_channels=$((channels >= 2 ? 2 : 1))
  check "$what: the MP3 has the recording's length and the first channel's tone on the left" \
    python3 "$HERE/check_audio.py" "$dir/decoded.wav" --channels "$mp3_channels" --length-of "$wav" \
    --tolerance 0.01 --freq 1000
  if [ "$channels" -ge 2 ]; then
    check "$what: the MP3 has the second channel's tone on the right" \
      python3 "$HERE/check_audio.py" "$dir/decoded.wav" --channel 1 --freq 1500
  fi
  close_app "$what: the program"
}

record_device 8000 1
record_device 96000 1
record_device 44100 2
record_device 48000 4
record_device 96000 8

# A device that delivers nothing: the recording's end says so, not "Saved to:".
silent="$WORK/silent"
mkdir -p "$silent"
check "silent: the pipe source loads" start_device 48000 2
(cd "$silent" && exec wine "$EXE") >/dev/null 2>&1 &
APP_PID=$!
check "silent: main window appears" drive wait-window 30000
drive click 1
check "silent: the record dialog accepts the path" drive save-dialog "$(winpath "$silent/none.wav")"
check "silent: the recording runs" drive wait-status "Recording to: " 20000
sleep 1
drive click 2
status="$(drive wait-status "Nothing recorded" 15000)"
check "silent: the status says no audio arrived ($status)" \
  [ "$status" = "Nothing recorded: no audio arrived from the capture device. The file holds no audio: $(winpath "$silent/none.wav")" ]
check "silent: the file is an empty WAV" [ "$(stat -c %s "$silent/none.wav")" -eq 80 ]
close_app "silent: the program"
stop_device

# ---- choosing a microphone, losing it and getting it back ---------------------------------------
mics="$WORK/mics"
mkdir -p "$mics"
USB="voxtrel_usb_$$"
USB_MODULE=""
USB_FEEDER=""
# NOTE: the description's quotes must reach PulseAudio, which takes the value in double quotes
# and the name inside it in single ones.
# Loads the chosen source (named "Voxtrel USB Mic") at RATE and CHANNELS and feeds it: the known
# signal of the pipe feeder in stereo, a 1000 Hz tone in mono.
load_usb() {
  local fifo="$mics/usb-$1-$2-$RANDOM"
  USB_MODULE="$(pactl load-module module-pipe-source source_name="$USB" file="$fifo" format=float32le \
    rate="$1" channels="$2" channel_map="$(channel_map "$2")" \
    source_properties="\"device.description='Voxtrel USB Mic'\"")" || return 1
  MIC_MODULES+=("$USB_MODULE")
  if [ "$2" -eq 2 ]; then python3 "$HERE/../audio/pipe_feeder.py" "$fifo" 120 - "$1" &
  else python3 "$HERE/tone_feeder.py" "$fifo" "$1" 1 120 & fi
  USB_FEEDER=$!
  MIC_FEEDERS+=("$USB_FEEDER")
}
unload_usb() {
  kill "$USB_FEEDER" 2>/dev/null
  wait "$USB_FEEDER" 2>/dev/null
  pactl unload-module "$USB_MODULE"
}
# The default keeps sounding (its own tone) all along: a recording that fell back to it shows it.
desk="voxtrel_desk_$$"
check "mics: the default source loads" pactl load-module module-pipe-source source_name="$desk" \
  file="$mics/desk" format=float32le rate=48000 channels=2 channel_map=front-left,front-right \
  source_properties="\"device.description='Voxtrel Desk Mic'\""
MIC_MODULES+=("$(pactl list short modules | awk -v n="$desk" '$0 ~ n {print $1}' | tail -1)")
pactl set-default-source "$desk"
python3 "$HERE/tone_feeder.py" "$mics/desk" 48000 2 180 &
MIC_FEEDERS+=($!)
check "mics: the chosen source loads" load_usb 48000 2
(cd "$mics" && exec wine "$EXE") >/dev/null 2>&1 &
APP_PID=$!
check "mics: main window appears" drive wait-window 30000
list="$(drive microphones)"
check "mics: the list starts at the default and names both sources ($(echo "$list" | tr '\n' '|'))" \
  bash -c "[ \"\$(sed -n 1p <<<'$list')\" = 'Default microphone (PulseAudio)' ] && grep -qx 'Voxtrel Desk Mic' <<<'$list' &&
    grep -qx 'Voxtrel USB Mic' <<<'$list' && grep -qx 'enabled: Default microphone (PulseAudio)' <<<'$list'"
check "mics: the second source can be chosen" drive choose-microphone "Voxtrel USB Mic"
take="$mics/take.wav"
drive click 1
check "mics: the record dialog accepts the path" drive save-dialog "$(winpath "$take")"
check "mics: the recording runs" drive wait-status "Recording to: " 20000
check "mics: while recording the list is disabled and shows the microphone in use" \
  [ "$(drive microphones | tail -1)" = "disabled: Voxtrel USB Mic" ]
check "mics: two seconds arrive" wait_for_bytes "$take" $((80 + 2 * 192000))
unload_usb
lost_at=$(date +%s.%N)
waiting="$(drive wait-status "Microphone lost: waiting for it to come back (0:0" 5000)"
check "mics: the status says it waits for the microphone ($waiting)" \
  bash -c "[[ '$waiting' == 'Microphone lost: waiting for it to come back (0:0'[0-9]')' ]]"
sleep "$(awk -v t="$lost_at" -v n="$(date +%s.%N)" 'BEGIN {d = 3 - (n - t); print (d > 0 ? d : 0)}')"
check "mics: the source loads again under its name" load_usb 48000 2
check "mics: the recording goes on" drive wait-status "Recording to: " 10000
size="$(stat -c %s "$take")"
check "mics: two more seconds reach the same file" wait_for_bytes "$take" $((size + 2 * 192000))
drive click 2
status="$(drive wait-status "Saved" 15000)"
missing="$(sed -n 's/^Saved with 1 gap (\([0-9.]*\) s of audio missing) to: .*/\1/p' <<<"$status")"
check "mics: the status tells one gap of about 3 s ($status)" \
  awk -v m="${missing:-0}" 'BEGIN {exit !(m >= 2.5 && m <= 4.5)}'
check "mics: the file is whole, 48 kHz stereo" python3 "$HERE/check_audio.py" "$take" --whole --rate 48000 --channels 2
check "mics: before and after the seam every frame is the feed's ($(python3 "$HERE/check_seams.py" "$take" 48000 runs 2 1.5 | tail -1))" \
  python3 "$HERE/check_seams.py" "$take" 48000 runs 2 1.5
check "mics: after the recording the list is enabled and keeps the choice" \
  [ "$(drive microphones | tail -1)" = "enabled: Voxtrel USB Mic" ]

# The same source back at 44.1 kHz mono, then lost and back again and again.
take="$mics/converted.wav"
drive click 1
check "mics: the second record dialog accepts the path" drive save-dialog "$(winpath "$take")"
check "mics: the second recording runs" drive wait-status "Recording to: " 20000
check "mics: the second recording gets a second" wait_for_bytes "$take" $((80 + 192000))
LOSSES=20
for n in $(seq "$LOSSES"); do
  unload_usb
  drive wait-status "Microphone lost" 5000 >/dev/null || fail "mics: loss $n is seen"
  load_usb 44100 1 || fail "mics: loss $n: the source loads again"
  drive wait-status "Recording to: " 10000 >/dev/null || fail "mics: loss $n: the recording goes on"
  # Audio from the returned source first: a loss before its first frame would be the same gap.
  size="$(stat -c %s "$take")"
  wait_for_bytes "$take" $((size + 96000)) || fail "mics: loss $n: audio arrives again"
  if [ "$n" -eq 1 ]; then
    size="$(stat -c %s "$take")"
    check "mics: three seconds of the 44.1 kHz mono source" wait_for_bytes "$take" $((size + 3 * 192000))
    first="$(drive resources)"
  fi
done
size="$(stat -c %s "$take")"
check "mics: the last return records" wait_for_bytes "$take" $((size + 3 * 192000))
last="$(drive resources)"
# NOTE: Wine's working set grows by about 1 MiB a loss over the first few, with or without the
# rate converter, and then levels off (measured over 12 and 20 losses); threads and handles do not grow.
check "mics: threads, handles and memory after $LOSSES losses as after the first ($first / $last)" \
  awk -v a="$first" -v b="$last" 'BEGIN {split(a, x, " "); split(b, y, " ");
    exit !(y[1] == x[1] && y[2] <= x[2] + 2 && y[3] <= x[3] + 8192)}'
check "mics: the converted part is the source's tone at its pitch and level in both channels ($(python3 "$HERE/check_seams.py" "$take" 48000 tone 1000 0.5 2 | tr '\n' ' '))" \
  python3 "$HERE/check_seams.py" "$take" 48000 tone 1000 0.5 2
# Lost once more, and stopped while it waits.
unload_usb
check "mics: the last loss is seen" drive wait-status "Microphone lost" 5000
drive click 2
status="$(drive wait-status "Saved" 15000)"
check "mics: Stop while waiting saves, with a gap for every loss ($status)" grep -q "^Saved with $((LOSSES + 1)) gaps (" <<<"$status"
check "mics: the file stopped while waiting is whole" python3 "$HERE/check_audio.py" "$take" --whole --rate 48000 --channels 2

# Chosen but gone at Start: nothing recorded, no file, and the status says so.
# NOTE: Wine 8 goes on listing a source that went away as active (measured: for at least 5 s,
# and GetDevice and GetState agree), so here the program cannot tell before the dialog, as it
# does on Windows from the endpoint's state; the opening of the stream fails instead.
gone="$mics/gone.wav"
drive click 1
drive wait-dialog 3000 && drive save-dialog "$(winpath "$gone")"
status="$(drive wait-status "Nothing recorded: " 15000)"
check "mics: Start with the chosen microphone gone records nothing and says so ($status)" \
  bash -c "[ '${status:0:18}' = 'Nothing recorded: ' ] && [ ! -e '$gone' ]"

# Back, lost, and the window closed while it waits.
take="$mics/closed.wav"
check "mics: the source loads for the last recording" load_usb 48000 2
drive click 1
check "mics: the last record dialog accepts the path" drive save-dialog "$(winpath "$take")"
check "mics: the last recording gets a second" wait_for_bytes "$take" $((80 + 192000))
unload_usb
check "mics: the loss before the close is seen" drive wait-status "Microphone lost" 5000
close_app "mics: the program closed while waiting"
check "mics: the file closed while waiting is whole" python3 "$HERE/check_audio.py" "$take" --whole --rate 48000 --channels 2

finish devices
