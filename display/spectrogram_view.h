// The spectrogram on its GL surface: a texture that keeps the picture's pixel columns as a ring,
// receiving only the columns that new audio adds, drawn as two quads, with the gridlines' dashes
// over it. The render thread's alone; it works in the context that is current.
#pragma once

#include <cstdint>
#include <deque>

#include "display/spectrogram.h"

// Brings the texture up to the history for a surface of width x height at sampleRate: the new
// pixel columns only, or the whole picture after a change of size, rate or history (rebuild),
// then draws it into the current context's back buffer.
void drawSpectrogramView(const std::deque<SpectrogramColumn>& history, int32_t sampleRate, int width, int height,
                         bool rebuild);

// Forgets the texture, as the context it lives in goes away.
void forgetSpectrogramView();
