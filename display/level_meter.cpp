#include "display/level_meter.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "display/meter_scale.h"
#include "display/meter_width.h"
#include "display/spectrogram_axis.h"
#include "recording/live_state.h"

namespace {

// The control identifier of the level bar in the main window.
constexpr uint32_t LEVEL_METER_ID = 3;
constexpr COLORREF BAR_COLOUR = RGB(0, 200, 0);
// Blue: apart from the green bar and from the clip indicator's red.
constexpr COLORREF PEAK_COLOUR = RGB(0, 70, 255);
constexpr COLORREF TICK_COLOUR = RGB(64, 64, 64);
constexpr COLORREF CLIP_LIT_COLOUR = RGB(220, 0, 0);
constexpr COLORREF CLIP_UNLIT_COLOUR = RGB(128, 128, 128);
// The least room between two tick labels, at 96 DPI.
constexpr int LABEL_GAP = 6;
// The meter tells its level to assistive technology at most this often.
constexpr uint64_t ACCESSIBLE_TEXT_INTERVAL_MS = 500;

// The marker's hold; the UI thread's alone, as only it paints.
PeakHold peakHold;
// When the meter's text was last set, and the text; the UI thread's alone.
uint64_t accessibleTextSetAtMs = 0;
std::wstring accessibleText;

// Returns the DPI the meter is shown at.
int dpiOf(HWND control) {
    const UINT dpi = control ? GetDpiForWindow(control) : 0;
    return dpi ? static_cast<int>(dpi) : 96;
}

// Fills a rectangle with a colour, with a brush made and deleted for it.
void fill(HDC dc, const RECT& area, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

// Draws the bar and the peak marker in the bar's rows.
void drawBarAndMarker(HDC dc, const RECT& bar, int markerWidth, uint64_t nowMs) {
    const int width = bar.right - bar.left;
    RECT filled = bar;
    filled.right = bar.left + levelBarWidth(inputLevel.load(), width);
    fill(dc, filled, BAR_COLOUR);
    if (!markerOnScale(peakHold, nowMs)) return;
    // The marker's right edge sits where the bar would end at the peak's level.
    const int end = bar.left + scaleOffset(markerDb(peakHold, nowMs), width);
    RECT marker{end - markerWidth, bar.top, end, bar.bottom};
    if (marker.left < bar.left) marker = {bar.left, bar.top, bar.left + markerWidth, bar.bottom};
    fill(dc, marker, PEAK_COLOUR);
}

// Draws the ticks under the bar and their labels under the ticks, leaving out a label that would
// run into its neighbours.
void drawScale(HDC dc, const RECT& bar, int bottom, const MeterGeometry& g, int dpi) {
    const int width = bar.right - bar.left;
    const std::vector<MeterTick> ticks = meterTicks();
    std::vector<int> offsets, widths;
    for (const MeterTick& tick : ticks) {
        offsets.push_back(std::min(scaleOffset(static_cast<float>(tick.db), width), width - 1));
        SIZE extent{};
        GetTextExtentPoint32W(dc, tick.label, static_cast<int>(wcslen(tick.label)), &extent);
        widths.push_back(extent.cx);
    }
    const std::vector<bool> shown = tickLabelsShown(offsets, widths, width, MulDiv(LABEL_GAP, dpi, 96));
    for (size_t i = 0; i < ticks.size(); ++i) {
        const int x = bar.left + offsets[i];
        fill(dc, RECT{x, bar.bottom, x + 1, bar.bottom + g.tickLength}, TICK_COLOUR);
        if (!shown[i]) continue;
        // Centred on its tick; the first and last kept inside the scale.
        RECT label{x - g.labelHalfWidth, bar.bottom + g.tickLength, x + g.labelHalfWidth, bottom};
        UINT align = DT_CENTER;
        if (i == 0) {
            label.left = bar.left;
            align = DT_LEFT;
        } else if (i + 1 == ticks.size()) {
            label.right = bar.right;
            align = DT_RIGHT;
        }
        DrawTextW(dc, ticks[i].label, -1, &label, align | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
}

// Draws the clip indicator: red with the count of clipped samples once any sample reached full
// scale in this recording, a grey outline otherwise.
void drawClipIndicator(HDC dc, const RECT& box) {
    const uint64_t clipped = clippedSamples.load();
    if (clipped == 0) {
        fill(dc, box, CLIP_UNLIT_COLOUR);
        RECT inside{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
        FillRect(dc, &inside, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
        SetTextColor(dc, CLIP_UNLIT_COLOUR);
        RECT text = box;
        DrawTextW(dc, L"no clipping", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        return;
    }
    fill(dc, box, CLIP_LIT_COLOUR);
    SetTextColor(dc, RGB(255, 255, 255));
    wchar_t count[64];
    swprintf(count, 64, L"CLIPPED\n%llu sample%ls", static_cast<unsigned long long>(clipped), clipped == 1 ? L"" : L"s");
    RECT text = box;
    DrawTextW(dc, count, -1, &text, DT_CENTER | DT_TOP | DT_NOPREFIX);
}

}  // namespace

LRESULT paintLevelMeter(WPARAM wParam, LPARAM lParam) {
    if (static_cast<uint32_t>(wParam) != LEVEL_METER_ID) return 0;
    const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    HDC dc = item->hDC;
    const RECT area = item->rcItem;
    const uint64_t now = GetTickCount64();
    peakHold = takePeak(peakHold, inputPeak.exchange(0.0f), now);
    // Every request repaints the whole meter, whatever the item action or state asks for.
    FillRect(dc, &area, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
    if (area.right <= area.left || area.bottom <= area.top) return 1;
    const int dpi = dpiOf(item->hwndItem);
    const MeterGeometry g = meterGeometry(area.left, area.top, area.right, area.bottom, dpi);
    const RECT bar{g.barLeft, g.barTop, g.barRight, g.barBottom};
    const RECT clipBox{g.clipLeft, g.clipTop, g.clipRight, g.clipBottom};

    HFONT font = labelFont(item->hwndItem);
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : nullptr;
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF previousColour = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));

    drawBarAndMarker(dc, bar, g.peakMarkerWidth, now);
    // A level update repaints the bar alone, and the clip indicator when its count changed (see
    // meterChangingAreas); text is drawn only where the system asks for paint.
    const RECT scale{bar.left, bar.bottom, bar.right, area.bottom};
    if (RectVisible(dc, &scale)) drawScale(dc, bar, area.bottom, g, dpi);
    if (RectVisible(dc, &clipBox)) drawClipIndicator(dc, clipBox);

    SetTextColor(dc, previousColour);
    SetBkMode(dc, previousMode);
    if (previousFont) SelectObject(dc, previousFont);
    return 1;
}

void meterChangingAreas(const RECT& client, int dpi, RECT* bar, RECT* clipIndicator) {
    const MeterGeometry g = meterGeometry(client.left, client.top, client.right, client.bottom, dpi);
    *bar = RECT{g.barLeft, g.barTop, g.barRight, g.barBottom};
    *clipIndicator = RECT{g.clipLeft, g.clipTop, g.clipRight, g.clipBottom};
}

void tellMeterLevel(HWND meter, uint64_t nowMs, bool now) {
    if (!meter) return;
    if (!now && nowMs - accessibleTextSetAtMs < ACCESSIBLE_TEXT_INTERVAL_MS) return;
    accessibleTextSetAtMs = nowMs;
    // The held peak as the marker shows it; a peak published since the last paint counts too.
    const float peakDb = std::max(markerDb(peakHold, nowMs), magnitudeDb(inputPeak.load()));
    const std::wstring text = meterAccessibleText(magnitudeDb(inputLevel.load()), peakDb, clippedSamples.load());
    if (text == accessibleText) return;
    accessibleText = text;
    // NOTE: the static control's own WM_SETTEXT repaints an owner-drawn static at once, scale and
    // all; the default procedure stores the text (and tells accessibility clients that the name
    // changed) without painting anything.
    DefWindowProcW(meter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool peakMarkerShowing(uint64_t nowMs) { return markerOnScale(peakHold, nowMs); }

bool peakMarkerFalling(uint64_t nowMs) {
    return markerOnScale(peakHold, nowMs) && nowMs > peakHold.seenAtMs + PEAK_HOLD_MS;
}

void resetPeakMarker() {
    peakHold = PeakHold{};
    accessibleTextSetAtMs = 0;
}
