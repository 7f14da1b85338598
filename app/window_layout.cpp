#include "app/window_layout.h"

#include <algorithm>

#include "app/appearance.h"
#include "app/controls.h"
#include "display/gl_surface.h"
#include "recording/live_state.h"

namespace {

// The texts' measures in the current message font; the UI thread's alone.
TextMeasures measures;

// The width of the client area the layout was first drawn for, and the window's seed height.
constexpr int FIRST_CLIENT_WIDTH = 1200;
constexpr int FIRST_WINDOW_HEIGHT = 1400;

// Makes the message font for dpi the window's, and measures the texts in it.
void takeFontFor(int dpi) {
    HFONT font = createMessageFont(dpi);
    if (!font) return;
    // The controls change to the new font before the old one goes.
    HFONT previous = messageFont;
    messageFont = font;
    applyMessageFont(mainWindowControls(), CONTROL_COUNT);
    if (previous) DeleteObject(previous);
    measures = measureTexts(mainWindowControls(), CONTROL_COUNT, messageFont);
}

// Returns the controls' rectangles for the window's client area as it is now.
std::vector<RECT> currentRects(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    return layoutControls(mainWindowControls(), CONTROL_COUNT, client.right, client.bottom, windowDpi(hwnd), measures);
}

}  // namespace

int windowDpi(HWND hwnd) {
    const UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
    return dpi ? static_cast<int>(dpi) : BASE_DPI;
}

std::vector<RECT> prepareLayout(HWND hwnd) {
    takeFontFor(windowDpi(hwnd));
    return currentRects(hwnd);
}

void layOutWindow(HWND hwnd) {
    const ControlSpec* controls = mainWindowControls();
    const std::vector<RECT> rects = currentRects(hwnd);
    // All at once, so the window is not redrawn between one control and the next.
    HDWP positions = BeginDeferWindowPos(CONTROL_COUNT);
    for (int i = 0; i < CONTROL_COUNT; ++i) {
        HWND control = *controls[i].handle;
        if (!control) continue;
        const RECT& r = rects[i];
        const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (positions) positions = DeferWindowPos(positions, control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
        else SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    }
    if (positions) EndDeferWindowPos(positions);
    fitSurfaceToHost(waveformSurface, waveformHost);
    fitSurfaceToHost(spectrumSurface, spectrumHost);
    // The meter, the labels and the lines repaint at their new sizes; the surfaces with the next frame.
    InvalidateRect(hwnd, nullptr, TRUE);
    SetEvent(displayWake);
}

void applyDpiChange(HWND hwnd, const RECT& suggested) {
    takeFontFor(windowDpi(hwnd));
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The suggested rectangle may be the size the window already has, which sends no WM_SIZE.
    layOutWindow(hwnd);
}

void limitTrackSize(HWND hwnd, MINMAXINFO* limits) {
    const int dpi = windowDpi(hwnd);
    const SIZE client = minimumClientSize(mainWindowControls(), CONTROL_COUNT, dpi, measures);
    RECT outer{0, 0, client.cx, client.cy};
    AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), static_cast<UINT>(dpi));
    limits->ptMinTrackSize.x = outer.right - outer.left;
    limits->ptMinTrackSize.y = outer.bottom - outer.top;
}

RECT firstWindowRect(const RECT& workArea, int dpi, DWORD style, DWORD exStyle, const RECT& proposed) {
    RECT outer{0, 0, scaledLength(FIRST_CLIENT_WIDTH, dpi), 0};
    AdjustWindowRectExForDpi(&outer, style, FALSE, exStyle, static_cast<UINT>(dpi));
    const int areaWidth = workArea.right - workArea.left;
    const int areaHeight = workArea.bottom - workArea.top;
    const int width = std::min(static_cast<int>(outer.right - outer.left), areaWidth);
    const int height = std::min(scaledLength(FIRST_WINDOW_HEIGHT, dpi), areaHeight);
    // Where the system proposed, unless that would put part of the window off the work area.
    const int left = std::clamp(static_cast<int>(proposed.left), static_cast<int>(workArea.left),
                                static_cast<int>(workArea.right) - width);
    const int top = std::clamp(static_cast<int>(proposed.top), static_cast<int>(workArea.top),
                               static_cast<int>(workArea.bottom) - height);
    return RECT{left, top, left + width, top + height};
}
