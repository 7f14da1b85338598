#!/usr/bin/env python3
"""Checks a 16-bit stereo WAV recorded across microphone seams: the file's format, and either
that it is made of RUNS unbroken runs of the pipe feeder's known signal (every frame of each run
in order, none changed, nothing else in the file), each at least MIN seconds long; or that its
last SECONDS (before the final 0.2 s) are a steady tone of FREQ Hz (within 1 Hz) and amplitude
AMP (within 0.5 dB) in both channels alike.

Usage: check_seams.py WAV RATE runs RUNS MIN
       check_seams.py WAV RATE tone FREQ AMP SECONDS"""
import math
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_feed import frame, pcm  # noqa: E402


def read(path, rate):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 2 or w.getframerate() != rate or w.getsampwidth() != 2:
            raise SystemExit(f"FAIL: {path}: not 16-bit stereo at {rate} Hz")
        data = w.readframes(w.getnframes())
    return struct.unpack("<%dh" % (len(data) // 2), data)


def run_start(samples, at):
    """Returns the fed frame number that the file's frame `at` and the 64 after it are, or None."""
    places = [k + 32768 for k in range(-32768, 32768) if pcm(k / 32768.0) == samples[2 * at + 1]]
    for turn in range(128):
        for place in places:
            n = place + 65536 * turn
            if all(frame(n + i) == (samples[2 * (at + i)], samples[2 * (at + i) + 1]) for i in range(64)):
                return n
    return None


def check_runs(samples, rate, runs_wanted, min_seconds):
    frames = len(samples) // 2
    runs, at = [], 0
    while at < frames:
        if frames - at < 64:
            print(f"FAIL: {frames - at} frames at the end belong to no run")
            return 1
        start = run_start(samples, at)
        if start is None:
            print(f"FAIL: frame {at} starts no run of fed frames: {samples[2 * at:2 * at + 4]}")
            return 1
        length = 0
        while at + length < frames and frame(start + length) == (samples[2 * (at + length)], samples[2 * (at + length) + 1]):
            length += 1
        runs.append((at, start, length))
        at += length
    print("runs (file frame, fed frame, frames): " + ", ".join(f"{a} {s} {n}" for a, s, n in runs))
    if len(runs) != runs_wanted or any(n < min_seconds * rate for _, _, n in runs):
        print(f"FAIL: {len(runs)} runs, {runs_wanted} of at least {min_seconds} s wanted")
        return 1
    return 0


def tone(channel_samples, rate):
    """Returns the frequency from interpolated rising zero crossings, and the RMS level."""
    rises = []
    for i in range(1, len(channel_samples)):
        a, b = channel_samples[i - 1], channel_samples[i]
        if a < 0 <= b:
            rises.append(i - 1 + (-a) / (b - a))
    rms = math.sqrt(sum(x * x for x in channel_samples) / len(channel_samples)) / 32767.0
    return (len(rises) - 1) * rate / (rises[-1] - rises[0]), rms


def check_tone(samples, rate, freq, amp, seconds):
    frames = len(samples) // 2
    end = frames - int(0.2 * rate)
    begin = end - int(seconds * rate)
    if begin < 0:
        print(f"FAIL: only {frames / rate:.2f} s recorded")
        return 1
    failures = 0
    left = samples[2 * begin:2 * end:2]
    right = samples[2 * begin + 1:2 * end:2]
    for name, channel in (("left", left), ("right", right)):
        f, rms = tone(channel, rate)
        db = 20 * math.log10(rms / (amp / math.sqrt(2)))
        print(f"{name}: {f:.2f} Hz, {db:+.2f} dB against the feed")
        if abs(f - freq) > 1.0 or abs(db) > 0.5:
            failures += 1
    if max(abs(a - b) for a, b in zip(left, right)) > 1:
        print("FAIL: the channels differ")
        failures += 1
    return 1 if failures else 0


def main():
    path, rate, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    samples = read(path, rate)
    if mode == "runs":
        return check_runs(samples, rate, int(sys.argv[4]), float(sys.argv[5]))
    return check_tone(samples, rate, float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]))


if __name__ == "__main__":
    sys.exit(main())
