#include "recording/capture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "recording/audio_seam.h"
#include "recording/channel_map.h"
#include "recording/devices.h"
#include "recording/gaps.h"
#include "recording/live_state.h"
#include "recording/markers.h"
#include "recording/packet.h"
#include "recording/resampler.h"
#include "recording/sample_format.h"
#include "recording/seams.h"
#include "recording/wav_writer.h"

CreateDeviceEnumerator createDeviceEnumerator = createSystemDeviceEnumerator;
ExecutionStateSetter setExecutionState = SetThreadExecutionState;

namespace {

// The stream's buffer: one second, in the 100-nanosecond units of the audio client. It holds
// what arrives while a packet is being processed (its analysis included) and while the worker
// sleeps between passes, with a wide margin over the few milliseconds those take.
// NOTE: Wine's PulseAudio driver fills a buffer this long in bursts of up to a second and starts
// up to a second late, so under Wine a recording may miss up to a second at either end.
constexpr REFERENCE_TIME CAPTURE_BUFFER_DURATION = 10000000;
constexpr DWORD POLL_PAUSE_MS = 4;
// A device may hang in its activation or its release (a driver stuck on a vanished USB device).
// Those calls run on a thread of their own, and the worker waits for them this long at most: the
// opening a recording starts with, and the release at its end. While it waits for a lost
// microphone it waits for as long as the recording runs, and gives up at once on "Stop".
constexpr ULONGLONG SET_UP_BOUND_MS = 10000;
constexpr ULONGLONG RELEASE_BOUND_MS = 2000;
constexpr DWORD WAIT_SLICE_MS = 10;
constexpr uint64_t TICKS_PER_SECOND = 10000000;  // 100-nanosecond units

// Everything one opening of an endpoint obtains; each pointer stays null until obtained.
struct CaptureStream {
    IMMDevice* device = nullptr;
    IAudioClient* audioClient = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    WAVEFORMATEX* mixFormat = nullptr;
    SampleEncoding encoding = SampleEncoding::Unsupported;
    int32_t channels = 0;
    int32_t rate = 0;
    std::wstring id;
    std::wstring name;
};

// What the capture worker knows of one recording: the PCM bytes it queued, the holes so far and
// the points the file will name.
struct CaptureTally {
    uint64_t bytesQueued = 0;
    GapTally gaps;
    RecordingMarkers markers;
    bool paused = false;              // the pause the worker has last acted on
    uint64_t userMarkers = 0;         // "Marker n" set so far
    size_t openGapMarker = SIZE_MAX;  // the marker of the latest hole, while it may still grow
    uint64_t gapMissingBefore = 0;    // the frames missing before that hole
    bool gapLengthUnknown = false;
};

// Notes a point of the recording at the frame the file's data has reached.
void addMarker(CaptureTally& tally, int32_t channels, std::wstring label) {
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * sizeof(int16_t);
    tally.markers.push_back(RecordingMarker{tally.bytesQueued / frameBytes, std::move(label)});
}

// The steps below return RECORDING_SAVED while nothing has gone wrong, else the outcome that ends
// the recording.

// Returns the outcome of a device call that failed with status: Windows' own refusals (its
// microphone privacy switch, another program's exclusive hold) each tell the user what to do.
WPARAM deviceFailure(HRESULT status) {
    if (status == E_ACCESSDENIED) return RECORDING_ACCESS_DENIED;
    if (status == AUDCLNT_E_DEVICE_IN_USE) return RECORDING_DEVICE_IN_USE;
    return RECORDING_DEVICE_FAILED;
}

// Finds the endpoint to record from: the chosen one by its id, which must be active, or the
// default capture endpoint for the console role.
WPARAM findEndpoint(IMMDeviceEnumerator* enumerator, const std::wstring& choiceId, CaptureStream& stream) {
    if (choiceId.empty())
        return FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &stream.device)) ? RECORDING_NO_DEVICE
                                                                                             : RECORDING_SAVED;
    if (FAILED(enumerator->GetDevice(choiceId.c_str(), &stream.device))) return RECORDING_MICROPHONE_GONE;
    DWORD state = 0;
    if (FAILED(stream.device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) return RECORDING_MICROPHONE_GONE;
    return RECORDING_SAVED;
}

// Finds the endpoint, activates an audio client on it and reads its mix format.
WPARAM openEndpoint(IMMDeviceEnumerator* enumerator, const std::wstring& choiceId, CaptureStream& stream) {
    const WPARAM found = findEndpoint(enumerator, choiceId, stream);
    if (found != RECORDING_SAVED) return found;
    stream.id = endpointId(stream.device);
    stream.name = endpointFriendlyName(stream.device);
    const HRESULT activated = stream.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                                      reinterpret_cast<void**>(&stream.audioClient));
    if (FAILED(activated)) return deviceFailure(activated);
    const HRESULT formatRead = stream.audioClient->GetMixFormat(&stream.mixFormat);
    if (FAILED(formatRead)) return deviceFailure(formatRead);
    stream.channels = stream.mixFormat->nChannels;
    stream.rate = static_cast<int32_t>(stream.mixFormat->nSamplesPerSec);
    stream.encoding = sampleEncodingOf(*stream.mixFormat);
    // A format whose samples cannot be read exactly would record noise: refuse it.
    return stream.encoding == SampleEncoding::Unsupported ? RECORDING_FORMAT_UNSUPPORTED : RECORDING_SAVED;
}

// Initialises a shared-mode stream in the mix format, gets its capture client and starts it.
WPARAM startStream(CaptureStream& stream) {
    const HRESULT initialised = stream.audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, CAPTURE_BUFFER_DURATION,
                                                               0, stream.mixFormat, nullptr);
    if (initialised == AUDCLNT_E_UNSUPPORTED_FORMAT) return RECORDING_FORMAT_UNSUPPORTED;
    if (FAILED(initialised)) return deviceFailure(initialised);
    const HRESULT serviceFound = stream.audioClient->GetService(__uuidof(IAudioCaptureClient),
                                                               reinterpret_cast<void**>(&stream.captureClient));
    if (FAILED(serviceFound)) return deviceFailure(serviceFound);
    const HRESULT started = stream.audioClient->Start();
    return SUCCEEDED(started) ? RECORDING_SAVED : deviceFailure(started);
}

// Releases what the stream obtained, mix format first, each only if it was obtained.
void releaseStream(CaptureStream& stream) {
    if (stream.mixFormat) CoTaskMemFree(stream.mixFormat);
    if (stream.captureClient) stream.captureClient->Release();
    if (stream.audioClient) stream.audioClient->Release();
    if (stream.device) stream.device->Release();
    stream = CaptureStream{};
}

// One release of a stream and, if asked, one opening of the next, run on a thread of its own so
// that a device that hangs holds up that thread alone. A worker that stops waiting marks it
// abandoned; the attempt then releases what it opened when it returns.
struct StreamAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    IMMDeviceEnumerator* enumerator = nullptr;  // a reference of its own, while it runs
    std::wstring choiceId;
    bool open = false;
    CaptureStream old;
    CaptureStream opened;
    WPARAM outcome = RECORDING_SAVED;
};

// Runs one attempt: releases the old stream, opens and starts the new one.
void runAttempt(std::shared_ptr<StreamAttempt> attempt) {
    // NOTE: the audio interfaces are free-threaded; this thread only needs COM to be running.
    const HRESULT comStatus = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    releaseStream(attempt->old);
    if (attempt->open) {
        attempt->outcome = openEndpoint(attempt->enumerator, attempt->choiceId, attempt->opened);
        if (attempt->outcome == RECORDING_SAVED) attempt->outcome = startStream(attempt->opened);
        if (attempt->outcome != RECORDING_SAVED) releaseStream(attempt->opened);
    }
    if (attempt->enumerator) attempt->enumerator->Release();
    attempt->enumerator = nullptr;
    bool abandoned = false;
    {
        std::lock_guard<std::mutex> guard(attempt->mutex);
        abandoned = attempt->abandoned;
        attempt->done = true;
    }
    attempt->finished.notify_all();
    if (abandoned) releaseStream(attempt->opened);
    if (SUCCEEDED(comStatus)) CoUninitialize();
}

// Starts an attempt that releases old (handed over) and, with open, opens the chosen endpoint.
std::shared_ptr<StreamAttempt> launchAttempt(IMMDeviceEnumerator* enumerator, const std::wstring& choiceId,
                                             CaptureStream& old, bool open) {
    auto attempt = std::make_shared<StreamAttempt>();
    attempt->choiceId = choiceId;
    attempt->open = open;
    attempt->old = old;
    old = CaptureStream{};
    if (open && enumerator) {
        enumerator->AddRef();
        attempt->enumerator = enumerator;
    }
    try {
        std::thread(runAttempt, attempt).detach();
    } catch (const std::system_error&) {
        // Without a thread to spare, the worker itself takes the risk of a hang.
        runAttempt(attempt);
    }
    return attempt;
}

// Waits until the attempt is done (true), or until the deadline passes or keepWaiting says no,
// and then gives it up (false). keepWaiting runs every few milliseconds, without the lock.
template <class KeepWaiting>
bool awaitAttempt(StreamAttempt& attempt, ULONGLONG deadline, KeepWaiting keepWaiting) {
    std::unique_lock<std::mutex> lock(attempt.mutex);
    while (!attempt.done) {
        lock.unlock();
        const bool waitOn = GetTickCount64() < deadline && keepWaiting();
        lock.lock();
        if (attempt.done) break;
        if (!waitOn) {
            attempt.abandoned = true;
            return false;
        }
        attempt.finished.wait_for(lock, std::chrono::milliseconds(WAIT_SLICE_MS));
    }
    return true;
}

// Opens the stream a recording starts with; a device that does not answer within the bound
// counts as one that could not be started.
WPARAM openFirstStream(IMMDeviceEnumerator* enumerator, const std::wstring& choiceId, CaptureStream& stream) {
    CaptureStream none;
    const std::shared_ptr<StreamAttempt> attempt = launchAttempt(enumerator, choiceId, none, true);
    if (!awaitAttempt(*attempt, GetTickCount64() + SET_UP_BOUND_MS, [] { return true; }))
        return RECORDING_DEVICE_FAILED;
    stream = attempt->opened;
    // A chosen microphone unplugged between the window's look and this opening fails in whatever
    // way its driver has; the user is told it is not connected.
    if (attempt->outcome == RECORDING_DEVICE_FAILED && !choiceId.empty() && !endpointListedActive(enumerator, choiceId))
        return RECORDING_MICROPHONE_GONE;
    return attempt->outcome;
}

// Releases a stream, waiting for at most the release bound.
void releaseStreamBounded(CaptureStream& stream) {
    if (!stream.device) return;
    const std::shared_ptr<StreamAttempt> attempt = launchAttempt(nullptr, L"", stream, false);
    (void)awaitAttempt(*attempt, GetTickCount64() + RELEASE_BOUND_MS, [] { return true; });
}

// Returns the performance counter's time now, in 100-nanosecond units, as the capture client
// gives a packet's time.
uint64_t timeNow() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0) return 0;
    const uint64_t c = static_cast<uint64_t>(counter.QuadPart), f = static_cast<uint64_t>(frequency.QuadPart);
    return c / f * TICKS_PER_SECOND + c % f * TICKS_PER_SECOND / f;
}

// One recording as the worker runs it: the file's fixed format, the stream it reads now and how
// that stream's packets are fitted to the file, and what a seam between two streams needs.
struct Recording {
    IMMDeviceEnumerator* enumerator = nullptr;
    std::wstring choiceId;
    HWND window = nullptr;
    int32_t fileRate = 0;
    int32_t fileChannels = 0;
    CaptureStream stream;
    Resampler resampler;  // running while the stream's rate is not the file's
    HRESULT lastCall = S_OK;
    ULONGLONG lastPacketTick = 0;  // when the stream started or last delivered
    uint64_t lastFrameEnd = 0;     // the time just after the last frame read
    bool seamOpen = false;         // the stream was lost; its successor has not delivered yet
    // The user's pause, on the packets' clock: when the pause that runs began (0 while none
    // does), and how long the recording was paused since the end of the last frame read. A
    // seam's time paused is not audio the file misses.
    uint64_t pauseStartedAt = 0;
    uint64_t pausedAfterLastFrame = 0;
    bool lostBySilence = false;    // the loss rule saw only the silence: the stream may yet deliver
    std::wstring idBeforeSeam;
    ULONGLONG lastAttemptTick = 0;
    WavWriter* writer = nullptr;
    CaptureTally* tally = nullptr;
};

// Tells the window which microphone the recording reads now.
void announceMicrophone(const Recording& recording) {
    {
        std::lock_guard<std::mutex> guard(microphoneInUseMutex);
        microphoneInUseName = recording.stream.name;
    }
    microphoneWaitingSince.store(0);
    PostMessageW(recording.window, WM_MICROPHONE_STATE, MICROPHONE_IN_USE, 0);
}

// Counts frames of the file's format that were queued for the file.
void countQueued(Recording& recording, uint32_t frames) {
    recording.tally->bytesQueued += static_cast<uint64_t>(frames) * recording.fileChannels * sizeof(int16_t);
    recordingBytesQueued.store(recording.tally->bytesQueued);
}

// Hands frames of the file's format to the pipeline and counts what was queued; while paused they
// are only shown.
bool queueFileFrames(Recording& recording, const float* samples, uint32_t frames) {
    if (frames == 0) return true;
    if (recording.tally->paused) {
        showPacket(samples, frames, recording.fileChannels, recording.window);
        return true;
    }
    const bool queued = processPacket(samples, frames, recording.fileChannels, recording.writer->queue,
                                      recording.window);
    if (queued) countQueued(recording, frames);
    return queued;
}

// Turns one packet into floats of the file's format: the stream's encoding read, its channels
// mapped, its rate converted. Returns the frames made; they are in samples or in converted.
uint32_t toFileFormat(Recording& recording, const BYTE* data, UINT32 frames, DWORD flags, const float*& samples,
                      std::vector<float>& converted) {
    const CaptureStream& stream = recording.stream;
    const size_t sampleCount = static_cast<size_t>(frames) * static_cast<uint32_t>(stream.channels);
    std::vector<float> floats;
    samples = reinterpret_cast<const float*>(data);
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
        // The packet memory of a silent packet holds nothing meaningful.
        floats.assign(sampleCount, 0.0f);
        samples = floats.data();
    } else if (stream.encoding != SampleEncoding::Float32) {
        floats = samplesToFloats(data, sampleCount, stream.encoding);
        samples = floats.data();
    }
    if (stream.channels != recording.fileChannels) {
        floats = mapChannels(samples, frames, stream.channels, recording.fileChannels);
        samples = floats.data();
    }
    if (recording.resampler.converter) {
        converted.clear();
        resample(recording.resampler, samples, frames, converted);
        samples = converted.data();
        return static_cast<uint32_t>(converted.size() / static_cast<uint32_t>(recording.fileChannels));
    }
    if (samples == floats.data()) {
        converted = std::move(floats);
        samples = converted.data();
    }
    return frames;
}

// Returns how much of the time from start to end lies after from.
uint64_t timeAfter(uint64_t start, uint64_t end, uint64_t from) {
    const uint64_t begin = std::max(start, from);
    return end > begin ? end - begin : 0;
}

// Follows the user's pause on the packets' clock, for the time a seam must not count as missing.
void notePauseTime(Recording& recording) {
    const bool paused = recordingPaused.load();
    if (paused && recording.pauseStartedAt == 0) recording.pauseStartedAt = std::max<uint64_t>(timeNow(), 1);
    if (paused || recording.pauseStartedAt == 0) return;
    recording.pausedAfterLastFrame += timeAfter(recording.pauseStartedAt, timeNow(), recording.lastFrameEnd);
    recording.pauseStartedAt = 0;
}

// Closes the seam at the first frame after it: one gap of the time missing, marked in the file,
// with the microphone named when the recording now reads another one.
void closeSeam(Recording& recording, uint64_t firstFrameAfter, bool streamFollows) {
    notePauseTime(recording);
    const uint64_t elapsed = seamMissingFrames(recording.lastFrameEnd, firstFrameAfter, recording.fileRate);
    uint64_t pausedTime = recording.pausedAfterLastFrame;
    if (recording.pauseStartedAt != 0)
        pausedTime += timeAfter(recording.pauseStartedAt, firstFrameAfter, recording.lastFrameEnd);
    const uint64_t paused = seamMissingFrames(0, pausedTime, recording.fileRate);
    const uint64_t missing = elapsed > paused ? elapsed - paused : 0;
    if (missing == 0 && paused > 0) {
        // Lost and back within a pause: the file misses nothing; only the next stream's positions
        // start afresh.
        GapTally& gaps = recording.tally->gaps;
        const uint64_t gapsBefore = gaps.gaps;
        noteSeam(gaps, 0);
        gaps.gaps = gapsBefore;
    } else {
        noteSeam(recording.tally->gaps, missing);
        addMarker(*recording.tally, recording.fileChannels,
                  gapMarkerLabel(framesToMilliseconds(missing, recording.fileRate)));
    }
    if (streamFollows && recording.stream.id != recording.idBeforeSeam)
        addMarker(*recording.tally, recording.fileChannels, microphoneMarkerLabel(recording.stream.name));
    recording.seamOpen = false;
}

// Names a hole the packet just noted opened, at the frame the file had reached before it, or
// tells the missing time anew while a hole of dropped packets grows.
void markGap(CaptureTally& tally, int32_t channels, const GapTally& before) {
    const bool opened = tally.gaps.gaps > before.gaps;
    const bool grew = !opened && tally.openGapMarker != SIZE_MAX && before.dropping &&
                      tally.gaps.missingFrames > before.missingFrames;
    if (opened) {
        tally.gapMissingBefore = before.missingFrames;
        tally.gapLengthUnknown = tally.gaps.lengthUnknown && !before.lengthUnknown;
        addMarker(tally, channels, L"");
        tally.openGapMarker = tally.markers.size() - 1;
    } else if (!grew) {
        if (!tally.gaps.dropping) tally.openGapMarker = SIZE_MAX;
        return;
    }
    const uint64_t ms = framesToMilliseconds(tally.gaps.missingFrames - tally.gapMissingBefore, captureSampleRate);
    tally.markers[tally.openGapMarker].label = tally.gapLengthUnknown ? GAP_LENGTH_UNKNOWN_LABEL : gapMarkerLabel(ms);
}

// Acts on a pause or resume the user asked for, and on markers the user set, at the frame the
// file has reached.
void followUserRequests(Recording& recording) {
    CaptureTally& tally = *recording.tally;
    notePauseTime(recording);
    const bool paused = recordingPaused.load();
    if (paused != tally.paused) {
        tally.paused = paused;
        addMarker(tally, recording.fileChannels, paused ? PAUSED_MARKER_LABEL : RESUMED_MARKER_LABEL);
    }
    for (uint32_t n = markersRequested.exchange(0); n > 0; --n)
        addMarker(tally, recording.fileChannels, userMarkerLabel(++tally.userMarkers));
}

// Publishes what the recording line counts so far: the points named and the holes.
void publishTally(const CaptureTally& tally) {
    recordingMarkerCount.store(tally.markers.size());
    recordingGapCount.store(tally.gaps.gaps);
    recordingMissingMs.store(framesToMilliseconds(tally.gaps.missingFrames, captureSampleRate));
}

// Takes one packet, in the file's format: for the file and the display while recording; for the
// display only while paused, when nothing is written and no hole is counted (a pause is not a gap).
void takePacket(Recording& recording, const float* samples, uint32_t fileFrames, UINT32 deviceFrames, DWORD flags,
                UINT64 devicePosition) {
    CaptureTally& tally = *recording.tally;
    if (tally.paused) {
        if (fileFrames > 0) showPacket(samples, fileFrames, recording.fileChannels, recording.window);
        notePausedPacket(tally.gaps, devicePosition, deviceFrames);
        return;
    }
    const bool queued = fileFrames == 0 || processPacket(samples, fileFrames, recording.fileChannels,
                                                         recording.writer->queue, recording.window);
    // Noted before the packet's frames are counted: a hole lies before the packet that reveals it.
    const GapTally before = tally.gaps;
    notePacket(tally.gaps, (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0, devicePosition, deviceFrames,
               queued);
    markGap(tally, recording.fileChannels, before);
    if (queued) countQueued(recording, fileFrames);
}

// Processes every waiting packet; a failed call is kept for the loss rule. Ends the recording
// when a write failed. A full queue only drops the packet, and counts it: the device is drained
// whatever the disk does.
WPARAM drainPackets(Recording& recording) {
    IAudioCaptureClient* client = recording.stream.captureClient;
    UINT32 packetFrames = 0;
    recording.lastCall = client->GetNextPacketSize(&packetFrames);
    if (FAILED(recording.lastCall)) return RECORDING_SAVED;
    std::vector<float> converted;
    while (packetFrames != 0) {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 devicePosition = 0;
        UINT64 packetTime = 0;
        recording.lastCall = client->GetBuffer(&data, &frames, &flags, &devicePosition, &packetTime);
        if (FAILED(recording.lastCall)) break;
        if (packetTime == 0) packetTime = timeNow();
        followUserRequests(recording);
        if (frames > 0 && recording.seamOpen) closeSeam(recording, packetTime, true);
        const float* samples = nullptr;
        const uint32_t fileFrames = toFileFormat(recording, data, frames, flags, samples, converted);
        takePacket(recording, samples, fileFrames, frames, flags, devicePosition);
        if (frames > 0) {
            recording.lastPacketTick = GetTickCount64();
            recording.lastFrameEnd = packetTime + static_cast<uint64_t>(frames) * TICKS_PER_SECOND /
                                                      static_cast<uint64_t>(recording.stream.rate);
            recording.pausedAfterLastFrame = 0;
        }
        // NOTE: a failed release leaves nothing to undo; the next GetBuffer reports the stream's state.
        (void)client->ReleaseBuffer(frames);
        // After a failed write nothing later could be kept.
        if (recording.writer->failed.load()) return RECORDING_WRITE_FAILED;
        recording.lastCall = client->GetNextPacketSize(&packetFrames);
        if (FAILED(recording.lastCall)) break;
    }
    return RECORDING_SAVED;
}

// Applies the loss rule to the stream as it stands; after an endpoint notification it also asks
// whether its endpoint is still there and, for the default, still the default.
bool streamIsLost(Recording& recording) {
    StreamHealth health;
    health.lastCall = recording.lastCall;
    health.msSinceLastPacket = GetTickCount64() - recording.lastPacketTick;
    if (endpointsChanged.load()) {
        // Lowered before looking, so a notification during the look is looked at next pass.
        endpointsChanged.store(false);
        health.endpointChecked = true;
        health.choiceId = recording.choiceId;
        health.inUseId = recording.stream.id;
        if (FAILED(recording.stream.device->GetState(&health.inUseState))) health.inUseState = DEVICE_STATE_ACTIVE;
        if (recording.choiceId.empty()) {
            IMMDevice* current = nullptr;
            if (SUCCEEDED(recording.enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &current)) && current) {
                health.defaultId = endpointId(current);
                current->Release();
            }
        }
    }
    const bool lost = streamLost(health);
    StreamHealth answering = health;
    answering.msSinceLastPacket = 0;
    recording.lostBySilence = lost && !streamLost(answering);
    return lost;
}

// Writes what the rate converter still holds, as its stream ends.
void flushConverter(Recording& recording) {
    std::vector<float> tail;
    finishResampler(recording.resampler, tail);
    (void)queueFileFrames(recording, tail.data(), static_cast<uint32_t>(tail.size() / recording.fileChannels));
}

// Keeps the live display moving while no stream runs: silence for the time since shownUntil.
void showSilence(const Recording& recording, ULONGLONG& shownUntil) {
    const ULONGLONG now = GetTickCount64();
    const uint64_t frames = (now - shownUntil) * static_cast<uint64_t>(recording.fileRate) / 1000;
    if (frames == 0) return;
    const uint64_t shown = std::min<uint64_t>(frames, static_cast<uint64_t>(recording.fileRate));
    const std::vector<float> silence(shown * static_cast<uint32_t>(recording.fileChannels), 0.0f);
    showPacket(silence.data(), static_cast<uint32_t>(shown), recording.fileChannels, recording.window);
    shownUntil += frames * 1000 / static_cast<uint64_t>(recording.fileRate);
}

// Makes an opened stream the one the recording reads, with a rate converter when it needs one.
bool adoptStream(Recording& recording, CaptureStream& opened) {
    if (opened.rate != recording.fileRate &&
        !startResampler(recording.resampler, opened.rate, recording.fileRate, recording.fileChannels))
        return false;
    recording.stream = opened;
    opened = CaptureStream{};
    recording.lastCall = S_OK;
    recording.lastPacketTick = GetTickCount64();
    announceMicrophone(recording);
    return true;
}

// Waits until the new stream has a packet (true), or until keepWaiting says no, as it does
// when the old stream delivers again (false). A new stream that fails is not taken (false).
template <class KeepWaiting>
bool firstToDeliverIsNew(const CaptureStream& fresh, KeepWaiting keepWaiting) {
    while (keepWaiting()) {
        UINT32 frames = 0;
        if (FAILED(fresh.captureClient->GetNextPacketSize(&frames))) return false;
        if (frames > 0) return true;
        Sleep(WAIT_SLICE_MS);
    }
    return false;
}

// The stream was lost: the file stays open while the old stream is released and the microphone
// tried again every REOPEN_INTERVAL_MS, until a stream runs again or the recording is stopped.
// A stream lost only to silence is kept meanwhile, and a new one is taken only once it delivers
// before the old one does: one that was merely late (a machine too busy to deliver for a while)
// goes on as it was, with nothing lost and no seam.
WPARAM recoverStream(Recording& recording) {
    const bool seamWasOpen = recording.seamOpen;
    if (!recording.seamOpen) {
        recording.seamOpen = true;
        recording.idBeforeSeam = recording.stream.id;
    }
    microphoneWaitingSince.store(GetTickCount64());
    PostMessageW(recording.window, WM_MICROPHONE_STATE, MICROPHONE_WAITING, 0);
    CaptureStream old = recording.stream;
    recording.stream = CaptureStream{};
    bool mayResume = recording.lostBySilence;
    bool resumed = false;
    ULONGLONG shownUntil = GetTickCount64();
    const auto keepWaiting = [&] {
        notePauseTime(recording);
        showSilence(recording, shownUntil);
        if (mayResume && !resumed) {
            UINT32 frames = 0;
            const HRESULT status = old.captureClient->GetNextPacketSize(&frames);
            mayResume = SUCCEEDED(status);
            resumed = mayResume && frames > 0;
        }
        return isRecording.load() && !recording.writer->failed.load() && !resumed;
    };
    CaptureStream none;
    for (;;) {
        while (keepWaiting() && GetTickCount64() < recording.lastAttemptTick + REOPEN_INTERVAL_MS) Sleep(WAIT_SLICE_MS);
        if (!keepWaiting()) break;
        recording.lastAttemptTick = GetTickCount64();
        // The old stream is released with the first attempt, unless it may yet deliver.
        const std::shared_ptr<StreamAttempt> attempt =
            launchAttempt(recording.enumerator, recording.choiceId, mayResume ? none : old, true);
        if (!awaitAttempt(*attempt, ULLONG_MAX, keepWaiting)) break;
        if (attempt->outcome != RECORDING_SAVED) continue;
        if (mayResume && !firstToDeliverIsNew(attempt->opened, keepWaiting)) {
            (void)launchAttempt(nullptr, L"", attempt->opened, false);
            if (resumed || !keepWaiting()) break;
            continue;
        }
        flushConverter(recording);
        if (old.device) (void)launchAttempt(nullptr, L"", old, false);
        if (adoptStream(recording, attempt->opened)) return RECORDING_SAVED;
        old = attempt->opened;
        mayResume = false;
    }
    if (resumed) {
        recording.stream = old;
        recording.seamOpen = seamWasOpen;
        recording.lastPacketTick = GetTickCount64();
        announceMicrophone(recording);
        return RECORDING_SAVED;
    }
    flushConverter(recording);
    releaseStreamBounded(old);
    // Stopped while waiting: what is missing runs up to the stop.
    closeSeam(recording, timeNow(), false);
    microphoneWaitingSince.store(0);
    return recording.writer->failed.load() ? RECORDING_WRITE_FAILED : RECORDING_SAVED;
}

// Polls the stream until isRecording is lowered or the recording cannot go on; a lost stream is
// waited for and replaced.
WPARAM captureLoop(Recording& recording) {
    while (isRecording.load()) {
        // Also while no packet comes: a pause or a marker is placed when it is asked for.
        followUserRequests(recording);
        const WPARAM ending = drainPackets(recording);
        publishTally(*recording.tally);
        if (ending != RECORDING_SAVED) return ending;
        if (recording.writer->failed.load()) return RECORDING_WRITE_FAILED;
        if (streamIsLost(recording)) {
            const WPARAM recovered = recoverStream(recording);
            // Without a stream the recording was stopped while it waited.
            if (recovered != RECORDING_SAVED || !recording.stream.captureClient) return recovered;
            continue;
        }
        Sleep(POLL_PAUSE_MS);
    }
    return RECORDING_SAVED;
}

// Raises isRecording, unless a stop arrived while the worker was still setting up.
void enterRecordingState() {
    isRecording.store(true);
    if (stopRequested.load()) isRecording.store(false);
}

// Records from the started stream into the file at path and returns how the recording ended;
// bytesKept is the PCM data the file holds, gaps the holes in it.
WPARAM recordStream(Recording& recording, const std::wstring& path, uint64_t& bytesKept, GapTally& gaps) {
    WavWriter writer;
    if (!startWavWriter(writer, path, recording.fileRate, recording.fileChannels)) return RECORDING_FILE_NOT_CREATED;
    recordingBytesPerSecond.store(static_cast<uint32_t>(recording.fileRate) *
                                  static_cast<uint32_t>(recording.fileChannels) * sizeof(int16_t));
    enterRecordingState();
    announceMicrophone(recording);
    PostMessageW(recording.window, WM_RECORDING_STARTED, 0, 0);
    CaptureTally tally;
    recording.writer = &writer;
    recording.tally = &tally;
    recording.lastPacketTick = GetTickCount64();
    recording.lastFrameEnd = timeNow();
    WPARAM outcome = captureLoop(recording);
    // NOTE: Stop's status changes nothing: the stream is released right after either way.
    if (recording.stream.audioClient) (void)recording.stream.audioClient->Stop();
    flushConverter(recording);
    // The file is complete only once the writer has caught up, however long the disk takes.
    if (!finishWavWriter(writer, tally.markers) && outcome == RECORDING_SAVED) outcome = RECORDING_WRITE_FAILED;
    bytesKept = writer.bytesOnDisk;
    gaps = tally.gaps;
    recording.writer = nullptr;
    recording.tally = nullptr;
    // A device that delivered nothing would otherwise be reported as a saved recording; audio
    // that arrived and was lost is told as gaps instead.
    if (outcome == RECORDING_SAVED && bytesKept == 0 && gaps.gaps == 0) outcome = RECORDING_NO_AUDIO;
    return outcome;
}

// Forgets the figures of the last recording before a new one starts.
void resetRecordingFigures() {
    recordingMarkerCount.store(0);
    recordingGapCount.store(0);
    recordingMissingMs.store(0);
    recordingWriteWaitingSince.store(0);
    recordingBytesPerSecond.store(0);
    recordingBytesQueued.store(0);
    recordingBytesOnDisk.store(0);
    recordingDiskLimitBytes.store(RECORDING_DISK_UNKNOWN);
}

// Publishes the holes of the recording that is ending, for the status line.
void publishGaps(const GapTally& gaps, int32_t sampleRate) {
    lastRecordingGaps.store(gaps.gaps);
    lastRecordingMissingMs.store(framesToMilliseconds(gaps.missingFrames, sampleRate));
    lastRecordingGapLengthUnknown.store(gaps.lengthUnknown);
}

}  // namespace

HRESULT createSystemDeviceEnumerator(IMMDeviceEnumerator** enumerator) {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void**>(enumerator));
}

void recordAudio(std::wstring path, HWND window) { recordFromMicrophone(std::move(path), window, L""); }

void recordFromMicrophone(std::wstring path, HWND window, std::wstring endpointId) {
    captureActive.store(true);
    resetRecordingFigures();
    // The system (not the display) stays awake for as long as this thread records; the state
    // belongs to the thread, and is given back before its last message on every path.
    setExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    // A failed CoInitialize makes the first COM call fail, which ends the run cleanly; only a
    // successful one may be balanced by CoUninitialize.
    const HRESULT comStatus = CoInitialize(nullptr);

    Recording recording;
    recording.choiceId = endpointId;
    recording.window = window;
    uint64_t bytesKept = 0;
    GapTally gaps;
    // Notifications from before this recording say nothing about its stream.
    endpointsChanged.store(false);
    WPARAM outcome = FAILED(createDeviceEnumerator(&recording.enumerator))
                         ? RECORDING_DEVICE_FAILED
                         : openFirstStream(recording.enumerator, endpointId, recording.stream);
    if (outcome == RECORDING_SAVED) {
        recording.fileRate = recording.stream.rate;
        recording.fileChannels = recording.stream.channels;
        captureSampleRate = recording.fileRate;
        displaySampleRate.store(captureSampleRate);
        outcome = recordStream(recording, path, bytesKept, gaps);
    }
    const uint64_t keptMs = audioMilliseconds(bytesKept, recording.fileRate, recording.fileChannels);
    publishGaps(gaps, recording.fileRate);
    releaseStreamBounded(recording.stream);
    if (recording.enumerator) recording.enumerator->Release();

    if (SUCCEEDED(comStatus)) CoUninitialize();
    setExecutionState(ES_CONTINUOUS);
    captureActive.store(false);
    PostMessageW(window, WM_RECORDING_SAVED, outcome, static_cast<LPARAM>(keptMs));
}
