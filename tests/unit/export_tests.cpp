// The MP3 export: header checks and block splitting as numbers, and the job itself on real
// files under Wine, with its message boxes found, read and dismissed as a user would.
#include <gtest/gtest.h>

#include <windows.h>

#include <lame/lame.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <set>
#include <thread>

#include "export/mp3_encoder.h"
#include "export/mp3_export.h"
#include "export/wav_input.h"
#include "export_test_helpers.h"
#include "recording/wav_header.h"
#include "temp_dir.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Pure parts

struct HeaderCase {
    const char* name;
    // The number of header bytes the check is told were read; 43 and 0 stand for a header that is
    // not complete.
    size_t bytesRead;
    // Applied to a valid 48000 Hz stereo 16-bit header before the check.
    void (*change)(WavHeader&);
    bool encodable;
};

TEST(ExportWavCheck, AcceptsOnlyWhatTheEncoderCanTake) {
    // The channel counts probe the block limit: 8192 channels of 16-bit samples make a 16384-byte
    // frame that fills one block, and 8193 channels make a frame that does not fit.
    const HeaderCase cases[] = {
        {"stereo 48000", 44, [](WavHeader&) {}, true},
        {"mono 44100", 44, [](WavHeader& h) { h.numChannels = 1; h.sampleRate = 44100; }, true},
        {"1 Hz: the encoder decides", 44, [](WavHeader& h) { h.sampleRate = 1; }, true},
        {"4000 Hz", 44, [](WavHeader& h) { h.sampleRate = 4000; }, true},
        {"384000 Hz", 44, [](WavHeader& h) { h.sampleRate = 384000; }, true},
        {"the highest rate the encoder's interface carries", 44, [](WavHeader& h) { h.sampleRate = 0x7FFFFFFF; }, true},
        {"wrong data size is not examined", 44, [](WavHeader& h) { h.dataSize = 7; h.riffSize = 0; }, true},
        {"32-bit float", 44, [](WavHeader& h) { h.audioFormat = 3; h.bitsPerSample = 32; }, false},
        {"float code with 16 bits", 44, [](WavHeader& h) { h.audioFormat = 3; }, false},
        {"extensible format code", 44, [](WavHeader& h) { h.audioFormat = 0xFFFE; }, false},
        {"24-bit PCM", 44, [](WavHeader& h) { h.bitsPerSample = 24; }, false},
        {"8-bit PCM", 44, [](WavHeader& h) { h.bitsPerSample = 8; }, false},
        {"short read", 43, [](WavHeader&) {}, false},
        {"empty file keeps the preset identifiers", 0, [](WavHeader&) {}, false},
        {"RIFX", 44, [](WavHeader& h) { h.riffId[3] = 'X'; }, false},
        {"not WAVE", 44, [](WavHeader& h) { std::memcpy(h.waveId, "AVI ", 4); }, false},
        {"lower-case riff", 44, [](WavHeader& h) { std::memcpy(h.riffId, "riff", 4); }, false},
        {"no channels", 44, [](WavHeader& h) { h.numChannels = 0; }, false},
        {"three channels", 44, [](WavHeader& h) { h.numChannels = 3; }, true},
        {"eight channels", 44, [](WavHeader& h) { h.numChannels = 8; }, true},
        {"8192 channels: one frame fills a block", 44, [](WavHeader& h) { h.numChannels = 8192; }, true},
        {"8193 channels: a frame larger than a block", 44, [](WavHeader& h) { h.numChannels = 8193; }, false},
        {"65535 channels", 44, [](WavHeader& h) { h.numChannels = 65535; }, false},
        {"rate 0", 44, [](WavHeader& h) { h.sampleRate = 0; }, false},
        {"rate negative as int", 44, [](WavHeader& h) { h.sampleRate = 0x80000000u; }, false},
        {"rate 4294967295", 44, [](WavHeader& h) { h.sampleRate = 0xFFFFFFFFu; }, false},
    };
    for (const HeaderCase& c : cases) {
        // Every case starts from the same valid header, so only its change decides the result; the
        // 1000 bytes of data are not examined.
        WavHeader header = makeWavHeader(48000, 16, 2, 1000, false);
        c.change(header);
        EXPECT_EQ(isEncodableWavHeader(header, c.bytesRead), c.encodable) << c.name;
    }
}

// Returns a chunk: its tag, its 32-bit size and its body, padded to an even length.
std::vector<unsigned char> chunk(const char* tag, const std::vector<unsigned char>& body, uint32_t size = UINT32_MAX) {
    std::vector<unsigned char> b(tag, tag + 4);
    // UINT32_MAX means the body's real length; any other value declares a false size, as a
    // truncated or placeholder chunk would.
    const uint32_t declared = size == UINT32_MAX ? static_cast<uint32_t>(body.size()) : size;
    // Written little-endian, as RIFF sizes are.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(declared >> (8 * i)));
    b.insert(b.end(), body.begin(), body.end());
    // The pad byte keeps chunks at even offsets and is not counted in the declared size.
    if (body.size() % 2) b.push_back(0);
    return b;
}

// Returns "RIFF"/"WAVE" (or the given form) with the chunks after it; the RIFF size is not examined.
std::vector<unsigned char> riffOf(const std::vector<std::vector<unsigned char>>& chunks, const char* form = "RIFF") {
    std::vector<unsigned char> b(form, form + 4);
    // The RIFF size field is left at zero.
    b.insert(b.end(), {0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// The 16 bytes of a "fmt " chunk for 16-bit PCM.
std::vector<unsigned char> pcmFormat(uint16_t channels, uint32_t rate) {
    const auto h = wavHeaderBytes(makeWavHeader(static_cast<int32_t>(rate), 16, channels, 0, false));
    // Bytes 20 to 35 of the 44-byte header are the fmt chunk's 16-byte body, which follows its tag
    // and size at bytes 12 to 19.
    return std::vector<unsigned char>(h.begin() + 20, h.begin() + 36);
}

WavLayout layoutOf(const std::vector<unsigned char>& file) {
    // Serves reads from memory the way the export reads a file: a read at or past the end returns
    // 0, and a read that crosses the end returns only the bytes left.
    const WavReadAt read = [&file](uint64_t offset, unsigned char* out, size_t count) -> size_t {
        if (offset >= file.size()) return 0;
        const size_t n = std::min<size_t>(count, file.size() - offset);
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    return readWavLayout(read, file.size());
}

TEST(ExportWavLayout, FindsTheAudioByItsChunks) {
    // 1000 data bytes make a whole number of 4-byte stereo frames.
    const std::vector<unsigned char> pcm(1000, 0x22);
    // A 28-byte ds64 body with only the data size set; the RIFF size and the sample count stay
    // zero.
    const std::vector<unsigned char> ds64 = [] {
        std::vector<unsigned char> body(28, 0);
        body[8] = 0xE8, body[9] = 0x03;  // data size 1000
        return body;
    }();
    const auto cue = chunk("cue ", std::vector<unsigned char>(28, 0));
    // Builds a 44-byte header that declares the given size, followed by the 1000 bytes; both a
    // zero and an oversized declaration must still yield the 1000 bytes on disk.
    const auto seed = [&](uint32_t declared) {
        const auto h = wavHeaderBytes(makeWavHeader(48000, 16, 2, declared, false));
        std::vector<unsigned char> b(h.begin(), h.end());
        b.insert(b.end(), pcm.begin(), pcm.end());
        return b;
    };
    const auto concat = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> file;
        bool found;
        // offset and bytes are where the data is expected to start and how long it is.
        uint64_t offset, bytes;
        // toEnd is the expected toEndOfFile, which is true in the cases where the data's declared
        // size is not what bounds it.
        bool toEnd;
    } cases[] = {
        {"the first recordings' 44 bytes, placeholder size", seed(0), true, 44, 1000, true},
        {"the first recordings' 44 bytes, a size past the file", seed(0x7FFFFFFF), true, 44, 1000, true},
        {"a recording with its markers after the data",
         riffOf({chunk("JUNK", ds64), chunk("fmt ", pcmFormat(2, 48000)), chunk("data", pcm), cue,
                 chunk("LIST", {'a', 'd', 't', 'l'})}), true, 80, 1000, false},
        {"a recording killed 600 bytes after its last header",
         riffOf({chunk("JUNK", ds64), chunk("fmt ", pcmFormat(2, 48000)), concat(chunk("data", {}, 400), pcm)}),
         true, 80, 1000, true},
        {"RF64: the data's size from ds64",
         riffOf({chunk("ds64", ds64), chunk("fmt ", pcmFormat(2, 48000)), chunk("data", pcm, 0xFFFFFFFF), cue},
                "RF64"), true, 80, 1000, false},
        {"fmt after an odd-sized chunk and a LIST",
         riffOf({chunk("bext", {1, 2, 3}), chunk("LIST", {'I', 'N', 'F', 'O'}), chunk("fmt ", pcmFormat(1, 8000)),
                 chunk("fact", {0, 0, 0, 0}), chunk("data", pcm)}), true, 80, 1000, false},
        {"an 18-byte fmt chunk", riffOf({chunk("fmt ", concat(pcmFormat(2, 48000), {0, 0})), chunk("data", pcm)}),
         true, 46, 1000, false},
        {"odd data with its pad byte, then a chunk",
         riffOf({chunk("fmt ", pcmFormat(1, 8000)), chunk("data", {1, 2, 3}), cue}), true, 44, 3, false},
        {"RF64 without ds64", riffOf({chunk("fmt ", pcmFormat(2, 48000)), chunk("data", pcm, 0xFFFFFFFF)}, "RF64"),
         false, 0, 0, false},
        {"no fmt", riffOf({chunk("JUNK", ds64), chunk("data", pcm)}), false, 0, 0, false},
        {"fmt after the data", riffOf({chunk("data", pcm), chunk("fmt ", pcmFormat(2, 48000))}), false, 0, 0, false},
        {"no data", riffOf({chunk("fmt ", pcmFormat(2, 48000)), cue}), false, 0, 0, false},
        {"a data size past the file",
         riffOf({chunk("LIST", {}), chunk("fmt ", pcmFormat(2, 48000)), chunk("data", pcm, 1001)}), false, 0, 0, false},
        {"the 44-byte layout with its size right and chunks after the data",
         riffOf({chunk("fmt ", pcmFormat(2, 48000)), chunk("data", pcm), cue}), true, 44, 1000, false},
        {"a fmt chunk of 14 bytes", riffOf({chunk("fmt ", std::vector<unsigned char>(14, 1)), chunk("data", pcm)}),
         false, 0, 0, false},
        {"a chunk before the data that runs past the file",
         riffOf({chunk("fmt ", pcmFormat(2, 48000)), chunk("LIST", {}, 5000), chunk("data", pcm)}), false, 0, 0, false},
        {"a chunk whose tag is not text", riffOf({chunk("fmt ", pcmFormat(2, 48000)), chunk("\x01\x02\x03\x04", {}),
                                                  chunk("data", pcm)}), false, 0, 0, false},
        {"RIFX", riffOf({chunk("fmt ", pcmFormat(2, 48000)), chunk("data", pcm)}, "RIFX"), false, 0, 0, false},
        {"ten bytes", std::vector<unsigned char>(10, 'R'), false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Expected offsets add up chunk by chunk: 12 bytes of RIFF header, then 8 bytes of tag and
        // size plus each padded body. With a 28-byte JUNK, a 16-byte fmt and the data's 8-byte
        // header, that is 12 + 36 + 24 + 8 = 80.
        const WavLayout layout = layoutOf(c.file);
        EXPECT_EQ(layout.found, c.found);
        // Offsets are defined only for a layout that was found.
        if (!c.found) continue;
        EXPECT_EQ(layout.dataOffset, c.offset);
        EXPECT_EQ(layout.dataBytes, c.bytes);
        EXPECT_EQ(layout.toEndOfFile, c.toEnd);
        // Each found layout must also pass the encoder check, which shows that the format was read
        // from the fmt chunk.
        EXPECT_TRUE(isEncodableWavHeader(layout.format, sizeof(WavHeader)));
    }
    // The format is the fmt chunk's wherever it stands.
    const WavLayout mono = layoutOf(riffOf({chunk("LIST", {}), chunk("fmt ", pcmFormat(1, 8000)), chunk("data", pcm)}));
    EXPECT_EQ(mono.format.numChannels, 1);
    EXPECT_EQ(mono.format.sampleRate, 8000u);
}

// A block holds the largest whole number of frames that fits in 16384 bytes: 3 channels make
// 6-byte frames and 16384 / 6 = 2730, which is 16380 bytes. Any count above two channels makes a
// stereo MP3.
TEST(ExportBlocks, BlocksHoldWholeFramesAndCountThem) {
    const struct {
        int32_t channels;
        size_t blockBytes;
        int32_t blockFrames;
        int32_t mp3Channels;
    } layouts[] = {
        {1, 16384, 8192, 1}, {2, 16384, 4096, 2}, {3, 16380, 2730, 2}, {4, 16384, 2048, 2},
        {6, 16380, 1365, 2}, {8, 16384, 1024, 2}, {8192, 16384, 1, 2},
    };
    for (const auto& l : layouts) {
        EXPECT_EQ(exportBlockBytes(l.channels), l.blockBytes) << l.channels;
        EXPECT_EQ(framesInBlock(l.blockBytes, l.channels), l.blockFrames) << l.channels;
        EXPECT_EQ(mp3Channels(l.channels), l.mp3Channels) << l.channels;
    }
    const struct {
        size_t bytes;
        int32_t stereoFrames;
        int32_t monoSamples;
        int32_t fourChannelFrames;
    } cases[] = {
        {0, 0, 0, 0},          {1, 0, 0, 0},          {2, 0, 1, 0},          {3, 0, 1, 0},
        {4, 1, 2, 0},          {8, 2, 4, 1},          {10000, 2500, 5000, 1250}, {16384, 4096, 8192, 2048},
        {16385, 4096, 8192, 2048}, {16387, 4096, 8193, 2048},
    };
    // framesInBlock drops a partial frame and does not cap the result at a block: 16387 bytes give
    // 8193 mono samples and 4096 stereo frames.
    for (const auto& c : cases) {
        EXPECT_EQ(framesInBlock(c.bytes, 2), c.stereoFrames) << c.bytes;
        EXPECT_EQ(framesInBlock(c.bytes, 1), c.monoSamples) << c.bytes;
        EXPECT_EQ(framesInBlock(c.bytes, 4), c.fourChannelFrames) << c.bytes;
    }
}

// A call is shortened by the ratio of the input rate to the output rate, rounded down, but never
// below one frame unless there are none. For example, 4096 frames at 7999 Hz into 8000 Hz give
// 4095, and 1 Hz gives 1; downsampling keeps the whole block.
TEST(ExportBlocks, EncoderCallsAreShortenedOnlyWhenTheEncoderResamplesUp) {
    const struct {
        int32_t blockFrames;
        uint32_t inputRate, outputRate;
        int32_t expected;
    } cases[] = {
        {4096, 48000, 48000, 4096}, {8192, 96000, 48000, 8192}, {4096, 44100, 44100, 4096},
        {8192, 4000, 8000, 4096},   {4096, 1000, 8000, 512},    {4096, 7999, 8000, 4095},
        {4096, 1, 8000, 1},         {1000, 4000, 8000, 500},    {0, 1, 8000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framesPerEncoderCall(c.blockFrames, c.inputRate, c.outputRate), c.expected)
            << c.blockFrames << " frames at " << c.inputRate << " Hz to " << c.outputRate << " Hz";
    }
}

TEST(ExportBlocks, SplitsTheFirstTwoChannelsInPlace) {
    for (int32_t channels : {2, 3, 8}) {
        const int32_t fullBlock = framesInBlock(exportBlockBytes(channels), channels);
        // Each channel count is tried with no frames, one frame, a thousand frames and a full
        // block.
        for (int32_t frames : {0, 1, 1000, fullBlock}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
            // Channel c of frame f holds f * 10 + c, so every value tells where it came from.
            std::vector<int16_t> buffer(EXPORT_SAMPLE_VALUES, -7);
            for (int32_t f = 0; f < frames; ++f)
                for (int32_t c = 0; c < channels; ++c) buffer[f * channels + c] = static_cast<int16_t>((f * 10 + c) % 32000);
            // Afterwards the left samples sit at the start and the right samples at
            // EXPORT_RIGHT_CHANNEL_OFFSET, both taken from the interleaved frames in the same
            // buffer.
            splitFirstTwoChannels(buffer.data(), frames, channels);
            for (int32_t i = 0; i < frames; ++i) {
                ASSERT_EQ(buffer[i], (i * 10) % 32000) << "left " << i;
                ASSERT_EQ(buffer[EXPORT_RIGHT_CHANNEL_OFFSET + i], (i * 10 + 1) % 32000) << "right " << i;
            }
            if (frames == 0) {
                EXPECT_EQ(buffer[0], -7);
            }
            // The guard keeps the check inside the buffer when a full block reaches its end.
            if (EXPORT_RIGHT_CHANNEL_OFFSET + frames < EXPORT_SAMPLE_VALUES) {
                EXPECT_EQ(buffer[EXPORT_RIGHT_CHANNEL_OFFSET + frames], -7) << "beyond the block";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The job on real files

// Returns a sine of the given number of data bytes (whole samples) for the channel count.
std::vector<int16_t> sineOfBytes(size_t bytes, int32_t channels, int32_t rate) {
    // Rounds down to whole frames: 100002 mono bytes give 50001 samples. Odd trailing bytes are
    // added by the caller as stray bytes.
    return sineSamples(static_cast<uint32_t>(bytes / 2 / channels), channels, rate, 440.0, 1000.0);
}

// Expects a silent export that left exactly the WAV and the MP3 in the folder.
void expectCleanSuccess(const ExportOutcome& outcome, const TempDir& dir) {
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.boxes.empty()) << (outcome.boxes.empty() ? std::string() : std::string("box shown"));
    // Exactly these two entries also show that no partial file was left beside them.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::wstring>{L"in.wav", L"out.mp3"}));
}

// Expects exactly one box with the text, caption "Error", the error icon and no owner.
void expectSingleError(const ExportOutcome& outcome, const wchar_t* text) {
    ASSERT_TRUE(outcome.finished);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].text, text);
    EXPECT_EQ(outcome.boxes[0].caption, L"Error");
    // The box has no owner window.
    EXPECT_FALSE(outcome.boxes[0].hasOwner);
    EXPECT_TRUE(outcome.boxes[0].hasErrorIcon);
}

struct EncodeCase {
    const char* name;
    int32_t channels;
    int32_t rate;
    size_t dataBytes;
    // Bytes written after the samples and counted as data, so the export has to drop a trailing
    // partial frame.
    size_t strayBytes;
};

// Each case writes a fresh WAV in a folder of its own and compares the whole MP3 byte for byte.
TEST(ExportJob, EncodesLikeTheLibraryFedInOneCall) {
    const EncodeCase cases[] = {
        {"stereo 10000 bytes: one block of 2500 frames", 2, 48000, 10000, 0},
        {"stereo exactly one block", 2, 48000, 16384, 0},
        {"mono exactly one block", 1, 48000, 16384, 0},
        {"stereo block ending in 3 stray bytes", 2, 48000, 10000, 3},
        {"stereo block ending in 1 stray byte", 2, 44100, 16384, 1},
        {"mono odd trailing byte", 1, 44100, 20000, 1},
        {"stereo one second, many blocks", 2, 48000, 192000, 0},
        {"mono 22050 with a short last block", 1, 22050, 100002, 0},
        {"stereo 8000", 2, 8000, 32000, 0},
        {"mono 96000, resampled by the encoder", 1, 96000, 96000, 0},
        {"stereo 384000, as a capture device may record, resampled down", 2, 384000, 768000, 0},
        {"mono 4000, resampled up into more samples than a block", 1, 4000, 40000, 0},
        {"stereo 1000, resampled up eightfold", 2, 1000, 16000, 0},
        {"no data at all", 2, 48000, 0, 0},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<int16_t> samples = sineOfBytes(c.dataBytes, c.channels, c.rate);
        writeWavFile(dir.path() / "in.wav", c.rate, c.channels, samples,
                     std::vector<unsigned char>(c.strayBytes, 0x5A));
        const ExportOutcome outcome = runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"));
        expectCleanSuccess(outcome, dir);
        const std::vector<unsigned char> mp3 = readFileBytes(dir.path() / "out.mp3");
        // Byte equality with a one-call encoding shows that the export, block by block, gives the
        // encoder the same samples with the same settings.
        EXPECT_EQ(mp3, referenceMp3(samples, c.channels, c.rate));
        const Mp3Frames frames = walkMp3Frames(mp3);
        EXPECT_TRUE(frames.wellFormed);
        // The tag frame, the encoder delay and the padding add less than 3 x 1152 samples.
        const double framesOfAudio = static_cast<double>(samples.size() / c.channels) * frames.sampleRate / c.rate;
        EXPECT_GE(frames.frames * frames.samplesPerFrame, framesOfAudio);
        EXPECT_LE(frames.frames * frames.samplesPerFrame, framesOfAudio + 3.0 * 1152);
    }
}

TEST(ExportJob, RecordingsOfEveryFormExportTheirAudioExactly) {
    // One second of stereo at 48000 Hz, which is 192000 bytes.
    const std::vector<int16_t> samples = sineOfBytes(192000, 2, 48000);
    const std::vector<unsigned char> tail = chunk("cue ", std::vector<unsigned char>(28, 7));
    const uint64_t all = samples.size() * 2;
    const struct {
        const char* name;
        std::vector<unsigned char> file;
        std::vector<int16_t> expected;
    } cases[] = {
        {"plain, with markers after the data", recordingFileBytes(48000, 2, samples, all, tail), samples},
        {"RF64, with markers after the data", recordingFileBytes(48000, 2, samples, all, tail, true), samples},
        // Killed a moment after its last header: the export takes all the audio on disk.
        {"killed: the header lags the disk", recordingFileBytes(48000, 2, samples, all / 2), samples},
        {"the first recordings' 44 bytes", [&] {
             // A 44-byte header that declares 0 bytes of data, followed by all the samples.
             const auto h = wavHeaderBytes(makeWavHeader(48000, 16, 2, 0, false));
             std::vector<unsigned char> b(h.begin(), h.end());
             const auto* pcm = reinterpret_cast<const unsigned char*>(samples.data());
             b.insert(b.end(), pcm, pcm + all);
             return b;
         }(), samples},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.path() / "in.wav", c.file);
        expectCleanSuccess(runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav")), dir);
        // Every form must give the same MP3 as the samples alone, so the headers, markers and RF64
        // sizes add nothing to the audio.
        EXPECT_EQ(readFileBytes(dir.path() / "out.mp3"), referenceMp3(c.expected, 2, 48000));
    }
}

TEST(ExportJob, MoreThanTwoChannelsBecomeStereoOfTheFirstTwo) {
    const struct {
        int32_t channels;
        int32_t rate;
        uint32_t frames;
        size_t strayBytes;
    } cases[] = {
        {3, 48000, 20000, 0},  // frames of 6 bytes: no block ends on the buffer's 16384 bytes
        {4, 48000, 48000, 0},
        {8, 96000, 24000, 5},  // a partial frame at the end is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        TempDir dir;
        // Each channel its own pitch, so a wrong pick of channels shows in the bytes.
        std::vector<int16_t> samples(static_cast<size_t>(c.frames) * c.channels);
        std::vector<int16_t> firstTwo(static_cast<size_t>(c.frames) * 2);
        for (uint32_t f = 0; f < c.frames; ++f) {
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                const double hz = 300.0 * (ch + 1);
                // Channel ch plays 300 * (ch + 1) Hz, and only channels 0 and 1 go into the
                // reference.
                const int16_t v = static_cast<int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979 * hz * f / c.rate));
                samples[static_cast<size_t>(f) * c.channels + ch] = v;
                if (ch < 2) firstTwo[static_cast<size_t>(f) * 2 + ch] = v;
            }
        }
        writeWavFile(dir.path() / "in.wav", c.rate, c.channels, samples, std::vector<unsigned char>(c.strayBytes, 0x5A));
        // Read before the export so the WAV can be compared byte for byte afterwards.
        const std::vector<unsigned char> wavBefore = readFileBytes(dir.path() / "in.wav");
        expectCleanSuccess(runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav")), dir);
        EXPECT_EQ(readFileBytes(dir.path() / "out.mp3"), referenceMp3(firstTwo, 2, c.rate));
        EXPECT_EQ(readFileBytes(dir.path() / "in.wav"), wavBefore) << "the recording is never changed";
    }
}

TEST(ExportJob, ReplacesAnOlderMp3OfTheSameName) {
    TempDir dir;
    const std::vector<int16_t> samples = sineOfBytes(40000, 2, 48000);
    writeWavFile(dir.path() / "in.wav", 48000, 2, samples);
    // 300000 bytes of 0xEE, more than the new MP3 of a fifth of a second holds, so an output that
    // was not truncated would keep its tail.
    writeFileBytes(dir.path() / "out.mp3", std::vector<unsigned char>(300000, 0xEE));
    expectCleanSuccess(runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav")), dir);
    EXPECT_EQ(readFileBytes(dir.path() / "out.mp3"), referenceMp3(samples, 2, 48000));
}

struct RefusalCase {
    const char* name;
    // A function rather than bytes, so each case builds its file fresh.
    std::vector<unsigned char> (*wavBytes)();
    const wchar_t* text;
};

// Returns the bytes of a valid one-block stereo WAV.
std::vector<unsigned char> validWavBytes() {
    // Declares 16384 bytes, one stereo block, and pads the file with 0x11 to exactly 44 + 16384
    // bytes.
    const WavHeader header = makeWavHeader(48000, 16, 2, 16384, false);
    const auto headerBytes = wavHeaderBytes(header);
    std::vector<unsigned char> bytes(headerBytes.begin(), headerBytes.end());
    bytes.resize(44 + 16384, 0x11);
    return bytes;
}

TEST(ExportJob, RefusesBadInputWithItsMessageAndLeavesNoMp3) {
    // The edits use the 44-byte header's offsets: the format code at byte 20, channels at 22, rate
    // at 24 and bits per sample at 34. In the 80-byte recording form the fmt tag is at byte 48 and
    // the data tag at byte 72; 100 samples are 200 bytes, so declaring 400 runs past the file.
    const RefusalCase cases[] = {
        {"not RIFF", [] { auto b = validWavBytes(); std::memcpy(b.data(), "RIFX", 4); return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"not WAVE", [] { auto b = validWavBytes(); std::memcpy(b.data() + 8, "WAVX", 4); return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"a text file", [] { const char t[] = "hello, this is not a recording at all, just text.";
                             return std::vector<unsigned char>(t, t + sizeof t - 1); },
         EXPORT_INVALID_WAV_TEXT},
        {"empty file", [] { return std::vector<unsigned char>(); }, EXPORT_INVALID_WAV_TEXT},
        {"12 bytes of a real header", [] { auto b = validWavBytes(); b.resize(12); return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"43 bytes of a real header", [] { auto b = validWavBytes(); b.resize(43); return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"8193 channels", [] { auto b = validWavBytes(); b[22] = 0x01; b[23] = 0x20; return b; }, EXPORT_INVALID_WAV_TEXT},
        {"zero channels", [] { auto b = validWavBytes(); b[22] = 0; return b; }, EXPORT_INVALID_WAV_TEXT},
        {"32-bit float samples", [] { auto b = validWavBytes(); b[20] = 3; b[34] = 32; return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"24-bit samples", [] { auto b = validWavBytes(); b[34] = 24; return b; }, EXPORT_INVALID_WAV_TEXT},
        {"8-bit samples", [] { auto b = validWavBytes(); b[34] = 8; return b; }, EXPORT_INVALID_WAV_TEXT},
        {"rate 0", [] { auto b = validWavBytes(); std::memset(b.data() + 24, 0, 4); return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"rate 4294967295", [] { auto b = validWavBytes(); std::memset(b.data() + 24, 0xFF, 4); return b; },
         EXPORT_INVALID_WAV_TEXT},
        {"a recording whose data size runs past the file",
         [] { return recordingFileBytes(48000, 2, std::vector<int16_t>(100), 400); }, EXPORT_INVALID_WAV_TEXT},
        {"a recording with no data chunk",
         [] { auto b = recordingFileBytes(48000, 2, std::vector<int16_t>(100), 200); std::memcpy(&b[72], "date", 4);
              return b; }, EXPORT_INVALID_WAV_TEXT},
        {"a recording with no fmt chunk",
         [] { auto b = recordingFileBytes(48000, 2, std::vector<int16_t>(100), 200); std::memcpy(&b[48], "fmx ", 4);
              return b; }, EXPORT_INVALID_WAV_TEXT},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.path() / "in.wav", c.wavBytes());
        const ExportOutcome outcome = runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"));
        expectSingleError(outcome, c.text);
        // The refused export leaves no MP3 and no partial file.
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::wstring>{L"in.wav"});
    }
}

TEST(ExportJob, MissingWavShowsTheOpenMessageAndLeavesAnOlderMp3Alone) {
    TempDir dir;
    const std::vector<unsigned char> older(5000, 0x42);
    writeFileBytes(dir.path() / "out.mp3", older);
    // The older MP3 is 5000 bytes of 0x42, so any write to it would show.
    const ExportOutcome outcome = runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"missing.wav"));
    expectSingleError(outcome, EXPORT_OPEN_FAILED_TEXT);
    // The open failure must come before anything is written to the output name.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::wstring>{L"out.mp3"});
    EXPECT_EQ(readFileBytes(dir.path() / "out.mp3"), older);
}

TEST(ExportJob, RefusedWavLeavesAnOlderMp3Alone) {
    TempDir dir;
    const std::vector<unsigned char> older(5000, 0x42);
    writeFileBytes(dir.path() / "out.mp3", older);
    // 100 zero bytes fail the format check.
    writeFileBytes(dir.path() / "in.wav", std::vector<unsigned char>(100, 0));
    expectSingleError(runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav")), EXPORT_INVALID_WAV_TEXT);
    EXPECT_EQ(readFileBytes(dir.path() / "out.mp3"), older);
}

TEST(ExportJob, Mp3InAMissingFolderShowsTheCreateMessage) {
    TempDir dir;
    writeFileBytes(dir.path() / "in.wav", validWavBytes());
    const ExportOutcome outcome =
        runWatchedExport(dir.wideFile(L"no such folder\\out.mp3"), dir.wideFile(L"in.wav"));
    expectSingleError(outcome, EXPORT_CREATE_FAILED_TEXT);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::wstring>{L"in.wav"});
}

TEST(ExportJob, Mp3NameTakenByAFolderShowsTheCreateMessageAndLeavesNoPartialFile) {
    TempDir dir;
    writeFileBytes(dir.path() / "in.wav", validWavBytes());
    // A folder stands where the MP3 would go; the export must neither replace it nor leave a
    // partial file beside it.
    std::filesystem::create_directory(dir.path() / "out.mp3");
    writeFileBytes(dir.path() / "out.mp3" / "keep.txt", {1, 2, 3});
    const ExportOutcome outcome = runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"));
    expectSingleError(outcome, EXPORT_CREATE_FAILED_TEXT);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::wstring>{L"in.wav", L"out.mp3"}));
    EXPECT_EQ(readFileBytes(dir.path() / "out.mp3" / "keep.txt"), (std::vector<unsigned char>{1, 2, 3}));
}

// Returns no encoder, as a library out of memory would.
lame_t failingEncoderCreation() { return nullptr; }

// Returns an encoder that has already been configured, so it refuses to be configured again.
lame_t encoderRefusingConfiguration() {
    lame_t lame = lame_init();
    lame_init_params(lame);
    return lame;
}

// Counts encoder creations across threads, since segments may create encoders in parallel; each
// case resets it.
std::atomic<int> encodersCreated{0};

// Returns lame_init's encoder for the first two calls (the check of the encoder's rate and the
// first segment), none for the third (the second segment of a parallel export).
lame_t encoderFailingForTheSecondSegment() { return ++encodersCreated <= 2 ? lame_init() : nullptr; }

// Returns a WAV of 12 s of stereo at 48000 Hz: long enough to be encoded in segments.
std::vector<unsigned char> longWavBytes() {
    // The file is written in a scratch folder and read back, so this case gets bytes like the
    // other WAV sources.
    TempDir scratch;
    writeWavFile(scratch.path() / "long.wav", 48000, 2, sineSamples(48000 * 12, 2, 48000, 440.0, 1000.0));
    return readFileBytes(scratch.path() / "long.wav");
}

TEST(ExportJob, EncoderThatCannotBeCreatedOrConfiguredEndsTheJobWithAMessage) {
    const struct {
        // Installed in createMp3Encoder, the hook through which the export gets each of its
        // encoders.
        Mp3EncoderFactory factory;
        std::vector<unsigned char> (*wav)();
    } cases[] = {
        {failingEncoderCreation, validWavBytes},
        {encoderRefusingConfiguration, validWavBytes},
        {failingEncoderCreation, longWavBytes},
        // One segment fails while others have run or still run: no file, no segment left.
        {encoderFailingForTheSecondSegment, longWavBytes},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFileBytes(dir.path() / "in.wav", c.wav());
        const Mp3EncoderFactory factory = c.factory;
        encodersCreated = 0;
        createMp3Encoder = factory;
        const ExportOutcome outcome = runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"));
        // Restored before any expectation runs, so a failed check cannot leave later cases and
        // tests with the failing factory.
        createMp3Encoder = lame_init;
        expectSingleError(outcome, EXPORT_ENCODER_FAILED_TEXT);
        // Whichever encoder fails, nothing but the WAV is left: no MP3 and no segment files.
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::wstring>{L"in.wav"});
    }
}

// ---------------------------------------------------------------------------------------------
// What a job tells its window

TEST(ExportProgressFigures, ThousandthsPostingsAndLengths) {
    // Thousandths done. A count above the total clamps to 1000, a zero total counts as done, and
    // 2^62 out of 2^63 gives 500 without overflowing a product.
    const struct { uint64_t done, total; int permille; } fractions[] = {
        {0, 100, 0}, {1, 1000, 1}, {999, 1000, 999}, {50, 100, 500}, {100, 100, 1000},
        {150, 100, 1000},  // a file that grew while it was read
        {0, 0, 1000},      // no data: done as soon as it starts
        {uint64_t{1} << 62, uint64_t{1} << 63, 500},  // no overflow on huge files
    };
    for (const auto& c : fractions) EXPECT_EQ(exportPermille(c.done, c.total), c.permille) << c.done << "/" << c.total;

    // A figure goes out when it differs from the last one posted and at least 250 ms have passed
    // since; posted -1 means nothing was posted yet. 1150 - 900 = 250 ms is due and 1100 - 1000 =
    // 100 ms is not, even at 1000.
    const struct { int permille, posted; uint64_t now, postedAt; bool due; } postings[] = {
        {0, -1, 5, 0, true},         // the first figure always goes out
        {10, 0, 1000, 900, false},   // too soon after the last
        {10, 0, 1150, 900, true},    // a quarter of a second later
        {10, 10, 5000, 0, false},    // nothing moved
        {1000, 990, 1100, 1000, false},
    };
    for (const auto& c : postings) {
        EXPECT_EQ(exportProgressDue(c.permille, c.posted, c.now, c.postedAt), c.due) << c.permille << " at " << c.now;
    }

    // Milliseconds of audio, rounded down: 191999 stereo bytes at 48000 Hz give 999. Zero channels
    // or a zero rate give 0.
    const struct { uint64_t bytes; int32_t channels; uint32_t rate; int64_t ms; } lengths[] = {
        {192000, 2, 48000, 1000}, {88200, 1, 44100, 1000}, {191999, 2, 48000, 999},
        {8ull * 96000 * 2 * 3600, 8, 96000, 3600000}, {100, 0, 48000, 0}, {100, 2, 0, 0},
    };
    for (const auto& c : lengths) EXPECT_EQ(exportAudioMs(c.bytes, c.channels, c.rate), c.ms) << c.bytes;
}

// Returns the export messages waiting for window, in the order they were posted.
std::vector<MSG> takeExportMessages(HWND window) {
    std::vector<MSG> messages;
    MSG message;
    while (PeekMessageW(&message, window, WM_EXPORT_PROGRESS, WM_EXPORT_FINISHED, PM_REMOVE)) messages.push_back(message);
    return messages;
}

TEST(ExportJob, TellsItsWindowHowFarItIsAndHowItEnded) {
    // A message-only window, which receives posted messages without ever being shown.
    HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TempDir dir;
    writeWavFile(dir.path() / "in.wav", 48000, 2, sineSamples(48000 * 20, 2, 48000, 440.0, 1000.0));
    // wParam 7 identifies this job in every message it posts.
    expectCleanSuccess(runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"), 30000, window, 7), dir);
    std::vector<MSG> messages = takeExportMessages(window);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front().message, static_cast<UINT>(WM_EXPORT_PROGRESS));
    // The first figure is 0 thousandths.
    EXPECT_EQ(messages.front().lParam, 0);
    int last = 0;
    // Every message but the last is progress for the same job, never going back and never above
    // done.
    for (size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].message, static_cast<UINT>(WM_EXPORT_PROGRESS));
        EXPECT_EQ(messages[i].wParam, 7u);
        EXPECT_GE(messages[i].lParam, last) << "progress went back";
        EXPECT_LE(messages[i].lParam, EXPORT_PERMILLE_DONE);
        last = static_cast<int>(messages[i].lParam);
    }
    EXPECT_EQ(messages.back().message, static_cast<UINT>(WM_EXPORT_FINISHED));
    EXPECT_EQ(messages.back().wParam, 7u);
    EXPECT_EQ(messages.back().lParam, 20000) << "the MP3's length in milliseconds";

    // A failed job ends with EXPORT_FAILED, and its box is shown as before.
    const ExportOutcome failed = runWatchedExport(dir.wideFile(L"x.mp3"), dir.wideFile(L"missing.wav"), 30000, window, 8);
    expectSingleError(failed, EXPORT_OPEN_FAILED_TEXT);
    messages = takeExportMessages(window);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, static_cast<UINT>(WM_EXPORT_FINISHED));
    EXPECT_EQ(messages[0].wParam, 8u);
    EXPECT_EQ(messages[0].lParam, EXPORT_FAILED);
    DestroyWindow(window);
}

// ---------------------------------------------------------------------------------------------
// Several jobs, a growing file, shutdown

// Returns the job a partial file belongs to: "~voxtrel-PID-TID", from the job's partial file
// "~voxtrel-PID-TID.part" or its segment files "~voxtrel-PID-TID-K.part".
std::wstring partialFileJob(const std::wstring& name) {
    // Drops the 5-character ".part" suffix, which the caller has checked.
    const std::wstring stem = name.substr(0, name.size() - 5);
    // For a partial file the stem has two hyphens, so segment is npos and the whole stem is kept;
    // for a segment file the third hyphen cuts off the segment number.
    const size_t process = stem.find(L'-'), thread = stem.find(L'-', process + 1), segment = stem.find(L'-', thread + 1);
    return stem.substr(0, segment);
}

TEST(ExportJob, TwoExportsStartedOneAfterTheOtherRunSideBySide) {
    TempDir dir;
    const std::vector<int16_t> stereo = sineSamples(48000 * 20, 2, 48000, 440.0, 1000.0);
    const std::vector<int16_t> mono = sineSamples(44100 * 20, 1, 44100, 660.0, 0.0);
    writeWavFile(dir.path() / "a.wav", 48000, 2, stereo);
    writeWavFile(dir.path() / "b.wav", 44100, 1, mono);
    const auto started = std::chrono::steady_clock::now();
    // startExport returns without waiting for the job, which lets the second job start while the
    // first is still running.
    ASSERT_TRUE(startExport(dir.wideFile(L"a.mp3"), dir.wideFile(L"a.wav")));
    ASSERT_TRUE(startExport(dir.wideFile(L"b.mp3"), dir.wideFile(L"b.wav")));
    // Both jobs' partial files exist at once while neither job has finished: the jobs overlap.
    // A job's segments have files of their own, named after its partial file.
    bool sawBothRunning = false;
    while (!sawBothRunning && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        std::set<std::wstring> jobs;
        int finished = 0;
        for (const std::wstring& name : folderEntries(dir.path())) {
            if (name.size() > 5 && name.compare(name.size() - 5, 5, L".part") == 0) jobs.insert(partialFileJob(name));
            if (name == L"a.mp3" || name == L"b.mp3") ++finished;
        }
        // Once either MP3 exists, the overlap can no longer be seen, so the watch ends.
        if (finished > 0) break;
        sawBothRunning = jobs.size() == 2;
        Sleep(1);
    }
    // Both jobs must end before their MP3s are read.
    waitForRunningExports();
    EXPECT_TRUE(sawBothRunning);
    // Long enough to be encoded in segments: the frames decode like one encoder's.
    expectDecodesAlike(readFileBytes(dir.path() / "a.mp3"), referenceMp3(stereo, 2, 48000));
    expectDecodesAlike(readFileBytes(dir.path() / "b.mp3"), referenceMp3(mono, 1, 44100));
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::wstring>{L"a.mp3", L"a.wav", L"b.mp3", L"b.wav"}));
}

TEST(ExportJob, ExportsToOneNameFinishingTogetherLeaveOneWholeMp3AndNoMessage) {
    // Short inputs finish within moments of each other, so their renames over the one name
    // collide; each round must still end silently with one whole MP3.
    TempDir dir;
    // Half a second of stereo, short enough that the four jobs finish close together.
    const std::vector<int16_t> samples = sineSamples(48000 / 2, 2, 48000, 440.0, 1000.0);
    writeWavFile(dir.path() / "in.wav", 48000, 2, samples);
    const std::vector<unsigned char> expected = referenceMp3(samples, 2, 48000);
    constexpr int ROUNDS = 8;
    constexpr int JOBS = 4;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::future<ExportOutcome>> jobs;
        for (int j = 0; j < JOBS; ++j) {
            // dir is captured by reference; every future is waited on before the round ends, so
            // dir outlives the jobs.
            jobs.push_back(std::async(std::launch::async, [&] {
                return runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"));
            }));
        }
        for (std::future<ExportOutcome>& job : jobs) {
            const ExportOutcome outcome = job.get();
            EXPECT_TRUE(outcome.finished) << "round " << round;
            EXPECT_TRUE(outcome.boxes.empty()) << "round " << round << ": a job showed a message";
        }
        // Whichever rename wins, the MP3 must be the whole encoding and no partial file may
        // remain.
        ASSERT_EQ(readFileBytes(dir.path() / "out.mp3"), expected) << "round " << round;
        ASSERT_EQ(folderEntries(dir.path()), (std::vector<std::wstring>{L"in.wav", L"out.mp3"})) << "round " << round;
    }
}

TEST(ExportJob, WaitingForRunningExportsReturnsOnlyWhenTheMp3IsComplete) {
    TempDir dir;
    const std::vector<int16_t> samples = sineSamples(48000 * 30, 2, 48000, 440.0, 1000.0);
    writeWavFile(dir.path() / "in.wav", 48000, 2, samples);
    waitForRunningExports();  // nothing running: returns at once
    ASSERT_TRUE(startExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav")));
    // A fresh export cannot have finished a 30-second file yet, so the next wait has a job to wait
    // for.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.mp3")) << "a 30 s export cannot be done already";
    waitForRunningExports();
    expectDecodesAlike(readFileBytes(dir.path() / "out.mp3"), referenceMp3(samples, 2, 48000));
}

TEST(ExportJob, ExportOfAFileBeingWrittenEncodesWhatItRead) {
    TempDir dir;
    const int32_t rate = 48000;
    // 4800 stereo frames, 19200 bytes per write.
    const std::vector<int16_t> chunk = sineSamples(4800, 2, rate, 440.0, 1000.0);  // 100 ms
    std::ofstream recording(dir.path() / "in.wav", std::ios::binary | std::ios::trunc);
    // Declares 0 bytes of data, so the export can find the audio only from the file's size.
    writeWavHeader(recording, rate, 16, 2, 0, false);  // the placeholder a running recording has
    for (int i = 0; i < 20; ++i) recording.write(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 2);
    recording.flush();
    // 20 chunks, 384000 bytes of audio, are on disk before the export starts.
    const uint64_t sizeAtStart = std::filesystem::file_size(dir.path() / "in.wav");

    std::atomic<bool> stopWriting{false};
    std::thread writer([&] {
        // Up to 400 more chunks are written, one every 2 ms or more, while the export runs;
        // stopWriting ends the writer once the export returns.
        for (int i = 0; i < 400 && !stopWriting; ++i) {
            recording.write(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 2);
            recording.flush();
            Sleep(2);
        }
    });
    const ExportOutcome outcome = runWatchedExport(dir.wideFile(L"out.mp3"), dir.wideFile(L"in.wav"));
    stopWriting = true;
    writer.join();
    recording.close();
    const uint64_t sizeAtEnd = std::filesystem::file_size(dir.path() / "in.wav");

    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.boxes.empty());
    const Mp3Frames frames = walkMp3Frames(readFileBytes(dir.path() / "out.mp3"));
    ASSERT_TRUE(frames.wellFormed);
    const uint64_t encodedFrames = static_cast<uint64_t>(frames.frames) * frames.samplesPerFrame;
    // The export must encode at least what was on disk at its start, (size - 44) / 4 stereo
    // frames, which is 96000 here. It may encode at most everything ever written, plus under 3
    // frames of 1152 samples of encoder padding.
    EXPECT_GE(encodedFrames, (sizeAtStart - 44) / 4);
    EXPECT_LE(encodedFrames, (sizeAtEnd - 44) / 4 + 3 * 1152);
}

}  // namespace

// isSameFile has to see through a different case, the short name, a hard link and a dot segment.
TEST(ExportJob, RefusesAnMp3NameThatIsTheRecordingItselfHoweverSpelt) {
    TempDir dir;
    const std::vector<unsigned char> recording = validWavBytes();
    writeFileBytes(dir.path() / "take.wav", recording);
    const std::wstring wav = dir.wideFile(L"take.wav");
    // A second name for the same file data.
    ASSERT_TRUE(CreateHardLinkW(dir.wideFile(L"link.wav").c_str(), wav.c_str(), nullptr));
    wchar_t shortName[MAX_PATH] = {};
    // Returns the length without the terminator, 0 on failure, or a length of MAX_PATH or more
    // when the buffer is too small; the two asserts exclude both failures.
    const DWORD shortLength = GetShortPathNameW(wav.c_str(), shortName, MAX_PATH);
    ASSERT_GT(shortLength, 0u);
    ASSERT_LT(shortLength, static_cast<DWORD>(MAX_PATH));
    const struct {
        const char* name;
        std::wstring mp3;
    } cases[] = {
        {"the same name", wav},
        {"another case", dir.wideFile(L"TAKE.WAV")},
        {"the short name", shortName},
        {"a hard link", dir.wideFile(L"link.wav")},
        {"a relative spelling", dir.wideFile(L".\\take.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isSameFile(c.mp3, wav));
        // Every spelling is refused with the same message, and the recording stays as it was.
        expectSingleError(runWatchedExport(c.mp3, wav), EXPORT_ONTO_RECORDING_TEXT);
        EXPECT_EQ(readFileBytes(dir.path() / "take.wav"), recording) << "the recording was touched";
    }
    // No MP3 appeared under any spelling.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::wstring>{L"link.wav", L"take.wav"}));
    // Another file, a name not yet taken, and a missing recording are not the recording.
    writeFileBytes(dir.path() / "other.wav", recording);
    // A copy with the same bytes is another file, and a name that does not exist on either side is
    // never the recording.
    EXPECT_FALSE(isSameFile(dir.wideFile(L"other.wav"), wav));
    EXPECT_FALSE(isSameFile(dir.wideFile(L"new.mp3"), wav));
    EXPECT_FALSE(isSameFile(wav, dir.wideFile(L"missing.wav")));
}
