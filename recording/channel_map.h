// Fitting a stream's channels to the recording's file, whose format never changes once it has
// begun: a microphone that comes back, or a new default, may have another channel count.
#pragma once

#include <cstdint>
#include <vector>

// Returns frames of interleaved samples with fileChannels channels made from the stream's: a mono
// stream fills every channel; otherwise file channel c is stream channel c, and channels the
// stream lacks are silent. Equal counts give the samples unchanged.
std::vector<float> mapChannels(const float* samples, uint32_t frames, int32_t streamChannels, int32_t fileChannels);
