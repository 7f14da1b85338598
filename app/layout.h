// The main window's layout: from the client area's size, the window's DPI and the measures of
// its texts to every control's rectangle. Pure arithmetic, so that every size and DPI can be
// checked with numbers; the window procedure applies it at creation, on a resize and on a change
// of DPI.
#pragma once

#include <windows.h>

#include <vector>

#include "app/controls.h"

// The DPI at which the table's sizes are given.
constexpr int BASE_DPI = 96;

// What a font needs of the controls: the width of each control's text and the height of a line,
// in pixels of the font at the window's DPI.
struct TextMeasures {
    std::vector<int> textWidths;  // per control, in table order; 0 for one without text
    int lineHeight = 0;
};

// Returns a length of the table (given at 96 DPI) at dpi, rounded to the nearest pixel.
int scaledLength(int length, int dpi);

// Returns the rectangles (left, top, right, bottom) of the controls for a client area of
// clientWidth x clientHeight at dpi: the buttons along the top, each as wide as its text needs,
// the microphone list taking the rest of the top row; the lines of text, the meter and the
// waveform as wide as the window; the spectrogram taking the height left over, its time scale
// under it. Below the minimum size (minimumClientSize) the controls keep the minimum's places,
// so nothing overlaps; the window is then cut off, not crushed.
std::vector<RECT> layoutControls(const ControlSpec* controls, int count, int clientWidth, int clientHeight, int dpi,
                                 const TextMeasures& measures);

// Returns the smallest client area in which every control of the layout fits at dpi: the whole
// top row with the list at its narrowest, and a spectrogram of a readable height.
SIZE minimumClientSize(const ControlSpec* controls, int count, int dpi, const TextMeasures& measures);
