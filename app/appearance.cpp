#include "app/appearance.h"

#include <commctrl.h>


HFONT messageFont = nullptr;


bool initCommonControls() {
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof classes;
    classes.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    return InitCommonControlsEx(&classes) != FALSE;
}

HFONT createMessageFont(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The font as it is at the window's DPI, not the system's: on a second monitor of another
    // scale the text keeps its size in inches.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi)))
        return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

TextMeasures measureTexts(const ControlSpec* controls, int count, HFONT font) {
    TextMeasures measures;
    HDC screen = GetDC(nullptr);
    if (!screen) return measures;
    HGDIOBJ previous = SelectObject(screen, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(screen, &metrics)) measures.lineHeight = metrics.tmHeight;
    for (int i = 0; i < count; ++i) {
        SIZE size{};
        const wchar_t* text = controls[i].text;
        if (text && !GetTextExtentPoint32W(screen, text, static_cast<int>(wcslen(text)), &size)) size.cx = 0;
        measures.textWidths.push_back(text ? size.cx : 0);
    }
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return measures;
}

void applyMessageFont(const ControlSpec* controls, int count) {
    if (!messageFont) return;
    for (int i = 0; i < count; ++i)
        if (*controls[i].handle) SendMessageW(*controls[i].handle, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
}

void deleteMessageFont() {
    if (messageFont) DeleteObject(messageFont);
    messageFont = nullptr;
}

HICON loadProgramIcon(HINSTANCE instance, bool small) {
    const int size = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    // NOTE: LR_SHARED hands out the system's one copy, which must not be destroyed; the class
    // keeps it for the life of the process.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(PROGRAM_ICON_ID), IMAGE_ICON, size, size,
                                         LR_DEFAULTCOLOR | LR_SHARED));
}
