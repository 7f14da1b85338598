// Recording engine: PCM conversion, the WAV header bytes and the packet pipeline, against real
// files, a real window's message queue and the real debugger output channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "debug_monitor.h"
#include "recording/live_state.h"
#include "recording/gaps.h"
#include "recording/markers.h"
#include "recording/packet.h"
#include "recording/pcm_queue.h"
#include "recording/pcm.h"
#include "recording/sample_format.h"
#include "recording/wav_header.h"
#include "recording/wav_writer.h"
#include "recording/wide_path.h"
#include "test_window.h"
#include "temp_dir.h"

namespace {

// Assembles a little-endian 32-bit value from four bytes. The top byte is widened to uint32_t
// before the 24-bit shift, so a byte of 0x80 or more cannot reach int's sign bit.
uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Little-endian 16-bit read. The callers cast the result back to int16_t when they compare signed
// samples.
uint16_t le16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Joins two little-endian 32-bit halves, low half first. The high half is widened to 64 bits
// before the shift, so values past 4 GiB survive.
uint64_t le64(const std::vector<unsigned char>& b, size_t at) { return le32(b, at) | uint64_t{le32(b, at + 4)} << 32; }
// Reads four bytes as a chunk tag. There is no bounds check, so callers keep at + 4 within the
// buffer, as the ASSERT_GE on marker bytes does.
std::string tagAt(const std::vector<unsigned char>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// Reads the whole file as raw bytes. If the file cannot be opened, the result is an empty vector,
// and the size assertions that follow then fail instead of reading past the end.
std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Clears every piece of shared live state, each container under its own mutex, so that nothing a
// previous test or loop case produced leaks into the next set of expectations.
void resetLiveState() {
    { std::lock_guard<std::mutex> g(waveformMutex); waveformLeft.clear(); }
    { std::lock_guard<std::mutex> g(fftInputMutex); fftInputBuffer.clear(); }
    { std::lock_guard<std::mutex> g(spectrumMutex); spectrumData.clear(); }
    inputLevel.store(0.0f);
    inputPeak.store(0.0f);
    clippedSamples.store(0);
    { std::lock_guard<std::mutex> g(levelColumnsMutex); levelColumns.clear(); }
    // processFFT is later called with captureSampleRate, so it must match the rate used when the
    // spectrum was published.
    captureSampleRate = 48000;
}

// A distinct value for every sample index, so misplaced or reordered samples show.
float sampleAt(size_t index) { return std::sin(0.001f * static_cast<float>(index * index % 100003)) * 0.9f; }

// Builds frames * channels floats, frame-major. Channel c of frame f takes sampleAt((firstFrame +
// f) * 7 + c); for example, frame 2, channel 1, firstFrame 0 gives index 15. Passing firstFrame
// lets consecutive packets continue one signal.
std::vector<float> interleavedPacket(uint32_t frames, int channels, size_t firstFrame = 0) {
    // Widens to size_t before multiplying, so the product is not computed in 32 bits.
    std::vector<float> packet(static_cast<size_t>(frames) * channels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) packet[f * channels + c] = sampleAt((firstFrame + f) * 7 + c);
    return packet;
}

}  // namespace

// ---- floatToPcm16 -------------------------------------------------------------------------------

struct PcmCase {
    float input;
    int16_t expected;
};

// The expected values show scaling by 32767, truncated toward zero and clamped to ±32767, so
// -32768 is never produced. For example, 0.5 × 32767 = 16383.5 gives 16383, 0.99999 gives 32766,
// 0.00001 gives 0, and NaN gives 0.
TEST(FloatToPcm16, ConvertsTheTableOfValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const PcmCase cases[] = {
        {1.5f, 32767},   {1.0f, 32767},    {0.99999f, 32766}, {0.5f, 16383},
        {-0.5f, -16383}, {-1.0f, -32767},  {-1.5f, -32767},   {0.00001f, 0},
        {-0.00001f, 0},  {1.0f / 32767.0f, 1}, {std::nanf(""), 0}, {inf, 32767},
        {-inf, -32767},  {0.0f, 0},        {-0.0f, 0},        {2.0f, 32767},
    };
    for (const PcmCase& c : cases) {
        // The input is streamed into the failure message so that a failing row names itself.
        EXPECT_EQ(floatToPcm16(c.input), c.expected) << "input " << c.input;
    }
}

// ---- WAV header ---------------------------------------------------------------------------------

TEST(WavHeader, IsExactlyFortyFourPackedBytes) {
    // A size of exactly 44 means the struct has no padding, so its bytes can be written to disk as
    // they are.
    EXPECT_EQ(sizeof(WavHeader), 44u);
    // A value-initialised header already carries the RIFF, "WAVEfmt " and "data" tags and an fmt
    // size of 16. Only the format fields and sizes need to be filled in.
    const WavHeader fresh{};
    const auto bytes = wavHeaderBytes(fresh);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(fresh.fmtSize, 16u);
}

// One expected header per format. riffSize is 36 + dataLength, byteRate is rate × channels × bits
// / 8, and blockAlign is channels × bits / 8.
struct HeaderCase {
    const char* name;
    int32_t rate, bits, channels;
    uint32_t dataLength;
    bool isFloat;
    uint32_t riffSize;
    uint16_t audioFormat;
    uint32_t byteRate;
    uint16_t blockAlign;
};

TEST(WavHeader, WritesTheFieldsOfEachFormatToARealFile) {
    // For float stereo at 48000: byteRate = 48000 × 2 × 4 = 384000, blockAlign = 8, and format tag
    // 3 (IEEE float) instead of 1 (PCM). The last case shows 36 + 0xFFFFFFFF wrapping modulo 2^32
    // to 35.
    const HeaderCase cases[] = {
        {"mono 48000 with 96000 bytes", 48000, 16, 1, 96000, false, 96036, 1, 96000, 2},
        {"stereo 44100", 44100, 16, 2, 0, false, 36, 1, 176400, 4},
        {"placeholder stereo 48000", 48000, 16, 2, 0, false, 36, 1, 192000, 4},
        {"float 32-bit stereo 48000", 48000, 32, 2, 1000, true, 1036, 3, 384000, 8},
        {"largest data size wraps riffSize", 8000, 16, 1, 0xFFFFFFFFu, false, 35, 1, 16000, 2},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is reused for each case; truncation below keeps a previous case's bytes
        // from surviving.
        const std::string path = dir.file("header.wav");
        {
            // The stream is closed at the end of the inner block, which flushes it before readAll
            // looks at the file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            writeWavHeader(out, c.rate, c.bits, c.channels, c.dataLength, c.isFloat);
        }
        const std::vector<unsigned char> b = readAll(path);
        ASSERT_EQ(b.size(), 44u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The RIFF size field sits at offset 4. The fmt chunk fields follow: size at 16, format at
        // 20, channels at 22, rate at 24, byte rate at 28, block align at 32, bits at 34, then the
        // data size at 40.
        EXPECT_EQ(le32(b, 4), c.riffSize);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), c.audioFormat);
        EXPECT_EQ(le16(b, 22), c.channels);
        EXPECT_EQ(le32(b, 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(le32(b, 28), c.byteRate);
        EXPECT_EQ(le16(b, 32), c.blockAlign);
        EXPECT_EQ(le16(b, 34), c.bits);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le32(b, 40), c.dataLength);
    }
}

// Seeking back to offset 0 and writing the header again overwrites only the first 44 bytes and
// does not truncate. The file stays 44 + 8 = 52 bytes, and the RIFF size becomes 36 + 8 = 44.
TEST(WavHeader, RewritingAtOffsetZeroLeavesTheDataBehindIt) {
    TempDir dir;
    const std::string path = dir.file("rewrite.wav");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        writeWavHeader(out, 44100, 16, 2, 0, false);
        const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        out.write(data, sizeof data);
        out.seekp(0, std::ios::beg);
        writeWavHeader(out, 44100, 16, 2, 8, false);
    }
    const std::vector<unsigned char> b = readAll(path);
    ASSERT_EQ(b.size(), 52u);
    EXPECT_EQ(le32(b, 4), 44u);
    EXPECT_EQ(le32(b, 40), 8u);
    // The first and last data bytes are still where they were written.
    EXPECT_EQ(b[44], 1);
    EXPECT_EQ(b[51], 8);
}

// The largest data a plain recording file holds: its RIFF size, 72 + data, stays below 0xFFFFFFFF.
constexpr uint64_t PLAIN_MAX_DATA = 0xFFFFFFFEull - 72;

// The recording header has a fixed layout: RIFF or RF64 at 0, a 28-byte JUNK or ds64 chunk at 12,
// fmt at 48, "data" at 72 and its size at 76. Because the data starts at the same place in both
// forms, the RIFF size is 72 + data + markers. At 72 + PLAIN_MAX_DATA = 0xFFFFFFFE it stays plain,
// and two more bytes switch it to RF64.
TEST(RecordingHeader, PlainUnderFourGibRf64PastItWithTheSameFormat) {
    const struct {
        const char* name;
        int32_t rate, channels;
        uint64_t data, tail;
        bool rf64;
    } cases[] = {
        {"empty placeholder", 48000, 2, 0, 0, false},
        {"mono 48000, one second", 48000, 1, 96000, 0, false},
        {"the largest plain file", 48000, 2, PLAIN_MAX_DATA, 0, false},
        {"one frame more", 48000, 2, PLAIN_MAX_DATA + 4, 0, true},
        {"markers after the data push it over", 48000, 2, PLAIN_MAX_DATA - 100, 102, true},
        {"markers that just fit", 48000, 2, PLAIN_MAX_DATA - 100, 100, false},
        {"8 channels at 96000 past 4 GiB", 96000, 8, 6ull << 30, 200, true},
        {"past 2^32 frames", 8000, 1, 10ull << 30, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice depends on the data size plus the marker bytes written after the data, not on
        // the data alone.
        EXPECT_EQ(recordingNeedsRf64(c.data, c.tail), c.rf64);
        const RecordingHeaderBytes h = recordingHeaderBytes(c.rate, c.channels, c.data, c.tail);
        const std::vector<unsigned char> b(h.begin(), h.end());
        const uint64_t riffSize = 72 + c.data + c.tail;
        EXPECT_EQ(tagAt(b, 0), c.rf64 ? "RF64" : "RIFF");
        // In RF64 form the 32-bit size holds 0xFFFFFFFF, and the real size lives in the ds64 body.
        EXPECT_EQ(le32(b, 4), c.rf64 ? 0xFFFFFFFFu : riffSize);
        EXPECT_EQ(tagAt(b, 8), "WAVE");
        EXPECT_EQ(tagAt(b, 12), c.rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(le32(b, 16), 28u);
        // The ds64 values stand in both forms: the switch changes only tags and 32-bit sizes.
        EXPECT_EQ(le64(b, 20), riffSize);
        EXPECT_EQ(le64(b, 28), c.data);
        // The sample count is the number of frames for 16-bit samples. For example, 6 GiB at 8
        // channels gives (6 << 30) / 16 frames.
        EXPECT_EQ(le64(b, 36), c.data / (2 * c.channels));
        EXPECT_EQ(le32(b, 44), 0u) << "no table";
        // "fmt " as the 44-byte header has it (checked field by field above), then "data".
        const auto seed = wavHeaderBytes(makeWavHeader(c.rate, 16, c.channels, 0, false));
        EXPECT_TRUE(std::equal(seed.begin() + 12, seed.begin() + 40, b.begin() + 48));
        // The data chunk's own size mirrors the RIFF size: 0xFFFFFFFF in RF64 form, and the real
        // length otherwise.
        EXPECT_EQ(le32(b, 76), c.rf64 ? 0xFFFFFFFFu : c.data);
    }
}

TEST(RecordingMarkers, CueAndLabelChunksNameEachPointAtItsFrame) {
    const RecordingMarkers markers = {{0, L"Paused"},      {480, L"Resumed"},     {960, gapMarkerLabel(120)},
                                      {1000, L"Marker 1"}, {1001, L"Mikrofon: \u00c4\U0001F3A4"},
                                      {2000, L"past the data"}, {0x100000000ull, L"past 32 bits"}};
    // With 1500 frames of data, the points at 2000 and at 2^32 are left out. The gap label and the
    // wide text come back as UTF-8, where a character outside the basic plane is one four-byte
    // sequence.
    const std::vector<unsigned char> b = markerChunkBytes(markers, 1500);
    // Five points kept; each label NUL-terminated and padded to an even length.
    const std::vector<std::string> texts = {"Paused", "Resumed", "Gap: 120 ms missing", "Marker 1",
                                            "Mikrofon: \xc3\x84\xf0\x9f\x8e\xa4"};
    const std::vector<uint32_t> frames = {0, 480, 960, 1000, 1001};
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(tagAt(b, 0), "cue ");
    // The cue chunk size is 4 bytes for the count plus 24 per point: 4 + 120 = 124.
    EXPECT_EQ(le32(b, 4), 4 + 24 * 5u);
    EXPECT_EQ(le32(b, 8), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        // Each 24-byte cue point holds an id, a position, the "data" chunk tag, a chunk start and
        // block start of 0, and the sample offset.
        const size_t at = 12 + 24 * i;
        // Ids run from 1 in list order, and the labl entries below refer back to them.
        EXPECT_EQ(le32(b, at), i + 1) << "cue id";
        EXPECT_EQ(le32(b, at + 4), frames[i]);
        EXPECT_EQ(tagAt(b, at + 8), "data");
        EXPECT_EQ(le32(b, at + 12), 0u);
        EXPECT_EQ(le32(b, at + 16), 0u);
        EXPECT_EQ(le32(b, at + 20), frames[i]) << "sample offset";
    }
    // The LIST chunk follows the cue chunk directly. At 12 + 120 = 132 bytes, the cue chunk is
    // already even and needs no padding.
    size_t at = 12 + 24 * 5;
    EXPECT_EQ(tagAt(b, at), "LIST");
    // The LIST size covers everything after its own 8-byte header, up to the end of the returned
    // bytes.
    EXPECT_EQ(le32(b, at + 4), b.size() - at - 8);
    EXPECT_EQ(tagAt(b, at + 8), "adtl");
    at += 12;
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(tagAt(b, at), "labl");
        const uint32_t size = le32(b, at + 4);
        // The labl size is 4 bytes of cue id plus the text and its NUL. For example, "Paused"
        // gives 4 + 6 + 1 = 11, which is odd, so a pad byte follows and the next entry starts 8 +
        // 11 + 1 = 20 bytes later.
        EXPECT_EQ(size, 4 + texts[i].size() + 1);
        EXPECT_EQ(le32(b, at + 8), i + 1);
        // The text is read as a C string, which depends on the terminating NUL the chunk stores.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 12])), texts[i]);
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(b.size() % 2, 0u);
    // An empty list yields no bytes at all, and so does a list whose every point lies beyond the
    // data.
    EXPECT_TRUE(markerChunkBytes({}, 100).empty());
    EXPECT_TRUE(markerChunkBytes({{200, L"Marker 1"}}, 100).empty()) << "a point past the data";
}

// ---- packet processing --------------------------------------------------------------------------

class PacketTest : public ::testing::Test {
protected:
    // Each test starts from cleared shared state, a live window to receive posted messages, and a
    // queue with room for 48000 samples.
    void SetUp() override {
        resetLiveState();
        window = createTestWindow();
        // An assertion failure in SetUp skips the test body, so later code never posts to a null
        // window.
        ASSERT_NE(window, nullptr);
        resetPcmQueue(queue, 48000);
    }
    void TearDown() override { DestroyWindow(window); }

    // Takes everything queued for the file, as the writer would.
    std::vector<int16_t> takeQueued() {
        // peekPcm returns one contiguous span at most. Data that wraps around the ring comes back
        // in two spans, so the loop runs until a span is empty, releasing each span with takePcm
        // as it goes.
        std::vector<int16_t> taken;
        for (PcmSpan span = peekPcm(queue, SIZE_MAX); span.count > 0; span = peekPcm(queue, SIZE_MAX)) {
            taken.insert(taken.end(), span.samples, span.samples + span.count);
            takePcm(queue, span.count);
        }
        return taken;
    }

    PcmQueue queue;
    HWND window = nullptr;
};

// fileBytes is 480 frames × channels × 2 bytes. leftSamples stays 480, because only the first
// channel feeds the display.
struct ChannelCase {
    int channels;
    size_t fileBytes;
    size_t leftSamples;
};

TEST_F(PacketTest, WritesEveryChannelAndFeedsTheLeftChannelForEachLayout) {
    const ChannelCase cases[] = {{1, 960, 480}, {2, 1920, 480}, {3, 2880, 480}, {4, 3840, 480}, {8, 7680, 480}};
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.channels);
        // The loop reuses one fixture, so each layout resets the shared state and the queue by
        // hand.
        resetLiveState();
        resetPcmQueue(queue, 48000);
        const std::vector<float> packet = interleavedPacket(480, c.channels);
        // The monitor is created before the packet is processed, so that it catches the debug
        // line.
        DebugMonitor monitor;
        ASSERT_TRUE(monitor.ready());

        // The result is true when the whole packet went into the queue.
        EXPECT_TRUE(processPacket(packet.data(), 480, c.channels, queue, window));

        const std::vector<int16_t> queued = takeQueued();
        // Samples are 16-bit, so the file byte count is twice the queued sample count, in the same
        // interleaved order as the input.
        ASSERT_EQ(queued.size() * 2, c.fileBytes);
        for (size_t i = 0; i < packet.size(); ++i) ASSERT_EQ(queued[i], floatToPcm16(packet[i])) << "sample " << i;

        std::vector<float> expectedLeft;
        // The display follows the first channel of every frame, whatever the channel count.
        for (size_t i = 0; i < packet.size(); i += c.channels) expectedLeft.push_back(packet[i]);
        ASSERT_EQ(expectedLeft.size(), c.leftSamples);
        {
            std::lock_guard<std::mutex> g(waveformMutex);
            ASSERT_EQ(waveformLeft.size(), c.leftSamples);
            for (size_t i = 0; i < c.leftSamples; ++i) ASSERT_EQ(waveformLeft[i], floatToPcm16(expectedLeft[i]));
        }
        const std::vector<std::string> reported = monitor.linesStartingWith("[DEBUG]");
        // Each packet reports exactly one [DEBUG] line, giving the analysis input size after the
        // packet was appended.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], "[DEBUG] fftInputBuffer size = " + std::to_string(c.leftSamples) + "\n");
        {
            // A full block is analysed and the input emptied; a smaller one waits for more.
            std::lock_guard<std::mutex> g(fftInputMutex);
            // With 480 samples per case, whether the input was analysed depends only on
            // ANALYSIS_BLOCK.
            if (c.leftSamples < ANALYSIS_BLOCK) {
                EXPECT_EQ(fftInputBuffer, expectedLeft);
            } else {
                EXPECT_TRUE(fftInputBuffer.empty());
            }
        }
        // The published level is the RMS of the first channel only: sqrt(sum of squares / frame
        // count).
        float sum = 0.0f;
        for (float s : expectedLeft) sum += s * s;
        EXPECT_FLOAT_EQ(inputLevel.load(), std::sqrt(sum / static_cast<float>(expectedLeft.size())));
    }
}

TEST_F(PacketTest, PostsOneLevelUpdateToTheWindowPerPacketAfterStoringTheLevel) {
    const std::vector<float> packet = interleavedPacket(480, 2);
    processPacket(packet.data(), 480, 2, queue, window);
    processPacket(packet.data(), 480, 2, queue, window);
    // takeMessages pulls the WM_LEVEL_UPDATE messages out of the window's queue. Two packets must
    // give exactly two messages.
    const std::vector<MSG> posted = takeMessages(window, WM_LEVEL_UPDATE);
    ASSERT_EQ(posted.size(), 2u);
    for (const MSG& m : posted) {
        // Both parameters are 0, so the level itself travels through the atomics, not through the
        // message.
        EXPECT_EQ(m.message, 0x8001u);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, 0);
    }
    EXPECT_GT(inputLevel.load(), 0.0f);
}

// A constant 2.0 has an RMS of 2, which the published level caps at 1.0. The file gets 32767 for
// every sample, while the analysis input keeps the raw 2.0.
TEST_F(PacketTest, LimitsTheLevelToOneAndClampsThePcm) {
    const std::vector<float> packet(480, 2.0f);
    processPacket(packet.data(), 480, 1, queue, window);
    EXPECT_EQ(inputLevel.load(), 1.0f);
    EXPECT_EQ(takeQueued(), std::vector<int16_t>(480, 32767));
    std::lock_guard<std::mutex> g(fftInputMutex);
    EXPECT_EQ(fftInputBuffer.front(), 2.0f);  // the analyser sees the unclamped value
}

// The peak is the largest magnitude, with NaN ignored. Every sample whose magnitude is 1.0 or more
// counts as clipped, infinities included, while 0.99999 does not.
TEST(PeakAndClipping, TheHighestMagnitudeAndEverySampleAtFullScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> samples;
        float peak;
        uint64_t clipped;
    } cases[] = {
        {{}, 0.0f, 0},
        {{0.0f, -0.25f, 0.5f}, 0.5f, 0},
        {{0.99999f, -0.99999f}, 0.99999f, 0},          // below full scale: clean
        {{1.0f, -1.0f, 0.5f}, 1.0f, 2},                // full scale in either direction clips
        {{1.5f, -3.0f, 0.0f}, 3.0f, 2},
        {{nan, 0.25f}, 0.25f, 0},                      // a NaN converts to 0: neither peak nor clip
        {{inf, -inf}, inf, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.samples));
        EXPECT_EQ(packetPeak(c.samples), c.peak);
        EXPECT_EQ(countClipped(c.samples.data(), c.samples.size()), c.clipped);
    }
}

// In the first packet, channel 0 holds 0.5, -0.25 and 0.1, so the peak is 0.5. Channel 1 holds
// 1.0, -1.2 and 0.3, which is two clips. The second packet adds -1.0 on channel 0, making the peak
// 1.0 and the clip total 3.
TEST_F(PacketTest, PublishesThePeakOfTheFirstChannelAndCountsClippingOnEveryChannel) {
    // Stereo: the first channel peaks at 0.5, the second clips twice; then a packet that clips once more.
    const std::vector<float> first = {0.5f, 1.0f, -0.25f, -1.2f, 0.1f, 0.3f};
    DebugMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    processPacket(first.data(), 3, 2, queue, window);
    EXPECT_EQ(inputPeak.load(), 0.5f);
    EXPECT_EQ(clippedSamples.load(), 2u);
    // The peak not yet taken by the meter is kept when a lower one follows.
    const std::vector<float> second = {-1.0f, 0.0f, 0.2f, 0.0f};
    processPacket(second.data(), 2, 2, queue, window);
    EXPECT_EQ(inputPeak.load(), 1.0f);
    EXPECT_EQ(clippedSamples.load(), 3u);
    const std::vector<float> third = {0.1f, 0.0f};
    // The third packet does not clip, so clippedSamples stays cumulative at 3 and no third [CLIP]
    // line appears.
    processPacket(third.data(), 1, 2, queue, window);
    EXPECT_EQ(inputPeak.load(), 1.0f);
    EXPECT_EQ(clippedSamples.load(), 3u);
    const std::vector<std::string> told = monitor.linesStartingWith("[CLIP]");
    ASSERT_EQ(told.size(), 2u);
    // Only packets that clip write a [CLIP] line, giving both the per-packet count and the running
    // total.
    EXPECT_EQ(told[1], "[CLIP] 1 samples at full scale in this packet, 3 in the recording\n");
}

TEST_F(PacketTest, AZeroFramePacketPublishesNoLevel) {
    inputLevel.store(0.25f);
    // The one-element array only provides a valid pointer; with zero frames nothing in it is read.
    const float none[1] = {0.0f};
    // A packet with no frames still counts as queued. The level is left alone rather than computed
    // as 0/0, and no message is posted.
    EXPECT_TRUE(processPacket(none, 0, 2, queue, window));
    EXPECT_EQ(inputLevel.load(), 0.25f);
    EXPECT_FALSE(std::isnan(inputLevel.load()));
    EXPECT_TRUE(takeMessages(window, WM_LEVEL_UPDATE).empty());
    EXPECT_EQ(queuedPcm(queue), 0u);
}

TEST_F(PacketTest, TrimsTheHistoryToTheNewest65536Samples) {
    {
        std::lock_guard<std::mutex> g(waveformMutex);
        // Preloaded with 65500 known values; with 480 more the history would reach 65980.
        waveformLeft.resize(65500);
        for (size_t i = 0; i < waveformLeft.size(); ++i) waveformLeft[i] = static_cast<int16_t>(i % 30000);
    }
    const std::vector<float> packet = interleavedPacket(480, 1);
    processPacket(packet.data(), 480, 1, queue, window);
    std::lock_guard<std::mutex> g(waveformMutex);
    ASSERT_EQ(waveformLeft.size(), 65536u);
    // The 65980 − 65536 = 444 oldest samples are dropped, so the former index 444 becomes the
    // front and the former last value moves to 65499 − 444.
    EXPECT_EQ(waveformLeft.front(), static_cast<int16_t>(444 % 30000));  // the oldest 444 are gone
    EXPECT_EQ(waveformLeft[65499 - 444], static_cast<int16_t>(65499 % 30000));
    EXPECT_EQ(waveformLeft.back(), floatToPcm16(packet.back()));
}

TEST(AppendTrimmed, LeavesAHistoryOfExactlyTheLimitUntouched) {
    std::vector<int16_t> history(65000, 7);
    // 65000 + 536 is exactly the limit, so nothing is dropped and the oldest value is still at the
    // front.
    appendTrimmed(history, std::vector<int16_t>(536, 9), 65536);
    ASSERT_EQ(history.size(), 65536u);
    EXPECT_EQ(history.front(), 7);
    EXPECT_EQ(history.back(), 9);
}

// blockStart is the newest total minus 1024. For example, 3 × 480 = 1440 gives 1440 − 1024 = 416.
struct AnalysisCase {
    const char* name;
    std::vector<uint32_t> packets;  // frames per packet, one channel
    std::vector<size_t> reportedSizes;
    size_t blockStart;  // index of the first analysed sample in the fed signal
};

// Once the buffered input reaches a full block, only the newest 1024 samples are analysed and the
// input is emptied. Either way a 4096-value spectrum is published.
TEST_F(PacketTest, AnalysesTheNewestBlockOnceEnoughIsBufferedAndEmptiesTheInput) {
    const AnalysisCase cases[] = {
        {"exactly 1024", {512, 512}, {512, 1024}, 0},
        {"1440 from three packets of 480", {480, 480, 480}, {480, 960, 1440}, 416},
    };
    for (const AnalysisCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetLiveState();
        DebugMonitor monitor;
        ASSERT_TRUE(monitor.ready());
        std::vector<float> fed;
        for (uint32_t frames : c.packets) {
            // Passing fed.size() as the first frame keeps the signal continuous across packets, so
            // fed holds exactly what the analyser saw.
            const std::vector<float> packet = interleavedPacket(frames, 1, fed.size());
            fed.insert(fed.end(), packet.begin(), packet.end());
            processPacket(packet.data(), frames, 1, queue, window);
        }
        {
            std::lock_guard<std::mutex> g(fftInputMutex);
            EXPECT_TRUE(fftInputBuffer.empty());
        }
        std::vector<float> published;
        {
            std::lock_guard<std::mutex> g(spectrumMutex);
            published = spectrumData;
        }
        ASSERT_EQ(published.size(), 4096u);

        std::vector<std::string> expectedLines;
        for (size_t size : c.reportedSizes) {
            char line[128];
            // %zu matches size_t, giving the exact text the monitor captured.
            std::snprintf(line, sizeof line, "[DEBUG] fftInputBuffer size = %zu\n", size);
            expectedLines.push_back(line);
        }
        EXPECT_EQ(monitor.linesStartingWith("[DEBUG]"), expectedLines);
        // Only the packet that completes a block triggers analysis, so processFFT runs once per
        // case.
        EXPECT_EQ(monitor.linesStartingWith("[FFT] processFFT called").size(), 1u);

        // The published spectrum is the analysis of exactly the newest 1024 samples.
        processFFT(fed.data() + c.blockStart, 1024, captureSampleRate);
        {
            std::lock_guard<std::mutex> g(spectrumMutex);
            EXPECT_EQ(spectrumData, published);
        }
        if (c.blockStart > 0) {
            // In the 1440 case, the oldest 1024 samples give a different spectrum, so equality
            // above cannot come from analysing the start.
            processFFT(fed.data(), 1024, captureSampleRate);
            std::lock_guard<std::mutex> g(spectrumMutex);
            EXPECT_NE(spectrumData, published) << "the oldest samples must not be the ones analysed";
        }
    }
}

TEST_F(PacketTest, APacketTheQueueCannotHoldIsDroppedWholeButStillShown) {
    // Room for two packets of 480 mono samples and a bit: the third does not fit.
    resetPcmQueue(queue, 960 + 100);
    const std::vector<float> first = interleavedPacket(480, 1), second = interleavedPacket(480, 1, 480);
    const std::vector<float> third = interleavedPacket(480, 1, 960);
    EXPECT_TRUE(processPacket(first.data(), 480, 1, queue, window));
    EXPECT_TRUE(processPacket(second.data(), 480, 1, queue, window));
    // false means the packet was refused whole and none of its samples entered the queue.
    EXPECT_FALSE(processPacket(third.data(), 480, 1, queue, window));
    EXPECT_EQ(queuedPcm(queue), 960u) << "no part of the dropped packet is queued";
    {
        std::lock_guard<std::mutex> g(waveformMutex);
        // The display still receives all three packets: 3 × 480 = 1440 samples.
        ASSERT_EQ(waveformLeft.size(), 1440u);
        EXPECT_EQ(waveformLeft.back(), floatToPcm16(third.back())) << "the display goes on";
    }
    // The queue must hold the first two packets, converted and in order.
    std::vector<int16_t> expected = floatsToPcm16(first.data(), first.size());
    const std::vector<int16_t> more = floatsToPcm16(second.data(), second.size());
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(takeQueued(), expected);
    // Once the writer has taken what waited, there is room again.
    EXPECT_TRUE(processPacket(third.data(), 480, 1, queue, window));
}

// The expected values equal floor(bytes × 1000 / (rate × channels × 2)). For example, 1919 bytes
// at 48000 stereo is 9.99 ms, giving 9. A rate or channel count of zero or less gives 0, and
// 0xFFFFFFDB + 36 is the largest value a 32-bit RIFF size allows.
TEST(AudioMilliseconds, CountsWhatTheFileHoldsRoundedDown) {
    const struct {
        uint64_t bytes;
        int32_t rate, channels;
        uint64_t expected;
    } cases[] = {
        {96000, 48000, 1, 1000},           {192000, 48000, 2, 1000},  {1919, 48000, 2, 9},
        {1920, 48000, 2, 10},              {0, 44100, 2, 0},          {1000, 0, 2, 0},
        {1000, 48000, 0, 0},               {1000, -1, 2, 0},
        {0xFFFFFFDBull, 8000, 1, 268435453},  // the largest data a header can declare, at 8000 Hz mono
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audioMilliseconds(c.bytes, c.rate, c.channels), c.expected)
            << c.bytes << " bytes at " << c.rate << " Hz, " << c.channels << " channels";
    }
}

TEST(WidePaths, FolderAndLongFormOfAPath) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* extended;
    } cases[] = {
        {L"C:\\takes\\one.mp3", L"C:\\takes\\", L"\\\\?\\C:\\takes\\one.mp3"},
        {L"Z:\\tmp\\a b\\Aufnahme f\u00fcr M\u00fcller.wav", L"Z:\\tmp\\a b\\",
         L"\\\\?\\Z:\\tmp\\a b\\Aufnahme f\u00fcr M\u00fcller.wav"},
        {L"\\\\server\\share\\x.mp3", L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share\\x.mp3"},
        {L"\\\\?\\C:\\already\\long.mp3", L"\\\\?\\C:\\already\\", L"\\\\?\\C:\\already\\long.mp3"},
        {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\", L"\\\\.\\pipe\\name"},
        {L"C:x.mp3", L"C:", nullptr},  // not a full path: no long form of its own
        {L"plain.mp3", L"", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderOf(c.path), c.folder);
        if (c.extended) {
            // Cases with a null extended value are only checked for their folder.
            EXPECT_EQ(extendedLengthPath(c.path), c.extended);
        }
    }
    // Made absolute first, with every separator a backslash, as the long form needs.
    wchar_t current[MAX_PATH];
    // The expected long form is built from the process's current directory, so the test does not
    // depend on where it runs.
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(longPathForm(L"sub/take.wav"), L"\\\\?\\" + std::wstring(current) + L"\\sub\\take.wav");
}

// ---- the writer's queue and the gap count ---------------------------------------------------------

TEST(PcmQueue, KeepsOrderAcrossTheEndOfTheRingAndRefusesWhatDoesNotFitWhole) {
    PcmQueue queue;
    // The queue has a capacity of 10 samples.
    resetPcmQueue(queue, 10);
    const float a[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ASSERT_TRUE(pushPcm(queue, a, 6));
    // With 6 queued, 4 places are free. A push of 5 is refused whole, and the count stays at 6.
    EXPECT_FALSE(pushPcm(queue, a, 5)) << "4 free, 5 asked";
    EXPECT_EQ(queuedPcm(queue), 6u);
    // Asking for at most 4 returns the first four, contiguous from the start of the ring.
    PcmSpan span = peekPcm(queue, 4);
    ASSERT_EQ(span.count, 4u);
    EXPECT_EQ(span.samples[3], floatToPcm16(0.4f));
    takePcm(queue, 4);
    // Eight more behind the two still waiting: four to the end of the ring, four from its start.
    const float b[8] = {-0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f, -0.7f, -0.8f};
    // After taking 4, two samples wait at positions 4 and 5. The 8 new samples fill positions 6 to
    // 9 and then 0 to 3, leaving the ring full.
    ASSERT_TRUE(pushPcm(queue, b, 8));
    EXPECT_FALSE(pushPcm(queue, b, 1)) << "full";
    std::vector<int16_t> taken;
    // The wrapped contents arrive as two spans, and together they must keep push order.
    for (span = peekPcm(queue, 100); span.count > 0; span = peekPcm(queue, 100)) {
        taken.insert(taken.end(), span.samples, span.samples + span.count);
        takePcm(queue, span.count);
    }
    std::vector<int16_t> expected = {floatToPcm16(0.5f), floatToPcm16(0.6f)};
    for (float f : b) expected.push_back(floatToPcm16(f));
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(queuedPcm(queue), 0u);
    // A queue with no room (a device of no rate) takes nothing, and an empty packet always.
    resetPcmQueue(queue, 0);
    EXPECT_FALSE(pushPcm(queue, a, 1));
    EXPECT_TRUE(pushPcm(queue, a, 0));
}

// A disk that fills up at a fixed size: a write that reaches past it writes only up to it.
constexpr uint64_t FULL_DISK_BYTES = RECORDING_HEADER_BYTES + 70000;

// Writes through writeWavFileBytes but caps the total at FULL_DISK_BYTES. For example, at offset
// FULL_DISK_BYTES − 10 with count 100, it writes 10; at or past the limit, it writes nothing and
// returns 0.
DWORD writeUntilFull(HANDLE file, uint64_t offset, const void* bytes, DWORD count) {
    if (offset >= FULL_DISK_BYTES) return 0;
    const uint64_t room = FULL_DISK_BYTES - offset;
    // The cast only happens when room < count, so room fits in a DWORD.
    return writeWavFileBytes(file, offset, bytes, count < room ? count : static_cast<DWORD>(room));
}

// For each layout, every file write goes through the capped function. 40000 frames of 16-bit audio
// far exceed the 70000-byte room, so the writer sees short writes.
TEST(WavWriter, AFullDiskKeepsWholeFramesOfEveryLayout) {
    for (int32_t channels : {1, 2, 3, 6, 8}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        TempDir dir;
        wavFileWrite = writeUntilFull;
        WavWriter writer;
        ASSERT_TRUE(startWavWriter(writer, dir.wideFile(L"full.wav"), 48000, channels));
        // Far more than the disk takes, queued before the writer gets to it: several writes.
        std::vector<float> samples(static_cast<size_t>(channels) * 40000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 1000) / 1000.0f;
        // Everything is queued before the writer drains it, so the shortfall arrives in the middle
        // of its writes.
        ASSERT_TRUE(pushPcm(writer.queue, samples.data(), samples.size()));
        // Markers too: the disk has no room for them, and they cost no audio.
        EXPECT_FALSE(finishWavWriter(writer, {{1, L"Marker 1"}})) << "a full disk is not a complete file";
        EXPECT_FALSE(writer.markersWritten);
        // The normal write function is restored before the file is inspected.
        wavFileWrite = writeWavFileBytes;

        const uint64_t frameBytes = 2 * static_cast<uint64_t>(channels);
        // The room is rounded down to whole frames. For example, 3 channels use 6-byte frames, and
        // 70000 / 6 = 11666 frames gives 69996 bytes; 8 channels use 16-byte frames and keep all
        // 70000.
        const uint64_t kept = (FULL_DISK_BYTES - RECORDING_HEADER_BYTES) / frameBytes * frameBytes;
        EXPECT_EQ(writer.bytesOnDisk, kept) << "a torn frame was kept, or whole ones were lost";
        const std::vector<unsigned char> file = readAll(dir.file("full.wav"));
        ASSERT_EQ(file.size(), RECORDING_HEADER_BYTES + kept);
        // The header's data size and its RIFF size (kept + 72) are both updated to match what
        // reached the disk.
        EXPECT_EQ(le32(file, RECORDING_DATA_SIZE_OFFSET), kept);
        EXPECT_EQ(le32(file, 4), kept + 72);
        // Every kept sample on disk equals the pushed sample at the same index, so no frame was
        // torn or reordered.
        for (size_t i = 0; i < kept / 2; ++i)
            ASSERT_EQ(static_cast<int16_t>(le16(file, RECORDING_HEADER_BYTES + 2 * i)), floatToPcm16(samples[i]))
                << "sample " << i;
    }
}

// One packet as the capture worker notes it.
struct NotedPacket {
    // The device's discontinuity flag for this packet.
    bool discontinuity;
    // The device position of the packet's first frame. The gap lengths below are measured against
    // the previous packet's position plus its frames.
    uint64_t position;
    // Whether the packet made it into the writer's queue.
    bool queued;
    uint32_t frames = 480;
    bool paused = false;  // taken while the recording was paused
};

// Traced from the cases: a flag on the first packet is ignored; 1440 − (0 + 480) = 960 frames are
// missing; a flag whose position goes backwards counts a hole of unknown length; consecutive
// dropped packets form one hole; and dropped frames plus a following position jump add up, as in
// 480 + (1920 − 960). Packets of zero frames and paused packets are not holes, but a paused packet
// still sets the expected position.
TEST(GapTally, CountsEachHoleOnceAndMeasuresIt) {
    const struct {
        const char* name;
        std::vector<NotedPacket> packets;
        uint64_t gaps, missingFrames;
        bool lengthUnknown;
    } cases[] = {
        {"no hole", {{false, 0, true}, {false, 480, true}}, 0, 0, false},
        {"flag on the first packet after the start", {{true, 0, true}, {false, 480, true}}, 0, 0, false},
        {"the device lost 960 frames", {{false, 0, true}, {true, 1440, true}}, 1, 960, false},
        {"a flag without a usable position", {{false, 480, true}, {true, 0, true}}, 1, 0, true},
        {"two drops in a row are one hole", {{false, 0, true}, {false, 480, false}, {false, 960, false},
                                             {false, 1440, true}}, 1, 960, false},
        {"drops apart are two holes", {{false, 0, false}, {false, 480, true}, {false, 960, false}}, 2, 960, false},
        {"device loss right after a drop is the same hole", {{false, 0, true}, {false, 480, false},
                                                             {true, 1920, true}}, 1, 480 + 960, false},
        {"a dropped packet that follows device loss is the same hole", {{false, 0, true}, {true, 960, false},
                                                                        {false, 1440, true}}, 1, 480 + 480, false},
        {"an empty buffer in between changes nothing", {{false, 480, true}, {false, 0, true, 0},
                                                        {true, 1440, true}}, 1, 480, false},
        {"a pause is no hole, even with a loss in it", {{false, 0, true}, {false, 480, true, 480, true},
                                                        {true, 4800, true, 480, true}, {false, 5280, true}}, 0, 0, false},
        {"a loss right after resuming is measured from the pause's last packet",
         {{false, 0, true}, {false, 4800, true, 480, true}, {true, 5760, true}}, 1, 480, false},
        {"dropping before a pause and after it are two holes",
         {{false, 0, false}, {false, 480, true, 480, true}, {false, 960, false}}, 2, 960, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GapTally tally;
        for (const NotedPacket& p : c.packets) {
            // A paused packet passes only its position and frames: it cannot open a hole, but it
            // moves the expected position forward.
            if (p.paused) notePausedPacket(tally, p.position, p.frames);
            else notePacket(tally, p.discontinuity, p.position, p.frames, p.queued);
        }
        EXPECT_EQ(tally.gaps, c.gaps);
        EXPECT_EQ(tally.missingFrames, c.missingFrames);
        EXPECT_EQ(tally.lengthUnknown, c.lengthUnknown);
    }
    // Rounded to the nearest millisecond: 23 frames at 48000 is 0.479 ms, giving 0, while 24
    // frames is 0.5 ms, giving 1. A rate of 0 gives 0.
    EXPECT_EQ(framesToMilliseconds(24000, 48000), 500u);
    EXPECT_EQ(framesToMilliseconds(23, 48000), 0u);
    EXPECT_EQ(framesToMilliseconds(24, 48000), 1u);
    EXPECT_EQ(framesToMilliseconds(100, 0), 0u);
}
