// The WAV headers: the 44-byte RIFF/WAVE header of the first recordings, which the export still
// reads, and the 80-byte header every recording is now written with, in its plain and RF64 forms.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#pragma pack(push, 1)
struct WavHeader {
    char riffId[4] = {'R', 'I', 'F', 'F'};
    uint32_t riffSize;
    char waveId[4] = {'W', 'A', 'V', 'E'};
    char fmtId[4] = {'f', 'm', 't', ' '};
    uint32_t fmtSize = 16;
    uint16_t audioFormat;
    uint16_t numChannels;
    uint32_t sampleRate;
    uint32_t byteRate;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    char dataId[4] = {'d', 'a', 't', 'a'};
    uint32_t dataSize;
};
#pragma pack(pop)

static_assert(sizeof(WavHeader) == 44, "WavHeader must be exactly 44 packed bytes");

constexpr uint32_t WAV_HEADER_BYTES = sizeof(WavHeader);
// The largest data length whose riffSize (dataSize + 36) still fits in 32 bits.
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

// Fills a header for the given format and data length (the field arithmetic of writeWavHeader).
WavHeader makeWavHeader(int32_t sampleRate, int32_t bitsPerSample, int32_t channels,
                        uint32_t dataLength, bool isFloat);

// Returns the header's 44 bytes in file order (little-endian on every supported target).
std::array<unsigned char, 44> wavHeaderBytes(const WavHeader& header);

// Writes one header at the stream's put position in a single write; the stream is not checked.
void writeWavHeader(std::ostream& out, int32_t sampleRate, int32_t bitsPerSample, int32_t channels,
                    uint32_t dataLength, bool isFloat);

// ---- The header every recording is written with ------------------------------------------------
// "RIFF"/"WAVE", a JUNK chunk holding room for a ds64 chunk, "fmt " and "data": 80 bytes, so that a
// recording whose length nobody knows in advance can become RF64 in place once its sizes pass 32
// bits, without moving a byte of its audio.
constexpr uint32_t RECORDING_HEADER_BYTES = 80;
constexpr uint32_t DS64_BODY_BYTES = 28;
// Where the 32-bit data size stands in the recording header.
constexpr uint32_t RECORDING_DATA_SIZE_OFFSET = 76;
// The value of a 32-bit size that says "see the ds64 chunk".
constexpr uint32_t RF64_SIZE_IN_DS64 = 0xFFFFFFFFu;

using RecordingHeaderBytes = std::array<unsigned char, RECORDING_HEADER_BYTES>;

// Returns whether a file of dataBytes of audio followed by tailBytes of further chunks needs the
// RF64 form: its RIFF size (everything after the first 8 bytes) no longer fits in 32 bits.
bool recordingNeedsRf64(uint64_t dataBytes, uint64_t tailBytes);

// Returns the 80 header bytes of a recording of 16-bit PCM: the plain RIFF form while the sizes
// fit in 32 bits, else the RF64 form with the sizes in its ds64 chunk.
RecordingHeaderBytes recordingHeaderBytes(int32_t sampleRate, int32_t channels, uint64_t dataBytes,
                                          uint64_t tailBytes);

// Returns the 28-byte ds64 body for those sizes: RIFF size, data size, frame count, no table.
std::array<unsigned char, DS64_BODY_BYTES> ds64Body(int32_t channels, uint64_t dataBytes, uint64_t tailBytes);
