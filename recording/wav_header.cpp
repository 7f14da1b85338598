#include "recording/wav_header.h"

#include <cstring>

WavHeader makeWavHeader(int32_t sampleRate, int32_t bitsPerSample, int32_t channels,
                        uint32_t dataLength, bool isFloat) {
    WavHeader header;
    header.audioFormat = isFloat ? 3 : 1;
    header.numChannels = static_cast<uint16_t>(channels);
    header.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
    header.sampleRate = static_cast<uint32_t>(sampleRate);
    // Signed 32-bit arithmetic, as the format has always been computed: rate x channels x bits / 8.
    // The product is formed in 64 bits and narrowed so that no signed overflow is undefined.
    const int32_t product = static_cast<int32_t>(static_cast<int64_t>(sampleRate) * channels * bitsPerSample);
    header.byteRate = static_cast<uint32_t>(product / 8);
    header.blockAlign = static_cast<uint16_t>(static_cast<int32_t>(channels * bitsPerSample) / 8);
    header.dataSize = dataLength;
    header.riffSize = dataLength + 36u;
    return header;
}

std::array<unsigned char, 44> wavHeaderBytes(const WavHeader& header) {
    std::array<unsigned char, 44> bytes{};
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

void writeWavHeader(std::ostream& out, int32_t sampleRate, int32_t bitsPerSample, int32_t channels,
                    uint32_t dataLength, bool isFloat) {
    const WavHeader header = makeWavHeader(sampleRate, bitsPerSample, channels, dataLength, isFloat);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
}

namespace {

// Everything after a recording file's first 8 bytes but its data and tail: "WAVE", the JUNK or
// ds64 chunk, "fmt " and the data chunk's own 8 bytes.
constexpr uint64_t RECORDING_RIFF_OVERHEAD = RECORDING_HEADER_BYTES - 8;

void putLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void putLe64(unsigned char* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void putTag(unsigned char* at, const char* tag) { std::memcpy(at, tag, 4); }

}  // namespace

bool recordingNeedsRf64(uint64_t dataBytes, uint64_t tailBytes) {
    // The largest value is RF64's own "see ds64", so a plain file stops one below it.
    const uint64_t limit = RF64_SIZE_IN_DS64 - 1;
    return dataBytes > limit || tailBytes > limit || RECORDING_RIFF_OVERHEAD + dataBytes + tailBytes > limit;
}

std::array<unsigned char, DS64_BODY_BYTES> ds64Body(int32_t channels, uint64_t dataBytes, uint64_t tailBytes) {
    std::array<unsigned char, DS64_BODY_BYTES> body{};
    const uint64_t frameBytes = 2 * static_cast<uint64_t>(channels > 0 ? channels : 1);
    putLe64(&body[0], RECORDING_RIFF_OVERHEAD + dataBytes + tailBytes);
    putLe64(&body[8], dataBytes);
    putLe64(&body[16], dataBytes / frameBytes);
    putLe32(&body[24], 0);  // no other chunk is past 4 GiB
    return body;
}

RecordingHeaderBytes recordingHeaderBytes(int32_t sampleRate, int32_t channels, uint64_t dataBytes,
                                          uint64_t tailBytes) {
    const bool rf64 = recordingNeedsRf64(dataBytes, tailBytes);
    // The format chunk is the seed header's, field for field.
    const auto plain = wavHeaderBytes(makeWavHeader(sampleRate, 16, channels, 0, false));
    RecordingHeaderBytes b{};
    putTag(&b[0], rf64 ? "RF64" : "RIFF");
    putLe32(&b[4], rf64 ? RF64_SIZE_IN_DS64 : static_cast<uint32_t>(RECORDING_RIFF_OVERHEAD + dataBytes + tailBytes));
    putTag(&b[8], "WAVE");
    putTag(&b[12], rf64 ? "ds64" : "JUNK");
    putLe32(&b[16], DS64_BODY_BYTES);
    // The plain form keeps the ds64 values in its JUNK body too: readers skip it, and the switch
    // then changes only the tags and the 32-bit sizes.
    const auto body = ds64Body(channels, dataBytes, tailBytes);
    std::memcpy(&b[20], body.data(), body.size());
    std::memcpy(&b[48], &plain[12], 24);  // "fmt ", 16 and its 16 bytes
    putTag(&b[72], "data");
    putLe32(&b[76], rf64 ? RF64_SIZE_IN_DS64 : static_cast<uint32_t>(dataBytes));
    return b;
}
