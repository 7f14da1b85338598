#include "export/wav_input.h"

#include <cstring>

bool hasWavIdentifiers(const WavHeader& header) {
    return std::memcmp(header.riffId, "RIFF", 4) == 0 && std::memcmp(header.waveId, "WAVE", 4) == 0;
}

bool isEncodableWavHeader(const WavHeader& header, size_t bytesRead) {
    // NOTE: a short read leaves the preset identifiers in the record, so an empty file would
    // pass the identifier test with an undefined format; the byte count rules it out first.
    if (bytesRead < sizeof(WavHeader)) return false;
    if (!hasWavIdentifiers(header)) return false;
    // Anything but 16-bit integer samples (float, 24-bit, 8-bit) would be encoded as noise.
    if (header.audioFormat != 1 || header.bitsPerSample != 16) return false;
    if (header.numChannels == 0 || header.numChannels > EXPORT_MAX_CHANNELS) return false;
    return header.sampleRate != 0 && header.sampleRate <= EXPORT_MAX_SAMPLE_RATE;
}

namespace {

uint32_t le32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

uint64_t le64(const unsigned char* b) { return le32(b) | static_cast<uint64_t>(le32(b + 4)) << 32; }

bool isTag(const unsigned char* b, const char* tag) { return std::memcmp(b, tag, 4) == 0; }

// Reads exactly count bytes at offset; false when the file holds fewer.
bool readExactly(const WavReadAt& read, uint64_t offset, unsigned char* out, size_t count) {
    return read(offset, out, count) == count;
}

// Fills the format's fields from the 16 bytes of a "fmt " chunk's body.
void readFormat(const unsigned char* body, WavHeader& format) {
    std::memcpy(&format.audioFormat, body, 16);
}

// Returns the offset after the chunk whose header is at `at`, or 0 when it is not a chunk that
// fits the file: a tag of four printable characters and a size that ends within the file (its
// pad byte may be missing at the very end).
uint64_t chunkEnd(const unsigned char* header, uint64_t at, uint64_t fileBytes) {
    for (int i = 0; i < 4; ++i)
        if (header[i] < 0x20 || header[i] > 0x7E) return 0;
    const uint64_t size = le32(header + 4);
    const uint64_t end = at + 8 + size;
    if (end > fileBytes) return 0;
    return end + (size & 1) > fileBytes ? fileBytes : end + (size & 1);
}

// Returns true when the bytes from `at` to the end of the file are whole chunks.
bool chunksToTheEnd(const WavReadAt& read, uint64_t at, uint64_t fileBytes) {
    for (int i = 0; at < fileBytes && i < WAV_MAX_CHUNKS; ++i) {
        unsigned char header[8];
        if (!readExactly(read, at, header, 8)) return false;
        at = chunkEnd(header, at, fileBytes);
        if (at == 0) return false;
    }
    return at >= fileBytes;
}

// Settles how long the audio found at layout.dataOffset is: its declared size when whole chunks
// (or nothing) follow it, else everything to the end of the file.
void settleDataLength(const WavReadAt& read, uint64_t declaredBytes, uint64_t fileBytes, WavLayout& layout) {
    const uint64_t end = layout.dataOffset + declaredBytes + (declaredBytes & 1);
    layout.found = true;
    layout.toEndOfFile = end < fileBytes && !chunksToTheEnd(read, end, fileBytes);
    layout.dataBytes = layout.toEndOfFile ? fileBytes - layout.dataOffset : declaredBytes;
}

// Reads the first recordings' layout: 44 bytes, "fmt " at 12 and "data" at 36; false otherwise.
// Their size fields were never trusted (a killed recording kept 0, a long one wrapped past 4 GiB),
// so a size that does not fit the file means the audio runs to its end.
bool readSeedLayout(const WavReadAt& read, uint64_t fileBytes, WavLayout& layout) {
    unsigned char b[44];
    if (!readExactly(read, 0, b, 44) || !isTag(b, "RIFF") || !isTag(b + 8, "WAVE") || !isTag(b + 12, "fmt ") ||
        !isTag(b + 36, "data"))
        return false;
    readFormat(b + 20, layout.format);
    layout.dataOffset = 44;
    const uint64_t declared = le32(b + 40);
    if (declared <= fileBytes - 44) {
        settleDataLength(read, declared, fileBytes, layout);
    } else {
        layout.found = true;
        layout.dataBytes = fileBytes - 44;
        layout.toEndOfFile = true;
    }
    return true;
}

}  // namespace

WavLayout readWavLayout(const WavReadAt& read, uint64_t fileBytes) {
    WavLayout layout;
    if (readSeedLayout(read, fileBytes, layout)) return layout;
    unsigned char riff[12];
    if (!readExactly(read, 0, riff, 12) || !isTag(riff + 8, "WAVE")) return layout;
    const bool rf64 = isTag(riff, "RF64");
    if (!rf64 && !isTag(riff, "RIFF")) return layout;

    bool formatFound = false, ds64Found = false;
    uint64_t ds64DataBytes = 0;
    uint64_t at = 12;
    for (int i = 0; i < WAV_MAX_CHUNKS; ++i) {
        unsigned char header[8];
        if (!readExactly(read, at, header, 8)) return layout;
        const uint32_t size = le32(header + 4);
        if (isTag(header, "data")) {
            if (!formatFound || (rf64 && !ds64Found)) return layout;
            const uint64_t dataBytes = rf64 && size == 0xFFFFFFFFu ? ds64DataBytes : size;
            const uint64_t dataOffset = at + 8;
            if (dataBytes > fileBytes - dataOffset) return layout;  // sizes that do not fit the file
            layout.dataOffset = dataOffset;
            settleDataLength(read, dataBytes, fileBytes, layout);
            return layout;
        }
        if (isTag(header, "ds64") && rf64 && at == 12) {
            unsigned char body[28];
            if (size < 28 || !readExactly(read, at + 8, body, 28)) return layout;
            ds64DataBytes = le64(body + 8);
            ds64Found = true;
        } else if (isTag(header, "fmt ")) {
            unsigned char body[16];
            if (size < 16 || !readExactly(read, at + 8, body, 16)) return layout;
            readFormat(body, layout.format);
            formatFound = true;
        }
        at = chunkEnd(header, at, fileBytes);
        if (at == 0) return layout;
    }
    return layout;
}

size_t mp3BufferBytes(uint32_t inputRate, uint32_t outputRate) {
    const uint64_t upsampling = inputRate == 0 || outputRate <= inputRate ? 1 : (outputRate + inputRate - 1) / inputRate;
    const uint64_t bunchSamples = upsampling > EXPORT_FLUSH_BUNCH_SAMPLES ? upsampling : EXPORT_FLUSH_BUNCH_SAMPLES;
    const uint64_t samples = EXPORT_BLOCK_BYTES / 2 + EXPORT_FLUSH_BUNCHES * bunchSamples;
    return static_cast<size_t>(samples * 5 / 4 + 7200);
}

int32_t framesPerEncoderCall(int32_t blockFrames, uint32_t inputRate, uint32_t outputRate) {
    if (blockFrames <= 0 || inputRate == 0 || outputRate <= inputRate) return blockFrames;
    const int64_t frames = static_cast<int64_t>(blockFrames) * inputRate / outputRate;
    return frames < 1 ? 1 : static_cast<int32_t>(frames);
}

int32_t mp3Channels(int32_t fileChannels) { return fileChannels >= 2 ? 2 : 1; }

size_t exportBlockBytes(int32_t fileChannels) {
    const size_t frameBytes = 2 * static_cast<size_t>(fileChannels > 0 ? fileChannels : 1);
    return EXPORT_BLOCK_BYTES - EXPORT_BLOCK_BYTES % frameBytes;
}

int32_t framesInBlock(size_t bytesRead, int32_t fileChannels) {
    return static_cast<int32_t>(bytesRead / 2 / static_cast<size_t>(fileChannels > 0 ? fileChannels : 1));
}

void splitFirstTwoChannels(int16_t* samples, int32_t frames, int32_t fileChannels) {
    // Ascending order keeps the in-place compaction safe: value i is overwritten only after
    // values n*i and n*i + 1 have been read, and the right channel's values from
    // EXPORT_RIGHT_CHANNEL_OFFSET on lie beyond every block.
    const size_t stride = static_cast<size_t>(fileChannels);
    for (int32_t i = 0; i < frames; ++i) {
        const size_t first = stride * static_cast<size_t>(i);
        samples[EXPORT_RIGHT_CHANNEL_OFFSET + i] = samples[first + 1];
        samples[i] = samples[first];
    }
}
