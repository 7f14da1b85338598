#include "recording/resampler.h"

#include <soxr.h>

bool startResampler(Resampler& resampler, double inputRate, double outputRate, int32_t channels) {
    resampler = Resampler{};
    if (inputRate <= 0 || outputRate <= 0 || channels <= 0) return false;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.converter = soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io, &quality,
                                      nullptr);
    if (error || !resampler.converter) {
        resampler = Resampler{};
        return false;
    }
    resampler.channels = channels;
    return true;
}

namespace {

// Runs the converter on frames of input, or flushes it when samples is null, and appends
// everything it gives back.
void drain(Resampler& resampler, const float* samples, size_t frames, std::vector<float>& output) {
    const size_t channels = static_cast<size_t>(resampler.channels);
    float block[4096];
    const size_t blockFrames = sizeof block / sizeof block[0] / channels;
    // NOTE: a null input tells the library that the input has ended; more output for input it
    // already took is asked for with an empty, non-null one.
    static const float none[1] = {0.0f};
    for (;;) {
        size_t used = 0, made = 0;
        if (soxr_process(resampler.converter, samples ? samples : nullptr, samples ? frames : 0, &used, block,
                         blockFrames, &made))
            return;
        output.insert(output.end(), block, block + made * channels);
        if (samples) {
            samples = frames > used ? samples + used * channels : none;
            frames -= used;
        }
        if ((made < blockFrames && frames == 0) || (used == 0 && made == 0)) return;
    }
}

}  // namespace

void resample(Resampler& resampler, const float* samples, uint32_t frames, std::vector<float>& output) {
    if (!resampler.converter || frames == 0) return;
    drain(resampler, samples, frames, output);
}

void finishResampler(Resampler& resampler, std::vector<float>& output) {
    if (!resampler.converter) return;
    drain(resampler, nullptr, 0, output);
    soxr_delete(resampler.converter);
    resampler = Resampler{};
}
