// The level meter's scale beyond the bar: the peak marker's hold and fall, the tick marks and
// where the clip indicator sits. Pure arithmetic, evaluated when the meter paints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The peak marker holds the highest peak this long, then falls at this rate (as IEC-style peak
// meters fall, about 20 dB a second) until a higher peak takes over or it leaves the scale.
constexpr uint64_t PEAK_HOLD_MS = 1500;
constexpr float PEAK_FALL_DB_PER_SECOND = 20.0f;
// Where the meter's scale ends; the marker is not drawn below it.
constexpr float METER_FLOOR_DB = -60.0f;

// The marker's state: the peak held, in dB relative to full scale, and when it was seen.
struct PeakHold {
    float peakDb = -200.0f;
    uint64_t seenAtMs = 0;
};

// Returns a sample magnitude in dB relative to full scale; -200 for silence (or a NaN).
float magnitudeDb(float magnitude);

// Returns where the marker of hold stands at nowMs: the peak for PEAK_HOLD_MS, then falling.
float markerDb(const PeakHold& hold, uint64_t nowMs);

// Returns the hold after a peak magnitude is seen at nowMs: a peak at or above where the marker
// stands takes over; a lower one leaves the marker falling.
PeakHold takePeak(const PeakHold& hold, float magnitude, uint64_t nowMs);

// Returns whether the marker is still on the scale at nowMs, so the meter must keep repainting.
bool markerOnScale(const PeakHold& hold, uint64_t nowMs);

// Returns the pixel offset of a level in dB on a bar width pixels wide: the bar's own rule.
int scaleOffset(float levelDb, int width);

// One tick of the scale: its level and its label.
struct MeterTick {
    int db;
    const wchar_t* label;
};

// Returns the ticks: every 10 dB from -60 to 0, and -6 and -3, left to right.
std::vector<MeterTick> meterTicks();

// The clip indicator's width at the meter's right end, and the gap before it; the bar and its
// scale take the rest.
constexpr int CLIP_BOX_WIDTH = 110;
constexpr int CLIP_BOX_GAP = 8;

// Returns the width of the bar's scale in a meter itemWidth wide, at dpi.
int barAreaWidth(int itemWidth, int dpi = 96);

// Where the meter's parts go in its client area at dpi: the bar along the top of the scale's
// width, the ticks under it and their labels under them, the clip indicator at the right end.
// Every length is given at 96 DPI and scaled, so the meter keeps its proportions in inches.
struct MeterGeometry {
    int barLeft, barTop, barRight, barBottom;
    int clipLeft, clipTop, clipRight, clipBottom;
    int tickLength;
    int peakMarkerWidth;
    int labelHalfWidth;  // the room a centred label may take either side of its tick
};

// Returns the meter's geometry for a client area from (left, top) to (right, bottom) at dpi.
MeterGeometry meterGeometry(int left, int top, int right, int bottom, int dpi);

// Returns which ticks get their label drawn, left to right, for labels of the given widths whose
// ticks stand at the given offsets on a scale barWidth wide: the first (left-aligned at the
// scale's start) and the last (right-aligned at its end) always; every other one, centred on its
// tick, only where it keeps at least gap pixels from the labels drawn beside it, so that no two
// labels run into each other at a large font or a narrow window.
std::vector<bool> tickLabelsShown(const std::vector<int>& offsets, const std::vector<int>& widths, int barWidth,
                                  int gap);

// Returns what the meter tells assistive technology: "Input level -12 dB, peak -6 dB, no
// clipping", with "below -60 dB" for a level or peak under the scale and "clipped N samples"
// once any sample reached full scale; levels in whole decibels.
std::wstring meterAccessibleText(float levelDb, float peakDb, uint64_t clippedSamples);
