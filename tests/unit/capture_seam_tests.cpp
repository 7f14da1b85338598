// Capture worker against fake Core Audio objects handed in through the enumerator seam: every
// row of its failure table, the calls it makes and their order, sample formats other than float,
// silent packets, a stop during set-up and the end before the WAV size fields overflow; and a
// capture client that behaves like Windows (a one-second buffer that drops what is not read in
// time) against a WAV writer held up in a write, every frame of a counting signal checked.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture_run.h"
#include "held_write.h"
#include "recording/audio_seam.h"
#include "recording/devices.h"
#include "recording/gaps.h"
#include "recording/live_state.h"
#include "recording/markers.h"
#include "recording/pcm.h"
#include "recording/wav_header.h"
#include "temp_dir.h"

namespace {

// The sub-formats as the platform documents them (the import libraries do not define them).
constexpr GUID SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// One answer of the fake capture client to GetNextPacketSize.
struct SizeAnswer {
    HRESULT status;
    UINT32 frames;
};

// One answer to GetBuffer: a status and, on success, the packet's bytes, frames and flags.
struct BufferAnswer {
    HRESULT status;
    std::vector<unsigned char> bytes;
    UINT32 frames;
    DWORD flags;
    // What the user does as this packet is handed out (pause, resume, set a marker), and the
    // frames the device lost before it.
    std::function<void()> userAction = nullptr;
    UINT64 lostBefore = 0;
};

struct WindowsDevice;

// What the fakes do and what they saw, shared by all four of them for one run.
struct FakeScript {
    std::string failingCall;  // the one set-up call that fails, by name
    HRESULT failure = E_FAIL;  // and the status it fails with
    // Start waits until "Stop" has been pressed, so that the stop surely comes during set-up.
    bool startWaitsForStop = false;
    std::vector<unsigned char> mixFormat;
    std::deque<SizeAnswer> sizes;
    std::deque<BufferAnswer> buffers;
    // Once the sizes are used up: lower isRecording as "Stop" would, or fail as a removed device.
    bool stopWhenDone = true;
    // Or, once the sizes are used up, answer "no packet" until the worker ends by itself.
    bool idleWhenDone = false;
    // When set, the capture client's packets come from this device instead of the lists above.
    WindowsDevice* device = nullptr;
    // Or this many copies of one packet, handed out as fast as the writer's queue empties.
    uint64_t endlessPackets = 0;
    BufferAnswer endlessPacket;
    // How many more endpoints the enumerator finds (-1: always one), the default's id number,
    // and the activation (counted from 1) that hangs until hangReleased is raised.
    int endpointsLeft = -1;
    int defaultNumber = 1;
    int activateHangsAt = 0;
    int activations = 0;
    std::vector<std::string> calls;
    const void* handedOutFormat = nullptr;
    int liveObjects = 0;
};

FakeScript* script = nullptr;
// Guards the script's packet lists while a test adds to them during a recording.
std::mutex feedMutex;
std::atomic<bool> hangReleased{false};

// Logs a call and returns the failure status when the script names it.
HRESULT answer(const std::string& call, const std::string& logged) {
    script->calls.push_back(logged);
    return script->failingCall == call ? script->failure : S_OK;
}

// Reference counting and QueryInterface shared by the fakes; logs the final release by name.
template <class Interface>
class FakeUnknown : public Interface {
public:
    explicit FakeUnknown(const char* name) : name_(name) { ++script->liveObjects; }
    virtual ~FakeUnknown() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            script->calls.push_back(std::string("Release ") + name_);
            --script->liveObjects;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    const char* name_;
    ULONG refs_ = 1;
};

HRESULT deviceNextPacketSize(WindowsDevice& device, UINT32* frames);
HRESULT deviceGetBuffer(WindowsDevice& device, BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition);
HRESULT deviceReleaseBuffer(WindowsDevice& device, UINT32 frames);

class FakeCaptureClient : public FakeUnknown<IAudioCaptureClient> {
public:
    FakeCaptureClient() : FakeUnknown("CaptureClient") {}
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                                        UINT64* qpcPosition) override {
        if (script->device) return deviceGetBuffer(*script->device, data, frames, flags, devicePosition);
        std::lock_guard<std::mutex> guard(feedMutex);
        if (script->endlessPackets > 0) {
            --script->endlessPackets;
            *data = script->endlessPacket.bytes.data();
            *frames = script->endlessPacket.frames;
            *flags = 0;
            if (devicePosition) *devicePosition = position_;
            position_ += *frames;
            return S_OK;
        }
        // The worker asks for the device position, by which it measures what a discontinuity lost.
        script->calls.push_back(std::string("GetBuffer") + (devicePosition ? " device-position" : "") +
                                (qpcPosition ? " qpc-position" : ""));
        if (script->buffers.empty()) return AUDCLNT_E_BUFFER_ERROR;
        current_ = std::move(script->buffers.front());
        script->buffers.pop_front();
        if (FAILED(current_.status)) return current_.status;
        *data = current_.bytes.data();
        *frames = current_.frames;
        *flags = current_.flags;
        if (current_.userAction) current_.userAction();
        position_ += current_.lostBefore;
        if (devicePosition) *devicePosition = position_;
        position_ += current_.frames;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
        if (script->device) return deviceReleaseBuffer(*script->device, frames);
        if (!script->endlessPacket.bytes.empty()) return S_OK;
        script->calls.push_back("ReleaseBuffer " + std::to_string(frames));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        if (script->device) return deviceNextPacketSize(*script->device, frames);
        std::lock_guard<std::mutex> guard(feedMutex);
        if (!script->endlessPacket.bytes.empty()) {
            // Paced to the disk: a packet only while the writer's queue is less than half full.
            const uint64_t waiting = recordingBytesQueued.load() - recordingBytesOnDisk.load();
            const bool room = waiting < uint64_t{WAV_QUEUE_SECONDS} / 2 * recordingBytesPerSecond.load();
            if (script->endlessPackets == 0) isRecording.store(false);
            *frames = script->endlessPackets > 0 && room ? script->endlessPacket.frames : 0;
            return S_OK;
        }
        script->calls.push_back("GetNextPacketSize");
        if (script->sizes.empty()) {
            if (script->idleWhenDone) {
                *frames = 0;
                return S_OK;
            }
            if (!script->stopWhenDone) return AUDCLNT_E_DEVICE_INVALIDATED;
            isRecording.store(false);
            *frames = 0;
            return S_OK;
        }
        const SizeAnswer next = script->sizes.front();
        script->sizes.pop_front();
        if (SUCCEEDED(next.status)) *frames = next.frames;
        return next.status;
    }

private:
    BufferAnswer current_;
    UINT64 position_ = 0;
};

class FakeAudioClient : public FakeUnknown<IAudioClient> {
public:
    FakeAudioClient() : FakeUnknown("AudioClient") {}
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                         LPCGUID session) override {
        const std::string logged = "Initialize mode=" + std::to_string(mode) + " flags=" + std::to_string(flags) +
                                   " duration=" + std::to_string(duration) + " period=" +
                                   std::to_string(periodicity) +
                                   (format == script->handedOutFormat ? " mix-format" : " other-format") +
                                   (session ? " session" : " default-session");
        return answer("Initialize", logged);
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return unexpected("GetBufferSize"); }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return unexpected("GetStreamLatency"); }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return unexpected("GetCurrentPadding"); }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
        return unexpected("IsFormatSupported");
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
        *format = nullptr;
        if (FAILED(answer("GetMixFormat", "GetMixFormat"))) return E_FAIL;
        void* copy = CoTaskMemAlloc(script->mixFormat.size());
        std::memcpy(copy, script->mixFormat.data(), script->mixFormat.size());
        script->handedOutFormat = copy;
        *format = static_cast<WAVEFORMATEX*>(copy);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
        return unexpected("GetDevicePeriod");
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        while (script->startWaitsForStop && !stopRequested.load()) Sleep(1);
        return answer("Start", "Start");
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return answer("Stop", "Stop"); }
    HRESULT STDMETHODCALLTYPE Reset() override { return unexpected("Reset"); }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return unexpected("SetEventHandle"); }
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override {
        *service = nullptr;
        const bool capture = IsEqualIID(iid, __uuidof(IAudioCaptureClient));
        if (FAILED(answer("GetService", capture ? "GetService IAudioCaptureClient" : "GetService other")))
            return E_FAIL;
        if (!capture) return E_NOINTERFACE;
        *service = static_cast<IAudioCaptureClient*>(new FakeCaptureClient());
        return S_OK;
    }

private:
    HRESULT unexpected(const char* call) {
        script->calls.push_back(std::string("unexpected ") + call);
        return E_NOTIMPL;
    }
};

class FakeDevice : public FakeUnknown<IMMDevice> {
public:
    explicit FakeDevice(std::wstring id) : FakeUnknown("Device"), id_(std::move(id)) {}
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** out) override {
        *out = nullptr;
        // A driver stuck in its activation, as a vanished USB device's can be.
        if (++script->activations == script->activateHangsAt)
            while (!hangReleased.load()) Sleep(1);
        const bool audioClient = IsEqualIID(iid, __uuidof(IAudioClient));
        const std::string logged = std::string("Activate ") + (audioClient ? "IAudioClient" : "other") +
                                   " context=" + std::to_string(context) + (parameters ? " params" : " no-params");
        const HRESULT status = answer("Activate", logged);
        if (FAILED(status)) return status;
        if (!audioClient) return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new FakeAudioClient());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        *id = static_cast<LPWSTR>(CoTaskMemAlloc((id_.size() + 1) * sizeof(wchar_t)));
        std::memcpy(*id, id_.c_str(), (id_.size() + 1) * sizeof(wchar_t));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        *state = DEVICE_STATE_ACTIVE;
        return S_OK;
    }

private:
    std::wstring id_;
};

// Returns true while the script lets the enumerator find one more endpoint.
bool endpointFound() {
    if (script->endpointsLeft == 0) return false;
    if (script->endpointsLeft > 0) --script->endpointsLeft;
    return true;
}

class FakeEnumerator : public FakeUnknown<IMMDeviceEnumerator> {
public:
    FakeEnumerator() : FakeUnknown("Enumerator") {}
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
        *device = nullptr;
        const std::string logged = std::string("GetDefaultAudioEndpoint ") + (flow == eCapture ? "capture" : "other") +
                                   (role == eConsole ? " console" : " other");
        if (FAILED(answer("GetDefaultAudioEndpoint", logged)) || !endpointFound()) return E_NOTFOUND;
        *device = new FakeDevice(L"mic-" + std::to_wstring(script->defaultNumber));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
};

// The seam: hands out a fresh fake enumerator unless the script makes its creation fail.
HRESULT createFakeEnumerator(IMMDeviceEnumerator** enumerator) {
    *enumerator = nullptr;
    if (FAILED(answer("CreateEnumerator", "CreateEnumerator"))) return REGDB_E_CLASSNOTREG;
    *enumerator = new FakeEnumerator();
    return S_OK;
}

template <class Format>
std::vector<unsigned char> formatBytes(const Format& format) {
    std::vector<unsigned char> bytes(sizeof format);
    std::memcpy(bytes.data(), &format, sizeof format);
    return bytes;
}

WAVEFORMATEX plainFormat(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

WAVEFORMATEXTENSIBLE extensibleFormat(const GUID& subFormat, WORD channels, DWORD rate, WORD bits, WORD validBits) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format = plainFormat(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = validBits;
    format.SubFormat = subFormat;
    return format;
}

// A float packet whose every sample differs, so lost, doubled or swapped samples show.
std::vector<float> floatPacket(UINT32 frames, int channels, int seed) {
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>((static_cast<int>(i) * 37 + seed * 1009) % 2001 - 1000) / 1000.0f;
    return samples;
}

std::vector<unsigned char> asBytes(const std::vector<float>& samples) {
    std::vector<unsigned char> bytes(samples.size() * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

BufferAnswer floatBuffer(const std::vector<float>& samples, UINT32 frames, DWORD flags = 0) {
    return {S_OK, asBytes(samples), frames, flags};
}

std::vector<int16_t> pcmOf(const std::vector<float>& samples) {
    std::vector<int16_t> pcm;
    for (float s : samples) pcm.push_back(floatToPcm16(s));
    return pcm;
}

const std::vector<std::string> SET_UP_CALLS = {
    "CreateEnumerator",
    "GetDefaultAudioEndpoint capture console",
    "Activate IAudioClient context=23 no-params",
    "GetMixFormat",
    "Initialize mode=0 flags=0 duration=10000000 period=0 mix-format default-session",
    "GetService IAudioCaptureClient",
    "Start",
};
const std::vector<std::string> RELEASES = {"Release CaptureClient", "Release AudioClient", "Release Device",
                                           "Release Enumerator"};

class CaptureSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = &script_;
        script_.mixFormat = formatBytes(extensibleFormat(SUBTYPE_IEEE_FLOAT, 2, 48000, 32, 32));
        createDeviceEnumerator = createFakeEnumerator;
        captureSampleRate = 44100;
    }
    void TearDown() override {
        createDeviceEnumerator = createSystemDeviceEnumerator;
        script = nullptr;
    }

    // Runs one recording into the file and waits for its end; checks what every run must do and
    // that its end reported the outcome and the milliseconds of audio kept.
    void record(const std::wstring& path, WPARAM outcome, uint64_t keptMs = 0) {
        CaptureRun run(path);
        ASSERT_TRUE(run.waitUntilSaved(10000)) << "the worker never posted WM_RECORDING_SAVED";
        EXPECT_EQ(run.savedMessages(), 1);
        EXPECT_FALSE(run.captureActiveWhenSaved());
        EXPECT_FALSE(captureActive.load());
        EXPECT_EQ(script_.liveObjects, 0) << "an audio interface was not released";
        EXPECT_EQ(run.outcome(), outcome);
        EXPECT_EQ(run.keptMs(), keptMs);
        // The status says "recording" exactly when a file was opened, and before the run's end.
        const bool fileOpened = outcome != RECORDING_NO_DEVICE && outcome != RECORDING_DEVICE_FAILED &&
                                outcome != RECORDING_FORMAT_UNSUPPORTED && outcome != RECORDING_FILE_NOT_CREATED &&
                                outcome != RECORDING_ACCESS_DENIED && outcome != RECORDING_DEVICE_IN_USE;
        EXPECT_EQ(run.startedMessages(), fileOpened ? 1 : 0);
        EXPECT_FALSE(run.startedAfterSaved());
    }

    // Returns the calls of a run that recorded: set-up, then the capture calls, then the end.
    std::vector<std::string> recordingCalls(const std::vector<std::string>& capture) {
        std::vector<std::string> calls = SET_UP_CALLS;
        calls.insert(calls.end(), capture.begin(), capture.end());
        calls.push_back("Stop");
        calls.insert(calls.end(), RELEASES.begin(), RELEASES.end());
        return calls;
    }

    FakeScript script_;
    TempDir dir_;
};

}  // namespace

namespace {

std::vector<EXECUTION_STATE> executionStates;

// Notes what the worker asks of Windows and asks it.
EXECUTION_STATE WINAPI noteExecutionState(EXECUTION_STATE state) {
    executionStates.push_back(state);
    return SetThreadExecutionState(state);
}

const std::vector<EXECUTION_STATE> AWAKE_THEN_RELEASED = {ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS};

}  // namespace

TEST_F(CaptureSeamTest, EachFailingSetUpCallEndsTheRunWithoutAFile) {
    struct Case {
        const char* failing;
        HRESULT status;
        size_t callsMade;          // set-up calls made, the failing one included
        size_t interfacesObtained;  // released in reverse: capture client first
        WPARAM outcome;
    } cases[] = {
        {"CreateEnumerator", REGDB_E_CLASSNOTREG, 1, 0, RECORDING_DEVICE_FAILED},
        {"GetDefaultAudioEndpoint", E_NOTFOUND, 2, 1, RECORDING_NO_DEVICE},
        {"Activate", E_FAIL, 3, 2, RECORDING_DEVICE_FAILED},
        {"GetMixFormat", E_FAIL, 4, 3, RECORDING_DEVICE_FAILED},
        {"Initialize", AUDCLNT_E_UNSUPPORTED_FORMAT, 5, 3, RECORDING_FORMAT_UNSUPPORTED},
        {"GetService", E_FAIL, 6, 3, RECORDING_DEVICE_FAILED},
        {"Start", E_FAIL, 7, 4, RECORDING_DEVICE_FAILED},
        // Windows' microphone privacy switch, and another program's exclusive hold on the device,
        // at every call that can return them.
        {"Activate", E_ACCESSDENIED, 3, 2, RECORDING_ACCESS_DENIED},
        {"Initialize", E_ACCESSDENIED, 5, 3, RECORDING_ACCESS_DENIED},
        {"Start", E_ACCESSDENIED, 7, 4, RECORDING_ACCESS_DENIED},
        {"Activate", AUDCLNT_E_DEVICE_IN_USE, 3, 2, RECORDING_DEVICE_IN_USE},
        {"Initialize", AUDCLNT_E_DEVICE_IN_USE, 5, 3, RECORDING_DEVICE_IN_USE},
        {"Start", AUDCLNT_E_DEVICE_IN_USE, 7, 4, RECORDING_DEVICE_IN_USE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        script_ = FakeScript{};
        script_.mixFormat = formatBytes(plainFormat(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32));
        script_.failingCall = c.failing;
        script_.failure = c.status;
        const std::wstring path = dir_.wideFile(L"failed.wav");
        executionStates.clear();
        setExecutionState = noteExecutionState;
        record(path, c.outcome);
        setExecutionState = SetThreadExecutionState;
        EXPECT_EQ(executionStates, AWAKE_THEN_RELEASED) << "the system may not sleep again";

        std::vector<std::string> expected(SET_UP_CALLS.begin(), SET_UP_CALLS.begin() + c.callsMade);
        expected.insert(expected.end(), RELEASES.end() - c.interfacesObtained, RELEASES.end());
        EXPECT_EQ(script_.calls, expected);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(isRecording.load());
    }
}

TEST_F(CaptureSeamTest, PathThatCannotBeOpenedReleasesTheStartedStreamWithoutStop) {
    const std::wstring path = dir_.wideFile(L"missing-folder\\take.wav");
    record(path, RECORDING_FILE_NOT_CREATED);
    std::vector<std::string> expected = SET_UP_CALLS;
    expected.insert(expected.end(), RELEASES.begin(), RELEASES.end());
    EXPECT_EQ(script_.calls, expected);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(isRecording.load());
}

TEST_F(CaptureSeamTest, StereoFloatPacketsAreRecordedInOrderWithTheMixFormatsHeader) {
    const std::vector<float> a = floatPacket(480, 2, 1), b = floatPacket(480, 2, 2), c = floatPacket(96, 2, 3);
    script_.sizes = {{S_OK, 480}, {S_OK, 480}, {S_OK, 0}, {S_OK, 96}, {S_OK, 0}};
    script_.buffers = {floatBuffer(a, 480), floatBuffer(b, 480), floatBuffer(c, 96)};
    const std::wstring path = dir_.wideFile(L"stereo.wav");
    record(path, RECORDING_SAVED, (480 + 480 + 96) * 1000 / 48000);

    EXPECT_EQ(script_.calls,
              recordingCalls({"GetNextPacketSize", "GetBuffer device-position qpc-position", "ReleaseBuffer 480", "GetNextPacketSize", "GetBuffer device-position qpc-position",
                              "ReleaseBuffer 480", "GetNextPacketSize", "GetNextPacketSize", "GetBuffer device-position qpc-position",
                              "ReleaseBuffer 96", "GetNextPacketSize", "GetNextPacketSize"}));
    EXPECT_EQ(captureSampleRate, 48000);

    const std::vector<unsigned char> file = readFileBytes(path);
    ASSERT_EQ(file.size(), RECORDING_HEADER_BYTES + (480 + 480 + 96) * 2 * 2);
    const auto expectedHeader = recordingHeaderBytes(48000, 2, (480 + 480 + 96) * 4, 0);
    EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), file.begin()));
    std::vector<float> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(wavSamples(file), pcmOf(all));
}

// Waits up to timeoutMs for the worker to wait for its microphone, pumping the window meanwhile.
bool waitUntilWaiting(CaptureRun& run, DWORD timeoutMs) {
    for (ULONGLONG end = GetTickCount64() + timeoutMs; GetTickCount64() < end; run.pumpFor(5))
        if (microphoneWaitingSince.load() != 0) return true;
    return false;
}

const std::vector<std::string> REOPEN_CALLS(SET_UP_CALLS.begin() + 1, SET_UP_CALLS.end());
const std::vector<std::string> STREAM_RELEASES(RELEASES.begin(), RELEASES.end() - 1);

TEST_F(CaptureSeamTest, AMicrophoneThatNeverComesBackIsWaitedForUntilStopEndsACompleteFile) {
    const std::vector<float> a = floatPacket(480, 2, 4);
    script_.sizes = {{S_OK, 480}, {S_OK, 0}, {AUDCLNT_E_DEVICE_INVALIDATED, 0}};
    script_.buffers = {floatBuffer(a, 480)};
    script_.endpointsLeft = 1;
    const std::wstring path = dir_.wideFile(L"removed.wav");
    {
        CaptureRun run(path);
        ASSERT_TRUE(waitUntilWaiting(run, 10000));
        // Long enough for the first try and two more, 500 ms apart.
        run.pumpFor(1200);
        EXPECT_TRUE(isRecording.load()) << "a lost microphone does not end the recording";
        run.stop();
        ASSERT_TRUE(run.waitUntilSaved(5000));
        EXPECT_EQ(run.outcome(), RECORDING_SAVED);
        EXPECT_EQ(run.keptMs(), 10u);
    }
    EXPECT_EQ(microphoneWaitingSince.load(), 0u);
    EXPECT_EQ(script_.liveObjects, 0);
    // The stream is released, then the default is looked for every 500 ms until the stop.
    std::vector<std::string> expected = SET_UP_CALLS;
    for (const char* call : {"GetNextPacketSize", "GetBuffer device-position qpc-position", "ReleaseBuffer 480",
                             "GetNextPacketSize", "GetNextPacketSize"})
        expected.push_back(call);
    expected.insert(expected.end(), STREAM_RELEASES.begin(), STREAM_RELEASES.end());
    const size_t tries = std::count(script_.calls.begin(), script_.calls.end(), "GetDefaultAudioEndpoint capture console") - 1;
    EXPECT_GE(tries, 3u);
    EXPECT_LE(tries, 4u);
    expected.insert(expected.end(), tries, "GetDefaultAudioEndpoint capture console");
    expected.push_back("Release Enumerator");
    EXPECT_EQ(script_.calls, expected);
    const std::vector<unsigned char> file = readFileBytes(path);
    EXPECT_EQ(readLe32(file, RECORDING_DATA_SIZE_OFFSET), 480u * 4);
    // After the data, the gap's marker; the RIFF size counts it.
    ASSERT_GT(file.size(), RECORDING_HEADER_BYTES + 480 * 4);
    EXPECT_EQ(readLe32(file, 4), file.size() - 8);
    const std::string tail(file.begin() + RECORDING_HEADER_BYTES + 480 * 4, file.end());
    EXPECT_NE(tail.find("Gap: "), std::string::npos);
    EXPECT_EQ(wavSamples(file), pcmOf(a));
    // The time missing runs from the last frame to the stop.
    EXPECT_EQ(lastRecordingGaps.load(), 1u);
    EXPECT_GE(lastRecordingMissingMs.load(), 1000u);
}

TEST_F(CaptureSeamTest, AStreamThatWasOnlyLateGoesOnWithNothingLostAndNoSeam) {
    // The microphone cannot be opened again, or it can but its new stream has not delivered yet:
    // either way the old stream, late but alive, goes on.
    for (int endpointsLeft : {1, -1}) {
        SCOPED_TRACE(endpointsLeft);
        script_ = FakeScript{};
        script_.mixFormat = formatBytes(extensibleFormat(SUBTYPE_IEEE_FLOAT, 2, 48000, 32, 32));
        const std::vector<float> a = floatPacket(480, 2, 11), b = floatPacket(480, 2, 12);
        script_.sizes = {{S_OK, 480}};
        script_.buffers = {floatBuffer(a, 480)};
        script_.idleWhenDone = true;
        script_.endpointsLeft = endpointsLeft;
        const std::wstring path = dir_.wideFile(L"late.wav");
        {
            CaptureRun run(path);
            ASSERT_TRUE(waitUntilWaiting(run, 10000)) << "two silent seconds are a loss";
            run.pumpFor(600);
            {
                std::lock_guard<std::mutex> guard(feedMutex);
                // The first answer is the waiting worker's look, the second the drain's.
                script_.sizes = {{S_OK, 480}, {S_OK, 480}, {S_OK, 0}};
                script_.buffers = {floatBuffer(b, 480)};
                script_.idleWhenDone = false;
            }
            ASSERT_TRUE(run.waitUntilSaved(5000));
            EXPECT_EQ(run.outcome(), RECORDING_SAVED);
        }
        EXPECT_EQ(microphoneWaitingSince.load(), 0u);
        EXPECT_EQ(script_.liveObjects, 0);
        EXPECT_EQ(lastRecordingGaps.load(), 0u);
        std::vector<float> both = a;
        both.insert(both.end(), b.begin(), b.end());
        EXPECT_EQ(wavSamples(readFileBytes(path)), pcmOf(both));
        // The old stream ran from start to end: the one Stop is its own.
        EXPECT_EQ(std::count(script_.calls.begin(), script_.calls.end(), "Stop"), 1);
    }
}

TEST_F(CaptureSeamTest, TimePausedWhileTheMicrophoneIsAwayIsNotMissing) {
    // Paused from the start, lost and back while paused: no gap at all. Lost while recording,
    // paused 600 ms later and back while paused: only the time before the pause is missing.
    const struct {
        bool pausedFirst;
        uint64_t gaps;
        uint64_t minMs, maxMs;
    } cases[] = {{true, 0, 0, 0}, {false, 1, 550, 1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pausedFirst);
        script_ = FakeScript{};
        script_.mixFormat = formatBytes(extensibleFormat(SUBTYPE_IEEE_FLOAT, 2, 48000, 32, 32));
        const std::vector<float> a = floatPacket(480, 2, 31), b = floatPacket(480, 2, 32), d = floatPacket(480, 2, 33);
        script_.sizes = {{S_OK, 480}, {S_OK, 0}, {AUDCLNT_E_DEVICE_INVALIDATED, 0}};
        script_.buffers = {floatBuffer(a, 480)};
        script_.endpointsLeft = 1;
        script_.idleWhenDone = true;
        recordingPaused.store(c.pausedFirst);
        const std::wstring path = dir_.wideFile(L"away.wav");
        const auto feed = [&](const std::vector<float>& packet, CaptureRun& run) {
            {
                std::lock_guard<std::mutex> guard(feedMutex);
                script_.endpointsLeft = -1;
                script_.sizes = {{S_OK, 480}, {S_OK, 0}};
                script_.buffers = {floatBuffer(packet, 480)};
            }
            for (ULONGLONG end = GetTickCount64() + 10000; GetTickCount64() < end; run.pumpFor(5)) {
                std::lock_guard<std::mutex> guard(feedMutex);
                if (script_.sizes.empty()) break;
            }
            run.pumpFor(50);
        };
        {
            CaptureRun run(path);
            ASSERT_TRUE(waitUntilWaiting(run, 10000));
            run.pumpFor(600);
            recordingPaused.store(true);
            run.pumpFor(700);
            feed(b, run);  // back, while paused: shown, not written
            EXPECT_EQ(microphoneWaitingSince.load(), 0u);
            recordingPaused.store(false);
            run.pumpFor(50);
            feed(d, run);
            run.stop();
            ASSERT_TRUE(run.waitUntilSaved(5000));
            EXPECT_EQ(run.outcome(), RECORDING_SAVED);
        }
        recordingPaused.store(false);
        EXPECT_EQ(lastRecordingGaps.load(), c.gaps);
        EXPECT_GE(lastRecordingMissingMs.load(), c.minMs);
        EXPECT_LE(lastRecordingMissingMs.load(), c.maxMs);
        std::vector<float> written = c.pausedFirst ? d : a;
        if (!c.pausedFirst) written.insert(written.end(), d.begin(), d.end());
        EXPECT_EQ(wavSamples(readFileBytes(path)), pcmOf(written));
    }
}

TEST_F(CaptureSeamTest, EveryFailedStreamCallIsASeamAfterWhichTheSameFileGoesOn) {
    const std::vector<float> a = floatPacket(480, 2, 5), b = floatPacket(480, 2, 6);
    // Stream 1: GetBuffer fails. Stream 2: one packet, then Windows' invalidated device.
    // Stream 3: one packet, then no more, then "Stop".
    script_.sizes = {{S_OK, 480}, {S_OK, 480}, {AUDCLNT_E_DEVICE_INVALIDATED, 0}, {S_OK, 480}, {S_OK, 0}};
    script_.buffers = {{AUDCLNT_E_BUFFER_ERROR, {}, 0, 0}, floatBuffer(a, 480), floatBuffer(b, 480)};
    const std::wstring path = dir_.wideFile(L"drain.wav");
    record(path, RECORDING_SAVED, 20);

    std::vector<std::string> expected = SET_UP_CALLS;
    const auto add = [&](std::initializer_list<const char*> calls) { expected.insert(expected.end(), calls.begin(), calls.end()); };
    const auto reopen = [&] {
        expected.insert(expected.end(), STREAM_RELEASES.begin(), STREAM_RELEASES.end());
        expected.insert(expected.end(), REOPEN_CALLS.begin(), REOPEN_CALLS.end());
    };
    add({"GetNextPacketSize", "GetBuffer device-position qpc-position"});
    reopen();
    add({"GetNextPacketSize", "GetBuffer device-position qpc-position", "ReleaseBuffer 480", "GetNextPacketSize"});
    reopen();
    add({"GetNextPacketSize", "GetBuffer device-position qpc-position", "ReleaseBuffer 480", "GetNextPacketSize",
         "GetNextPacketSize", "Stop"});
    expected.insert(expected.end(), RELEASES.begin(), RELEASES.end());
    EXPECT_EQ(script_.calls, expected);
    std::vector<float> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(wavSamples(readFileBytes(path)), pcmOf(both));
    EXPECT_EQ(lastRecordingGaps.load(), 2u) << "each seam is told";
}

TEST_F(CaptureSeamTest, ANewDefaultMovesTheRecordingToItInItsOwnFormatFittedToTheFile) {
    // 48 kHz stereo first; the new default is 44.1 kHz mono, as a headset's microphone may be.
    const std::vector<float> a = floatPacket(480, 2, 8);
    script_.sizes = {{S_OK, 480}, {S_OK, 0}};
    script_.buffers = {floatBuffer(a, 480)};
    script_.idleWhenDone = true;
    const std::wstring path = dir_.wideFile(L"moved.wav");
    constexpr int PACKETS = 100;  // a second of the new default
    {
        CaptureRun run(path);
        for (ULONGLONG end = GetTickCount64() + 10000; recordingBytesQueued.load() < 480 * 4 && GetTickCount64() < end;)
            run.pumpFor(5);
        ASSERT_EQ(recordingBytesQueued.load(), 480u * 4);
        {
            std::lock_guard<std::mutex> guard(feedMutex);
            script_.mixFormat = formatBytes(extensibleFormat(SUBTYPE_IEEE_FLOAT, 1, 44100, 32, 32));
            script_.defaultNumber = 2;
        }
        // Windows calls the client on a thread of its own.
        std::thread([] { microphoneNotificationClient()->OnDefaultDeviceChanged(eCapture, eConsole, L"mic-2"); }).join();
        // The worker names the microphone it reads as it starts and again once it moved.
        size_t named = 0;
        for (ULONGLONG end = GetTickCount64() + 10000; named < 2 && GetTickCount64() < end; run.pumpFor(5))
            for (const MSG& m : takeMessages(run.window(), WM_MICROPHONE_STATE)) named += m.wParam == MICROPHONE_IN_USE;
        ASSERT_EQ(named, 2u);
        {
            std::lock_guard<std::mutex> guard(feedMutex);
            for (int p = 0; p < PACKETS; ++p) {
                script_.sizes.push_back({S_OK, 441});
                script_.buffers.push_back(floatBuffer(std::vector<float>(441, 0.25f), 441));
            }
        }
        for (ULONGLONG end = GetTickCount64() + 10000; GetTickCount64() < end; run.pumpFor(5)) {
            std::lock_guard<std::mutex> guard(feedMutex);
            if (script_.sizes.empty()) break;
        }
        run.pumpFor(50);
        run.stop();
        ASSERT_TRUE(run.waitUntilSaved(5000));
        EXPECT_EQ(run.outcome(), RECORDING_SAVED);
    }
    EXPECT_EQ(script_.liveObjects, 0);
    EXPECT_EQ(lastRecordingGaps.load(), 1u);
    const std::vector<unsigned char> file = readFileBytes(path);
    ASSERT_GT(file.size(), RECORDING_HEADER_BYTES);
    EXPECT_EQ(readLe16(file, 58), 2u) << "the file keeps its channels";
    EXPECT_EQ(readLe32(file, 60), 48000u) << "and its rate";
    const std::vector<int16_t> samples = wavSamples(file);
    ASSERT_GT(samples.size(), 960u + 2 * 40000);
    const std::vector<float> first = a;
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 960), pcmOf(first));
    // The new default's second, at the file's rate: about 48000 frames, its level in both channels
    // away from the filter's edges at either end. (The e2e checks a tone's pitch and level.)
    const size_t frames = samples.size() / 2 - 480;
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 480.0);
    for (size_t i = 960 + 2 * 4800; i < samples.size() - 2 * 4800; ++i)
        ASSERT_NEAR(samples[i], 0.25 * 32767, 16) << "sample " << i;
}

TEST_F(CaptureSeamTest, NotificationsDuringStopAndAfterTheWindowWentNeitherHangNorLeak) {
    script_.sizes = {{S_OK, 480}, {S_OK, 0}};
    script_.buffers = {floatBuffer(floatPacket(480, 2, 9), 480)};
    script_.idleWhenDone = true;
    const std::wstring path = dir_.wideFile(L"notified.wav");
    std::atomic<bool> notifying{true};
    std::thread notifier;
    {
        CaptureRun run(path);
        setMicrophoneNotificationWindow(run.window());
        ASSERT_TRUE(run.waitUntilRecording(10000));
        notifier = std::thread([&] {
            IMMNotificationClient* client = microphoneNotificationClient();
            while (notifying.load()) {
                client->OnDeviceStateChanged(L"mic-5", DEVICE_STATE_UNPLUGGED);
                client->OnDeviceAdded(L"mic-6");
                client->OnDefaultDeviceChanged(eCapture, eConsole, L"mic-1");
                client->OnDeviceRemoved(L"mic-5");
                Sleep(1);
            }
        });
        run.pumpFor(200);
        run.stop();
        ASSERT_TRUE(run.waitUntilSaved(5000)) << "a notification held up the end";
        EXPECT_EQ(run.outcome(), RECORDING_SAVED);
        EXPECT_GT(takeMessages(run.window(), WM_MICROPHONES_CHANGED).size(), 0u);
    }
    // The window is gone: the client posts to nowhere, as at shutdown before it is unregistered.
    Sleep(50);
    setMicrophoneNotificationWindow(nullptr);
    notifying.store(false);
    notifier.join();
    EXPECT_EQ(script_.liveObjects, 0);
    EXPECT_EQ(lastRecordingGaps.load(), 0u) << "the default did not change, so nothing was lost";
    EXPECT_EQ(readFileBytes(path).size(), RECORDING_HEADER_BYTES + 480 * 4);
}

TEST_F(CaptureSeamTest, AMicrophoneHangingInItsActivationCannotHoldUpStop) {
    const std::vector<float> a = floatPacket(480, 2, 10);
    script_.sizes = {{S_OK, 480}, {AUDCLNT_E_DEVICE_INVALIDATED, 0}};
    script_.buffers = {floatBuffer(a, 480)};
    script_.activateHangsAt = 2;
    hangReleased.store(false);
    const std::wstring path = dir_.wideFile(L"hung.wav");
    {
        CaptureRun run(path);
        ASSERT_TRUE(waitUntilWaiting(run, 10000));
        run.pumpFor(300);
        run.stop();
        ASSERT_TRUE(run.waitUntilSaved(5000)) << "Stop waited for the hung device";
        EXPECT_EQ(run.outcome(), RECORDING_SAVED);
        EXPECT_EQ(wavSamples(readFileBytes(path)), pcmOf(a));
    }
    EXPECT_GT(script_.liveObjects, 0) << "the hung activation still holds its objects";
    hangReleased.store(true);
    for (ULONGLONG end = GetTickCount64() + 5000; script_.liveObjects != 0 && GetTickCount64() < end;) Sleep(5);
    EXPECT_EQ(script_.liveObjects, 0) << "the abandoned activation released what it got";
}

TEST_F(CaptureSeamTest, IntegerMixFormatsAreConvertedBeforeTheyAreRecorded) {
    // Three frames of two channels, as 32-bit values whose top bytes every width represents
    // exactly: zero, half scale, negative full scale, minus half, three quarters, minus a quarter.
    const std::vector<int32_t> values = {0, 1 << 30, INT32_MIN, -(1 << 30), 3 << 29, -(1 << 29)};
    const std::vector<int16_t> expected = {0, 16383, -32767, -16383, 24575, -8191};
    struct Case {
        const char* name;
        std::vector<unsigned char> format;
        int bytesPerSample;
    } cases[] = {
        {"PCM 16", formatBytes(plainFormat(WAVE_FORMAT_PCM, 2, 44100, 16)), 2},
        {"PCM 24", formatBytes(plainFormat(WAVE_FORMAT_PCM, 2, 44100, 24)), 3},
        {"PCM 32", formatBytes(plainFormat(WAVE_FORMAT_PCM, 2, 44100, 32)), 4},
        {"extensible 16", formatBytes(extensibleFormat(SUBTYPE_PCM, 2, 44100, 16, 16)), 2},
        {"extensible 24", formatBytes(extensibleFormat(SUBTYPE_PCM, 2, 44100, 24, 24)), 3},
        {"extensible 24 in 32", formatBytes(extensibleFormat(SUBTYPE_PCM, 2, 44100, 32, 24)), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = FakeScript{};
        script_.mixFormat = c.format;
        // The top bytes of each 32-bit value, little-endian: what a device of that width delivers.
        std::vector<unsigned char> packet;
        for (int32_t v : values)
            for (int byte = 4 - c.bytesPerSample; byte < 4; ++byte)
                packet.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * byte)));
        script_.sizes = {{S_OK, 3}, {S_OK, 0}};
        script_.buffers = {{S_OK, packet, 3, 0}};
        const std::wstring path = dir_.wideFile(L"integer.wav");
        record(path, RECORDING_SAVED);

        const std::vector<unsigned char> file = readFileBytes(path);
        ASSERT_EQ(file.size(), RECORDING_HEADER_BYTES + 12);
        EXPECT_EQ(readLe16(file, 56), 1) << "always 16-bit integer PCM";
        EXPECT_EQ(readLe32(file, 60), 44100u);
        EXPECT_EQ(wavSamples(file), expected);
    }
}

TEST_F(CaptureSeamTest, UnreadableMixFormatIsRefusedWithoutAFile) {
    script_.mixFormat = formatBytes(plainFormat(WAVE_FORMAT_PCM, 1, 8000, 8));
    const std::wstring path = dir_.wideFile(L"refused.wav");
    record(path, RECORDING_FORMAT_UNSUPPORTED);
    std::vector<std::string> expected(SET_UP_CALLS.begin(), SET_UP_CALLS.begin() + 4);
    expected.insert(expected.end(), RELEASES.begin() + 1, RELEASES.end());
    EXPECT_EQ(script_.calls, expected);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(isRecording.load());
}

TEST_F(CaptureSeamTest, SilentPacketsAreRecordedAsZeros) {
    const std::vector<float> loud = floatPacket(480, 2, 7);
    script_.sizes = {{S_OK, 480}, {S_OK, 480}, {S_OK, 0}};
    script_.buffers = {floatBuffer(loud, 480, AUDCLNT_BUFFERFLAGS_SILENT), floatBuffer(loud, 480)};
    const std::wstring path = dir_.wideFile(L"silent.wav");
    record(path, RECORDING_SAVED, 20);
    std::vector<int16_t> expected(480 * 2, 0);
    const std::vector<int16_t> loudPcm = pcmOf(loud);
    expected.insert(expected.end(), loudPcm.begin(), loudPcm.end());
    EXPECT_EQ(wavSamples(readFileBytes(path)), expected);
}

TEST_F(CaptureSeamTest, StopDuringSetUpEndsTheRecordingAtOnce) {
    script_.sizes = {{S_OK, 480}};
    script_.buffers = {floatBuffer(floatPacket(480, 2, 8), 480)};
    script_.startWaitsForStop = true;
    const std::wstring path = dir_.wideFile(L"stopped.wav");
    {
        CaptureRun run(path);
        // "Stop" pressed while the worker is still starting the stream, before it raised isRecording.
        run.stop();
        ASSERT_TRUE(run.waitUntilSaved(10000));
        EXPECT_EQ(run.savedMessages(), 1);
        EXPECT_EQ(run.outcome(), RECORDING_NO_AUDIO) << "not reported as a saved recording";
    }
    EXPECT_FALSE(isRecording.load());
    EXPECT_EQ(script_.calls, recordingCalls({}));
    const std::vector<unsigned char> file = readFileBytes(path);
    ASSERT_EQ(file.size(), RECORDING_HEADER_BYTES);
    EXPECT_EQ(readLe32(file, 4), 72u);
    EXPECT_EQ(readLe32(file, RECORDING_DATA_SIZE_OFFSET), 0u);
}

// Run by the CaptureDiskFull ctest entry under a real file-size limit (ulimit -f), which makes
// the file system refuse writes as a full disk does; skipped when run without that limit.
TEST_F(CaptureSeamTest, FullDiskKeepsTheHeaderTrueToTheDataOnDisk) {
    const char* limitText = std::getenv("VOXTREL_FILE_SIZE_LIMIT");
    if (!limitText) GTEST_SKIP() << "needs the file-size limit of its own ctest entry";
    const size_t limit = std::stoul(limitText);
    constexpr size_t PACKET_BYTES = 480 * 2 * 2;
    std::vector<float> fed;
    for (int i = 0; i < static_cast<int>(limit / PACKET_BYTES) + 10; ++i) {
        const std::vector<float> packet = floatPacket(480, 2, i);
        script_.sizes.push_back({S_OK, 480});
        script_.buffers.push_back(floatBuffer(packet, 480));
        fed.insert(fed.end(), packet.begin(), packet.end());
    }
    const std::wstring path = dir_.wideFile(L"full-disk.wav");
    // The writer keeps every whole frame the disk took: what fits behind the header.
    constexpr size_t FRAME_BYTES = 2 * 2;
    const size_t framesThatFit = (limit - RECORDING_HEADER_BYTES) / FRAME_BYTES;
    // The packets are queued faster than the disk fills, so the worker may take them all; after
    // them the device stays open and quiet, so only the failed write can end the recording.
    script_.idleWhenDone = true;
    record(path, RECORDING_WRITE_FAILED, framesThatFit * 1000 / 48000);
    EXPECT_TRUE(isRecording.load()) << "the worker ended on its own";

    const std::vector<unsigned char> file = readFileBytes(path);
    ASSERT_GE(file.size(), RECORDING_HEADER_BYTES);
    ASSERT_LE(file.size(), limit);
    const uint32_t declared = readLe32(file, RECORDING_DATA_SIZE_OFFSET);
    EXPECT_EQ(readLe32(file, 4), declared + 72) << "the final header was not rewritten after the failed write";
    EXPECT_EQ(declared, framesThatFit * FRAME_BYTES) << "a torn frame was counted, or whole ones are missing";
    EXPECT_EQ(file.size(), RECORDING_HEADER_BYTES + declared) << "the torn tail of the failed write is still behind the data";
    std::vector<int16_t> recorded = wavSamples(file);
    recorded.resize(declared / 2);
    fed.resize(declared / 2);
    EXPECT_EQ(recorded, pcmOf(fed));
}

// ---- a device that behaves like Windows, and a writer held up -----------------------------------

namespace {

// A shared-mode capture stream as Windows runs it: the device fills a one-second buffer at the
// stream's rate, by a clock the test advances; what the client has not read when the buffer is
// full is lost, and the next packet it gets carries DATA_DISCONTINUITY. Wine's PulseAudio driver
// buffers far more, so only a model like this shows what Windows would lose.
struct WindowsDevice {
    static constexpr UINT32 RATE = 48000;
    static constexpr int CHANNELS = 2;
    static constexpr UINT32 PACKET_FRAMES = 480;
    static constexpr size_t BUFFER_PACKETS = RATE / PACKET_FRAMES;  // one second

    struct Packet {
        UINT64 position;
        DWORD flags;
    };
    std::mutex mutex;
    std::condition_variable taken;  // the client released a packet
    std::deque<Packet> waiting;
    UINT64 produced = 0;            // the device position: frames the clock has made so far
    UINT64 lost = 0;                // frames lost for want of room in the buffer
    bool discontinuity = false;     // the next packet follows lost audio
    bool readerStarved = false;     // the client sees no packets, as a thread never scheduled would
    std::vector<float> memory;      // the packet handed out
};

// Returns one sample of the counting signal: frame n is n % 32767 on the first channel and
// n / 32767 on the second, each centred in its PCM step, so every recorded frame tells its number.
float countingSample(UINT64 frame, int channel) {
    const UINT64 digit = channel == 0 ? frame % 32767 : frame / 32767 % 32767;
    return (static_cast<float>(digit) + 0.5f) / 32767.0f;
}

HRESULT deviceNextPacketSize(WindowsDevice& device, UINT32* frames) {
    std::lock_guard<std::mutex> lock(device.mutex);
    *frames = device.readerStarved || device.waiting.empty() ? 0 : WindowsDevice::PACKET_FRAMES;
    return S_OK;
}

HRESULT deviceGetBuffer(WindowsDevice& device, BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition) {
    std::lock_guard<std::mutex> lock(device.mutex);
    *data = nullptr;
    *frames = 0;
    *flags = 0;
    if (device.waiting.empty()) return AUDCLNT_S_BUFFER_EMPTY;
    const WindowsDevice::Packet& packet = device.waiting.front();
    device.memory.resize(WindowsDevice::PACKET_FRAMES * WindowsDevice::CHANNELS);
    for (UINT32 f = 0; f < WindowsDevice::PACKET_FRAMES; ++f)
        for (int c = 0; c < WindowsDevice::CHANNELS; ++c)
            device.memory[f * WindowsDevice::CHANNELS + c] = countingSample(packet.position + f, c);
    *data = reinterpret_cast<BYTE*>(device.memory.data());
    *frames = WindowsDevice::PACKET_FRAMES;
    *flags = packet.flags;
    if (devicePosition) *devicePosition = packet.position;
    return S_OK;
}

HRESULT deviceReleaseBuffer(WindowsDevice& device, UINT32 frames) {
    std::lock_guard<std::mutex> lock(device.mutex);
    if (frames != 0 && !device.waiting.empty()) device.waiting.pop_front();
    device.taken.notify_all();
    return S_OK;
}

// Makes one packet of device time pass: it enters the buffer, or is lost when the buffer is full.
void tick(WindowsDevice& device) {
    std::lock_guard<std::mutex> lock(device.mutex);
    if (device.waiting.size() >= WindowsDevice::BUFFER_PACKETS) {
        device.lost += WindowsDevice::PACKET_FRAMES;
        device.discontinuity = true;
    } else {
        const DWORD flags = device.discontinuity ? static_cast<DWORD>(AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) : 0;
        device.waiting.push_back({device.produced, flags});
        device.discontinuity = false;
    }
    device.produced += WindowsDevice::PACKET_FRAMES;
}

// Waits, up to timeoutMs of real time, until the client has read all but `most` waiting packets.
bool waitForReader(WindowsDevice& device, size_t most, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(device.mutex);
    return device.taken.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return device.waiting.size() <= most; });
}

// Lets `seconds` of device time pass. The clock runs ahead of real time: whenever half the
// buffer waits, it gives the client up to two real seconds to read, as a capture thread that is
// blocked (on a disk, say) would not; such a client then loses audio here as it would on Windows.
void runDevice(WindowsDevice& device, CaptureRun& run, double seconds) {
    const int packets = static_cast<int>(seconds * WindowsDevice::RATE / WindowsDevice::PACKET_FRAMES + 0.5);
    for (int p = 0; p < packets; ++p) {
        tick(device);
        if (device.readerStarved) continue;
        if (p % (WindowsDevice::BUFFER_PACKETS / 2) == 0) {
            (void)waitForReader(device, 0, 2000);
            run.pumpFor(1);  // the level updates, as the UI thread takes them
        }
    }
}

// What a recording of the counting signal holds: the runs of frame numbers missing from it, and
// whether every frame followed the one before (nothing doubled, reordered or corrupted).
struct CountedFrames {
    UINT64 frames = 0;
    UINT64 first = 0;
    std::vector<std::pair<UINT64, UINT64>> holes;  // [from, to) of frame numbers
    bool inOrder = true;
};

CountedFrames countFrames(const std::vector<int16_t>& samples) {
    CountedFrames counted;
    counted.frames = samples.size() / 2;
    UINT64 expected = 0;
    for (size_t f = 0; f < counted.frames; ++f) {
        const UINT64 number = static_cast<UINT64>(samples[2 * f + 1]) * 32767 + static_cast<UINT64>(samples[2 * f]);
        if (f == 0) counted.first = number;
        else if (number > expected) counted.holes.push_back({expected, number});
        else if (number < expected) counted.inOrder = false;
        expected = number + 1;
    }
    return counted;
}

// Lowers HeldWrite's hold on the way out of a test, before the recording is waited for.
struct ReleaseOnExit {
    HeldWrite& held;
    ~ReleaseOnExit() { held.release(); }
};

class WriterStallTest : public CaptureSeamTest {
protected:
    void SetUp() override {
        CaptureSeamTest::SetUp();
        script_.mixFormat = formatBytes(extensibleFormat(SUBTYPE_IEEE_FLOAT, WindowsDevice::CHANNELS,
                                                         WindowsDevice::RATE, 32, 32));
        script_.device = &device_;
        lastRecordingGaps.store(99);
    }

    // Records the counting signal: one second, then `holdSeconds` of device time while the writer
    // is held in a write, then one more second; returns what the file holds.
    CountedFrames recordWithHeldWriter(double holdSeconds, WPARAM outcome = RECORDING_SAVED) {
        const std::wstring path = dir_.wideFile(L"held.wav");
        HeldWrite held;
        {
            CaptureRun run(path);
            ReleaseOnExit releaseFirst{held};
            EXPECT_TRUE(run.waitUntilRecording(10000));
            runDevice(device_, run, 1.0);
            held.holdNext();
            // The writer polls the queue; the packets of that second make its next write.
            EXPECT_TRUE(held.waitUntilHeld(10000)) << "the writer never wrote";
            runDevice(device_, run, holdSeconds);
            EXPECT_EQ(device_.lost, 0u) << "the capture worker stopped reading while the writer was held";
            held.release();
            runDevice(device_, run, 1.0);
            EXPECT_TRUE(waitForReader(device_, 0, 10000));
            run.stop();
            EXPECT_TRUE(run.waitUntilSaved(60000));
            EXPECT_EQ(run.outcome(), outcome);
        }
        const std::vector<unsigned char> file = readFileBytes(path);
        EXPECT_GE(file.size(), RECORDING_HEADER_BYTES);
        if (file.size() < RECORDING_HEADER_BYTES) return {};
        // The data, then the chunks that name the gaps, if any.
        EXPECT_EQ(readLe32(file, 4), file.size() - 8) << "the final header does not describe the file";
        EXPECT_LE(readLe32(file, RECORDING_DATA_SIZE_OFFSET), file.size() - RECORDING_HEADER_BYTES);
        return countFrames(wavSamples(file));
    }

    WindowsDevice device_;
};

}  // namespace

TEST_F(WriterStallTest, HoldsWellWithinTheQueueLoseNoFrame) {
    for (double hold : {5.0, 20.0}) {
        SCOPED_TRACE(hold);
        device_.produced = 0;
        device_.lost = 0;
        const CountedFrames counted = recordWithHeldWriter(hold);
        EXPECT_EQ(counted.first, 0u);
        EXPECT_EQ(counted.frames, device_.produced) << "every frame the device made is in the file";
        EXPECT_TRUE(counted.holes.empty());
        EXPECT_TRUE(counted.inOrder);
        EXPECT_EQ(lastRecordingGaps.load(), 0u);
        EXPECT_EQ(lastRecordingMissingMs.load(), 0u);
    }
}

TEST_F(WriterStallTest, AHoldLongerThanTheQueueLosesOneRunOfAudioAndTellsHowMuch) {
    // 35 s of device time against a queue of 30: at least 5 s cannot be kept; the queue may
    // also still hold up to a second that the held write had not taken yet.
    const CountedFrames counted = recordWithHeldWriter(35.0);
    EXPECT_EQ(counted.first, 0u);
    EXPECT_TRUE(counted.inOrder);
    ASSERT_EQ(counted.holes.size(), 1u);
    const UINT64 missing = counted.holes[0].second - counted.holes[0].first;
    EXPECT_GE(missing, 5u * WindowsDevice::RATE);
    EXPECT_LE(missing, 6u * WindowsDevice::RATE + WindowsDevice::PACKET_FRAMES);
    EXPECT_EQ(counted.frames + missing, device_.produced) << "all else is kept";
    EXPECT_EQ(lastRecordingGaps.load(), 1u);
    EXPECT_EQ(lastRecordingMissingMs.load(), framesToMilliseconds(missing, WindowsDevice::RATE));
    EXPECT_FALSE(lastRecordingGapLengthUnknown.load());
}

TEST_F(WriterStallTest, AudioTheDeviceLostBeforeItWasReadIsOneGapOfMeasuredLength) {
    const std::wstring path = dir_.wideFile(L"starved.wav");
    {
        CaptureRun run(path);
        ASSERT_TRUE(run.waitUntilRecording(10000));
        runDevice(device_, run, 1.0);
        ASSERT_TRUE(waitForReader(device_, 0, 10000));
        // The worker gets no packets for 1.5 s of device time: the last half second is lost.
        device_.readerStarved = true;
        runDevice(device_, run, 1.5);
        EXPECT_EQ(device_.lost, WindowsDevice::RATE / 2);  // 150 packets of time, 100 of buffer
        device_.readerStarved = false;
        ASSERT_TRUE(waitForReader(device_, 0, 10000));
        runDevice(device_, run, 1.0);
        ASSERT_TRUE(waitForReader(device_, 0, 10000));
        run.stop();
        ASSERT_TRUE(run.waitUntilSaved(10000));
        EXPECT_EQ(run.outcome(), RECORDING_SAVED) << "a recording with gaps is still saved";
    }
    const CountedFrames counted = countFrames(wavSamples(readFileBytes(path)));
    EXPECT_TRUE(counted.inOrder);
    ASSERT_EQ(counted.holes.size(), 1u);
    EXPECT_EQ(counted.holes[0].second - counted.holes[0].first, device_.lost);
    EXPECT_EQ(counted.frames + device_.lost, device_.produced);
    EXPECT_EQ(lastRecordingGaps.load(), 1u);
    EXPECT_EQ(lastRecordingMissingMs.load(), 500u);
}


TEST_F(CaptureSeamTest, PausesGapsAndMarkersAreNamedInTheFileAtTheirFramesAndTheSystemStaysAwake) {
    setExecutionState = noteExecutionState;
    executionStates.clear();
    const auto pause = [] { recordingPaused.store(true); };
    const auto resume = [] { recordingPaused.store(false); };
    const auto mark = [] { markersRequested.fetch_add(1); };
    std::vector<std::vector<float>> p;
    for (int i = 0; i < 9; ++i) p.push_back(floatPacket(480, 2, 20 + i));
    script_.buffers = {floatBuffer(p[0], 480),
                       {S_OK, asBytes(p[1]), 480, 0, mark},
                       {S_OK, asBytes(p[2]), 480, 0, pause},
                       // Lost while paused: nothing the file misses.
                       {S_OK, asBytes(p[3]), 480, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, nullptr, 4800},
                       {S_OK, asBytes(p[4]), 480, 0, resume},
                       // 960 frames lost while recording: 20 ms at 48000 Hz.
                       {S_OK, asBytes(p[5]), 480, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, nullptr, 960},
                       {S_OK, asBytes(p[6]), 480, 0, [mark] { mark(); mark(); }},
                       {S_OK, asBytes(p[7]), 480, 0, pause},
                       // Stopped while paused: the file ends as usual.
                       floatBuffer(p[8], 480)};
    for (size_t i = 0; i < script_.buffers.size(); ++i) script_.sizes.push_back({S_OK, 480});
    const std::wstring path = dir_.wideFile(L"session.wav");
    record(path, RECORDING_SAVED, 5 * 480 * 1000 / 48000);
    setExecutionState = SetThreadExecutionState;

    EXPECT_EQ(executionStates, AWAKE_THEN_RELEASED);
    EXPECT_EQ(lastRecordingGaps.load(), 1u) << "pauses are not gaps";
    EXPECT_EQ(lastRecordingMissingMs.load(), 20u);
    EXPECT_EQ(recordingGapCount.load(), 1u);
    EXPECT_EQ(recordingMarkerCount.load(), 7u);
    const std::vector<unsigned char> file = readFileBytes(path);
    std::vector<float> kept;
    for (int i : {0, 1, 4, 5, 6}) kept.insert(kept.end(), p[i].begin(), p[i].end());
    EXPECT_EQ(wavSamples(file), pcmOf(kept)) << "paused packets were written, or recorded ones lost";
    const std::vector<unsigned char> tail = markerChunkBytes({{480, L"Marker 1"},
                                                              {960, L"Paused"},
                                                              {960, L"Resumed"},
                                                              {1440, L"Gap: 20 ms missing"},
                                                              {1920, L"Marker 2"},
                                                              {1920, L"Marker 3"},
                                                              {2400, L"Paused"}},
                                                             5 * 480);
    ASSERT_EQ(file.size(), RECORDING_HEADER_BYTES + 5 * 480 * 4 + tail.size());
    EXPECT_EQ(readLe32(file, 4), file.size() - 8) << "the RIFF size counts the chunks after the data";
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.end() - static_cast<ptrdiff_t>(tail.size())));
    recordingPaused.store(false);
    // Kept for an independent reader when its ctest entry asks (see check_markers.sh).
    if (const char* keep = std::getenv("VOXTREL_KEEP_SESSION_FILE")) {
        EXPECT_TRUE(CopyFileW(path.c_str(), std::wstring(keep, keep + std::strlen(keep)).c_str(), FALSE));
    }
}


namespace {

// Makes the process end as a kill would at the switch to RF64: just before its first RF64 header
// reaches the disk, or just after it.
bool killAfterTheSwitch = false;
DWORD killingWrite(HANDLE file, uint64_t offset, const void* bytes, DWORD count) {
    const bool switching = offset == 0 && count >= 4 && std::memcmp(bytes, "RF64", 4) == 0;
    if (switching && !killAfterTheSwitch) TerminateProcess(GetCurrentProcess(), 9);
    const DWORD written = writeWavFileBytes(file, offset, bytes, count);
    if (switching) TerminateProcess(GetCurrentProcess(), 9);
    return written;
}

}  // namespace

// Run by scripts/bench-rf64, which checks the file with independent readers: a recording past
// 4 GiB through the capture seam as fast as the disk takes it, with markers on both sides of the
// switch; with VOXTREL_RF64_KILL (before/after) the process is killed at the switch instead.
TEST_F(CaptureSeamTest, RecordsPastFourGibAsFastAsTheDiskTakesIt) {
    const char* target = std::getenv("VOXTREL_RF64_FILE");
    if (!target) GTEST_SKIP() << "a benchmark: scripts/bench-rf64 runs it";
    const char* kill = std::getenv("VOXTREL_RF64_KILL");
    if (kill && *kill) {
        killAfterTheSwitch = std::strcmp(kill, "after") == 0;
        wavFileWrite = killingWrite;
    }
    // 100 ms packets of a 1 kHz tone at 48000 Hz stereo, whole cycles, so the joins are seamless.
    constexpr UINT32 FRAMES = 4800;
    std::vector<float> tone(2 * FRAMES);
    for (UINT32 i = 0; i < FRAMES; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 1000.0 * i / 48000));
    script_.endlessPacket = floatBuffer(tone, FRAMES);
    // 4.5 GiB of data: 6 h 30 min of audio, 0.3 GiB past the switch.
    const uint64_t packets = (9ull << 29) / (FRAMES * 4);
    script_.endlessPackets = packets;
    markersRequested.store(1);  // "Marker 1" at the start, "Marker 2" past the switch (below)
    const std::wstring path(target, target + std::strlen(target));
    CaptureRun run(path);
    ASSERT_TRUE(run.waitUntilRecording(10000));
    const ULONGLONG started = GetTickCount64();
    while (recordingBytesOnDisk.load() < (17ull << 28) && captureActive.load()) run.pumpFor(200);
    markersRequested.fetch_add(1);
    ASSERT_TRUE(run.waitUntilSaved(3600 * 1000));
    const double seconds = (GetTickCount64() - started) / 1000.0;
    EXPECT_EQ(run.outcome(), RECORDING_SAVED);
    EXPECT_EQ(lastRecordingGaps.load(), 0u) << "pacing to the disk dropped packets";
    std::printf("recorded %llu frames (%.2f GiB) in %.1f s: %.0f MB/s\n",
                static_cast<unsigned long long>(packets * FRAMES), packets * FRAMES * 4 / 1073741824.0, seconds,
                packets * FRAMES * 4 / seconds / 1e6);
}
