/*
 * Builds a new interleaved buffer with the file's channel count, copying a mono stream into every
 * channel and leaving missing channels zero.
 */
#include "recording/channel_map.h"

std::vector<float> mapChannels(const float* samples, uint32_t frames, int32_t streamChannels, int32_t fileChannels) {
    if (streamChannels <= 0 || fileChannels <= 0) return {};
    std::vector<float> mapped(static_cast<size_t>(frames) * static_cast<uint32_t>(fileChannels), 0.0f);
    for (uint32_t f = 0; f < frames; ++f) {
        const float* in = samples + static_cast<size_t>(f) * static_cast<uint32_t>(streamChannels);
        float* out = mapped.data() + static_cast<size_t>(f) * static_cast<uint32_t>(fileChannels);
        for (int32_t c = 0; c < fileChannels; ++c) {
            // With stereo into four file channels, channels 2 and 3 keep the zero fill.
            if (streamChannels == 1) out[c] = in[0];
            else if (c < streamChannels) out[c] = in[c];
        }
    }
    return mapped;
}
