#include "app/layout.h"

#include <algorithm>

namespace {

// The margin around everything, and the gaps between rows, at 96 DPI.
constexpr int MARGIN = 20;
constexpr int GAP_UNDER_TOP_ROW = 10;
constexpr int GAP_BETWEEN_LINES = 4;
constexpr int GAP_ABOVE_METER = 8;
constexpr int GAP_AROUND_WAVEFORM = 10;
constexpr int GAP_ABOVE_TIME_SCALE = 2;
// Room a push button needs around its text: the theme's border and the focus rectangle.
constexpr int BUTTON_TEXT_MARGIN = 24;
// Room a label needs beside its text, so that a font a pixel wider than measured still fits.
constexpr int LABEL_TEXT_MARGIN = 8;
// A button is at least this much taller than a line of text.
constexpr int BUTTON_TEXT_PADDING = 10;
// The narrowest the microphone list gets; its dropped list may be wider.
constexpr int LIST_MIN_WIDTH = 150;
// The spectrogram is never lower than this: its three frequency labels stay apart.
constexpr int SPECTROGRAM_MIN_HEIGHT = 100;
// The meter's bar; the meter holds it, its ticks and their labels, and the clip indicator's two lines.
constexpr int METER_BAR_AND_TICKS = 23;
constexpr int METER_CLIP_PADDING = 4;

// Returns whether the control sits in the top row (the buttons, the microphone label and list).
bool inTopRow(const ControlSpec& c) { return c.y < MARGIN + 30; }

// The places of the rows below the top row, worked out once per layout.
struct Rows {
    int topRowHeight;
    int lineHeight;
    int statusTop, recordingTop, exportTop;
    int meterTop, meterHeight;
    int waveformTop, waveformHeight;
    int spectrogramTop;
    int timeHeight;
};

// Returns the rows' places at dpi for the font's line height.
Rows rowsFor(int dpi, int lineHeight) {
    Rows r{};
    r.topRowHeight = std::max(scaledLength(30, dpi), lineHeight + scaledLength(BUTTON_TEXT_PADDING, dpi));
    r.lineHeight = std::max(scaledLength(20, dpi), lineHeight);
    r.statusTop = scaledLength(MARGIN, dpi) + r.topRowHeight + scaledLength(GAP_UNDER_TOP_ROW, dpi);
    r.recordingTop = r.statusTop + r.lineHeight + scaledLength(GAP_BETWEEN_LINES, dpi);
    r.exportTop = r.recordingTop + r.lineHeight + scaledLength(GAP_BETWEEN_LINES, dpi);
    r.meterTop = r.exportTop + r.lineHeight + scaledLength(GAP_ABOVE_METER, dpi);
    r.meterHeight = std::max({scaledLength(40, dpi), scaledLength(METER_BAR_AND_TICKS, dpi) + lineHeight,
                              2 * lineHeight + scaledLength(METER_CLIP_PADDING, dpi)});
    r.waveformTop = r.meterTop + r.meterHeight + scaledLength(GAP_AROUND_WAVEFORM, dpi);
    r.waveformHeight = scaledLength(80, dpi);
    r.spectrogramTop = r.waveformTop + r.waveformHeight + scaledLength(GAP_AROUND_WAVEFORM, dpi);
    r.timeHeight = std::max(scaledLength(18, dpi), lineHeight);
    return r;
}

// Returns the measured width of control i's text, 0 when none was measured.
int textWidth(const TextMeasures& measures, int i) {
    return i < static_cast<int>(measures.textWidths.size()) ? measures.textWidths[i] : 0;
}

// Places the top row from the left: each control after the one before it with the table's gap,
// each button as wide as its text needs, the list reaching to listRight (at least its narrowest).
// Returns the right edge of the row.
int placeTopRow(const ControlSpec* controls, int count, int dpi, const TextMeasures& measures, const Rows& rows,
                int listRight, std::vector<RECT>& rects) {
    const int top = scaledLength(MARGIN, dpi);
    int right = 0;
    const ControlSpec* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        const ControlSpec& c = controls[i];
        if (!inTopRow(c)) continue;
        const int left = previous ? right + scaledLength(c.x - (previous->x + previous->width), dpi)
                                  : scaledLength(c.x, dpi);
        RECT& r = rects[i];
        r.left = left;
        if (c.id == ID_MICROPHONE_LIST) {
            r.right = std::max(listRight, left + scaledLength(LIST_MIN_WIDTH, dpi));
            r.top = top + scaledLength(c.y - MARGIN, dpi);
            r.bottom = r.top + scaledLength(c.height, dpi);
        } else if (c.id == ID_MICROPHONE_LABEL) {
            r.right = left + std::max(scaledLength(c.width, dpi), textWidth(measures, i) + scaledLength(LABEL_TEXT_MARGIN, dpi));
            // Level with the list's text, which sits lower than the buttons' tops.
            r.top = top + scaledLength(c.y - MARGIN, dpi);
            r.bottom = r.top + rows.lineHeight;
        } else {
            r.right = left + std::max(scaledLength(c.width, dpi), textWidth(measures, i) + scaledLength(BUTTON_TEXT_MARGIN, dpi));
            r.top = top;
            r.bottom = top + rows.topRowHeight;
        }
        right = r.right;
        previous = &c;
    }
    return right;
}

}  // namespace

int scaledLength(int length, int dpi) { return MulDiv(length, dpi > 0 ? dpi : BASE_DPI, BASE_DPI); }

std::vector<RECT> layoutControls(const ControlSpec* controls, int count, int clientWidth, int clientHeight, int dpi,
                                 const TextMeasures& measures) {
    const SIZE minimum = minimumClientSize(controls, count, dpi, measures);
    const int width = std::max(clientWidth, static_cast<int>(minimum.cx));
    const int height = std::max(clientHeight, static_cast<int>(minimum.cy));
    const Rows rows = rowsFor(dpi, measures.lineHeight);
    const int left = scaledLength(MARGIN, dpi);
    const int right = width - scaledLength(MARGIN, dpi);
    std::vector<RECT> rects(static_cast<size_t>(std::max(count, 0)));
    placeTopRow(controls, count, dpi, measures, rows, right, rects);
    const int timeTop = height - scaledLength(MARGIN, dpi) - rows.timeHeight;
    const int spectrogramBottom = timeTop - scaledLength(GAP_ABOVE_TIME_SCALE, dpi);
    // Where the spectrogram's labels end and its surface begins.
    const int labelsRight = scaledLength(80, dpi);
    for (int i = 0; i < count; ++i) {
        const ControlSpec& c = controls[i];
        RECT& r = rects[i];
        switch (c.id) {
            case ID_STATUS: r = {left, rows.statusTop, right, rows.statusTop + rows.lineHeight}; break;
            case ID_RECORDING_INFO: r = {left, rows.recordingTop, right, rows.recordingTop + rows.lineHeight}; break;
            case ID_EXPORT_PROGRESS:
                r = {left, rows.exportTop, left + scaledLength(c.width, dpi), rows.exportTop + rows.lineHeight};
                break;
            case ID_EXPORT_STATUS:
                r = {scaledLength(c.x, dpi), rows.exportTop, right, rows.exportTop + rows.lineHeight};
                break;
            case ID_LEVEL_METER: r = {left, rows.meterTop, right, rows.meterTop + rows.meterHeight}; break;
            case ID_WAVEFORM_HOST:
                r = {left, rows.waveformTop, right, rows.waveformTop + rows.waveformHeight};
                break;
            case ID_SPECTRUM_HOST: r = {labelsRight, rows.spectrogramTop, right, spectrogramBottom}; break;
            case ID_FREQUENCY_LABELS: r = {left, rows.spectrogramTop, labelsRight, spectrogramBottom}; break;
            case ID_TIME_LABELS: r = {labelsRight, timeTop, right, timeTop + rows.timeHeight}; break;
            default:
                // A control the layout does not know keeps its table place, scaled.
                if (!inTopRow(c))
                    r = {scaledLength(c.x, dpi), scaledLength(c.y, dpi), scaledLength(c.x + c.width, dpi),
                         scaledLength(c.y + c.height, dpi)};
                break;
        }
    }
    return rects;
}

SIZE minimumClientSize(const ControlSpec* controls, int count, int dpi, const TextMeasures& measures) {
    const Rows rows = rowsFor(dpi, measures.lineHeight);
    std::vector<RECT> rects(static_cast<size_t>(std::max(count, 0)));
    // With the list at its narrowest, the top row's own width sets the window's.
    const int topRowRight = placeTopRow(controls, count, dpi, measures, rows, 0, rects);
    const int height = rows.spectrogramTop + scaledLength(SPECTROGRAM_MIN_HEIGHT + GAP_ABOVE_TIME_SCALE, dpi) +
                       rows.timeHeight + scaledLength(MARGIN, dpi);
    return SIZE{topRowRight + scaledLength(MARGIN, dpi), height};
}
