// The recording's rate converter: a stream at another rate than the file's is converted by the
// SoX resampler library (libsoxr) at its high quality (20-bit precision, a passband to 91 % of
// the lower Nyquist frequency, linear phase), well past what 16-bit samples can show.
#pragma once

#include <cstdint>
#include <vector>

struct soxr;

struct Resampler {
    soxr* converter = nullptr;
    int32_t channels = 0;
};

// Starts converting interleaved float frames of channels from inputRate to outputRate; false when
// the library refuses (then nothing needs stopping).
bool startResampler(Resampler& resampler, double inputRate, double outputRate, int32_t channels);

// Converts one packet; appends the output frames it has ready (its filter holds back a few
// milliseconds until more input or the flush).
void resample(Resampler& resampler, const float* samples, uint32_t frames, std::vector<float>& output);

// Appends what the filter still holds, as the stream ends, and frees the converter. Safe on a
// resampler that never started.
void finishResampler(Resampler& resampler, std::vector<float>& output);
