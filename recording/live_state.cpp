/*
 * Defines, with their starting values, the shared variables that live_state.h declares. They are
 * constructed during static initialization, before main runs.
 */
#include "recording/live_state.h"

std::atomic<bool> isRecording{false};
std::atomic<bool> captureActive{false};
// Starts raised, unlike the other flags.
std::atomic<bool> renderRunning{true};
std::atomic<float> inputLevel{0.0f};
std::atomic<bool> stopRequested{false};
std::atomic<uint64_t> lastRecordingGaps{0};
std::atomic<uint64_t> lastRecordingMissingMs{0};
std::atomic<bool> lastRecordingGapLengthUnknown{false};
std::atomic<uint32_t> recordingBytesPerSecond{0};
std::atomic<uint64_t> recordingBytesQueued{0};
std::atomic<uint64_t> recordingBytesOnDisk{0};
// The writer has not read the free space yet, so no limit is known.
std::atomic<uint64_t> recordingDiskLimitBytes{RECORDING_DISK_UNKNOWN};

// The whole session.
std::atomic<uint64_t> recordingWriteWaitingSince{0};
std::atomic<bool> recordingPaused{false};
std::atomic<uint32_t> markersRequested{0};
std::atomic<uint64_t> recordingMarkerCount{0};
std::atomic<uint64_t> recordingGapCount{0};
std::atomic<uint64_t> recordingMissingMs{0};

std::vector<int16_t> waveformLeft;
std::mutex waveformMutex;
std::vector<float> fftInputBuffer;
std::mutex fftInputMutex;
std::vector<float> spectrumData;
std::mutex spectrumMutex;

std::wstring outputPath = L"output.wav";
int32_t captureSampleRate = 44100;
std::vector<float> windowTable;

std::atomic<float> inputPeak{0.0f};
std::atomic<uint64_t> clippedSamples{0};
std::atomic<int32_t> displaySampleRate{48000};
// An auto-reset event created unsignalled. One SetEvent releases one wait and then resets itself.
// The handle is null if creation fails.
HANDLE displayWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
std::atomic<uint64_t> packetsProcessed{0};
std::deque<LevelColumn> levelColumns;
std::mutex levelColumnsMutex;
// Plain integers rather than atomics: the header puts them under levelColumnsMutex and
// fftInputMutex.
uint64_t levelColumnsCleared = 0;
uint64_t displayPosition = 0;
std::vector<float> levelInput;

std::atomic<uint64_t> microphoneWaitingSince{0};
std::wstring microphoneInUseName;
std::mutex microphoneInUseMutex;

std::thread renderThread;
HWND mainWindow = nullptr;
GLFWwindow* waveformSurface = nullptr;
GLFWwindow* spectrumSurface = nullptr;
