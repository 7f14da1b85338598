// The main window's layout applied to the real window: at creation, when its size changes and
// when it moves to a monitor of another DPI; and the window's first and least sizes.
#pragma once

#include <windows.h>

#include <vector>

#include "app/layout.h"

// Returns the DPI the window is shown at (96 where the system cannot say).
int windowDpi(HWND hwnd);

// Makes the message font for the window's DPI and measures the controls' texts in it; returns the
// rectangles of the controls for the window's client area. Called before the controls exist.
std::vector<RECT> prepareLayout(HWND hwnd);

// Places every control for the window's client area, fits the GL surfaces to their hosts and
// wakes the render thread to draw them at their new size.
void layOutWindow(HWND hwnd);

// Takes the new DPI's font and measures, moves the window to the rectangle the system suggests
// (lParam of WM_DPICHANGED) and lays it out again.
void applyDpiChange(HWND hwnd, const RECT& suggested);

// Keeps the window from being made smaller than its layout's minimum.
void limitTrackSize(HWND hwnd, MINMAXINFO* limits);

// Returns the window's first outer size: the client area that holds the layout as it has always
// been at 96 DPI (1200 pixels wide), 1400 pixels tall, both scaled to the DPI, then reduced to the
// work area; and its position, moved so that the whole window lies inside that work area.
RECT firstWindowRect(const RECT& workArea, int dpi, DWORD style, DWORD exStyle, const RECT& proposed);
