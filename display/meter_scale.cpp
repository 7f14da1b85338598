/*
 * Works out the meter's scale: magnitudes become dB relative to full scale, a PeakHold keeps the
 * highest peak and lets its marker fall after the hold, and levels become pixel offsets through
 * the bar's own width rule. The geometry, the thinning of tick labels and the spoken text are
 * plain arithmetic on these. A caller keeps its PeakHold between paints and passes one clock to
 * takePeak, markerDb and markerOnScale.
 */
#include "display/meter_scale.h"

#include <algorithm>
#include <cmath>

#include "display/meter_width.h"

float magnitudeDb(float magnitude) {
    // Zero, negative and NaN magnitudes all fail this test, and the max also floors tiny values,
    // so 1e-12 (-240 dB) reads -200.
    if (!(magnitude > 0.0f)) return -200.0f;
    return std::max(20.0f * std::log10(magnitude), -200.0f);
}

float markerDb(const PeakHold& hold, uint64_t nowMs) {
    // Example: a -6 dB peak seen at 1000 ms stands until 2500 ms; at 3000 ms it has fallen for 500
    // ms at 20 dB a second, so the marker reads -16 dB.
    if (nowMs <= hold.seenAtMs + PEAK_HOLD_MS) return hold.peakDb;
    const float fallingMs = static_cast<float>(nowMs - hold.seenAtMs - PEAK_HOLD_MS);
    return hold.peakDb - PEAK_FALL_DB_PER_SECOND * fallingMs / 1000.0f;
}

PeakHold takePeak(const PeakHold& hold, float magnitude, uint64_t nowMs) {
    const float peakDb = magnitudeDb(magnitude);
    // Compared with where the marker stands now, not with the held peak, so a lower peak takes
    // over once the marker has fallen below it; an equal peak restarts the hold.
    if (peakDb >= markerDb(hold, nowMs)) return {peakDb, nowMs};
    return hold;
}

bool markerOnScale(const PeakHold& hold, uint64_t nowMs) { return markerDb(hold, nowMs) >= METER_FLOOR_DB; }

int scaleOffset(float levelDb, int width) {
    // The bar's width rule, applied to the level that has this many dB.
    return levelBarWidth(std::pow(10.0f, levelDb / 20.0f), width);
}

std::vector<MeterTick> meterTicks() {
    return {{-60, L"-60"}, {-50, L"-50"}, {-40, L"-40"}, {-30, L"-30"}, {-20, L"-20"},
            {-10, L"-10"}, {-6, L"-6"},   {-3, L"-3"},   {0, L"0 dB"}};
}

namespace {

// The meter's lengths at 96 DPI: the bar's height, a tick's length, the peak marker's width and
// the room of a centred label either side of its tick.
constexpr int BAR_HEIGHT = 18;
constexpr int TICK_LENGTH = 5;
constexpr int PEAK_MARKER_WIDTH = 3;
constexpr int LABEL_HALF_WIDTH = 40;

// Returns a length given at 96 DPI at dpi.
int scaled(int length, int dpi) { return static_cast<int>(std::lround(static_cast<double>(length) * dpi / 96.0)); }

// Returns a level in whole decibels as the meter's text says it.
std::wstring decibelText(float db) {
    // Negated so that a NaN level also reads as below the scale.
    if (!(db >= METER_FLOOR_DB)) return L"below -60 dB";
    const long rounded = std::lround(db);
    return std::to_wstring(rounded == 0 ? 0 : rounded) + L" dB";
}

}  // namespace

int barAreaWidth(int itemWidth, int dpi) {
    // Clamped so that a meter narrower than the clip box and its gap (118 px at 96 DPI) gets an
    // empty scale rather than a negative width.
    return std::max(itemWidth - scaled(CLIP_BOX_WIDTH, dpi) - scaled(CLIP_BOX_GAP, dpi), 0);
}

MeterGeometry meterGeometry(int left, int top, int right, int bottom, int dpi) {
    MeterGeometry g{};
    g.barLeft = left;
    g.barTop = top;
    g.barRight = left + barAreaWidth(right - left, dpi);
    g.barBottom = std::min(top + scaled(BAR_HEIGHT, dpi), bottom);
    g.clipLeft = std::max(right - scaled(CLIP_BOX_WIDTH, dpi), left);
    g.clipTop = top;
    g.clipRight = right;
    g.clipBottom = bottom;
    g.tickLength = scaled(TICK_LENGTH, dpi);
    g.peakMarkerWidth = scaled(PEAK_MARKER_WIDTH, dpi);
    g.labelHalfWidth = scaled(LABEL_HALF_WIDTH, dpi);
    return g;
}

std::vector<bool> tickLabelsShown(const std::vector<int>& offsets, const std::vector<int>& widths, int barWidth,
                                  int gap) {
    const size_t n = std::min(offsets.size(), widths.size());
    std::vector<bool> shown(n, false);
    if (n == 0) return shown;
    shown[0] = true;
    if (n == 1) return shown;
    shown[n - 1] = true;
    // The first label is left-aligned at offset 0 and the last is right-aligned at barWidth, so
    // these are the inner edges the middle labels must keep clear of.
    int previousRight = widths[0];
    const int lastLeft = barWidth - widths[n - 1];
    for (size_t i = 1; i + 1 < n; ++i) {
        const int left = offsets[i] - widths[i] / 2;
        const int right = left + widths[i];
        // Example: with gap 4, a label 20 wide on a tick at 100 spans 90 to 110; it is shown only
        // if the last shown label ends by 86 and the last label starts at 114 or later.
        if (left >= previousRight + gap && right + gap <= lastLeft) {
            shown[i] = true;
            previousRight = right;
        }
    }
    return shown;
}

std::wstring meterAccessibleText(float levelDb, float peakDb, uint64_t clippedSamples) {
    std::wstring text = L"Input level " + decibelText(levelDb) + L", peak " + decibelText(peakDb) + L", ";
    if (clippedSamples == 0) return text + L"no clipping";
    return text + L"clipped " + std::to_wstring(clippedSamples) + (clippedSamples == 1 ? L" sample" : L" samples");
}
