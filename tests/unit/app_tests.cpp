// Application shell: the save dialog and the main window procedure, driven through a real
// window, real controls and the real common dialog under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/appearance.h"
#include "app/controls.h"
#include "app/readout_lines.h"
#include "app/readouts.h"
#include "app/save_dialog.h"
#include "app/layout.h"
#include "app/window_layout.h"
#include "app/startup.h"
#include "app/window_proc.h"
#include "display/gl_surface.h"
#include "dialog_driver.h"
#include "export/export_progress.h"
#include "recording/live_state.h"
#include "temp_dir.h"

namespace {

// Runs the window's messages for about ms milliseconds.
void pumpMessages(DWORD ms) {
    // Spins until the deadline, draining this thread's queue with PeekMessage and then sleeping 5
    // ms. Timers, posted clicks and repaints therefore run here. A WM_QUIT found along the way is
    // removed and dispatched to no window, so it does not reach a later test's PeekMessage.
    const ULONGLONG deadline = GetTickCount64() + ms;
    MSG msg;
    while (GetTickCount64() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

HWND createMainWindow() {
    // The function-local static registers the class once per process, and later calls reuse the
    // atom. A second RegisterClassW of the same name would fail, which would leave the atom 0 and
    // trip the check below.
    static const ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = MainWndProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = L"VoxtrelApp";
        return RegisterClassW(&windowClass);
    }();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_NE(atom, 0);
    // The window's first width: a client area 1200 pixels wide, as the program opens at 96 DPI.
    RECT outer{0, 0, 1200, 600};
    // Grows the rectangle by the frame and caption, so the client area itself is 1200 x 600. The
    // control table in the creation test assumes that size, for example the time scale ending at
    // 580 = 600 - 20.
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // The tests then expect globals such as mainWindow, statusLabel and levelMeter to name this
    // window and its controls.
    HWND window = CreateWindowExW(0, L"VoxtrelApp", L"Voxtrel with FFT", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

// Fixed 512-character buffer: longer texts come back cut off, and a failed read gives the empty
// string because the buffer starts zeroed.
std::wstring windowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// 64 characters covers the class names compared here, the longest being msctls_progress32.
std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Fills both shared traces, each under its own mutex, with known sizes (100 and 4096). A test can
// then tell whether an action emptied them or left them alone.
void fillTraces() {
    { std::lock_guard<std::mutex> g(waveformMutex); waveformLeft.assign(100, 5); }
    { std::lock_guard<std::mutex> g(spectrumMutex); spectrumData.assign(4096, 0.5f); }
}

// Both readers take the same mutex as the writers, so a size is never read while another thread
// changes the vector.
size_t waveformSize() { std::lock_guard<std::mutex> g(waveformMutex); return waveformLeft.size(); }
size_t spectrumSize() { std::lock_guard<std::mutex> g(spectrumMutex); return spectrumData.size(); }

class MainWindowTest : public ::testing::Test {
protected:
    // The recording flags and outputPath are globals that outlive each test. They are reset here
    // so an earlier test's state cannot refuse a start or defer a close. "output.wav" is the value
    // a cancelled start must leave unchanged.
    void SetUp() override {
        isRecording.store(false);
        captureActive.store(false);
        stopRequested.store(false);
        outputPath = L"output.wav";
        window = createMainWindow();
        ASSERT_NE(window, nullptr);
    }
    // captureActive is lowered so the next test starts idle. Several tests destroy the window
    // themselves, hence the IsWindow check. The short pump then drains whatever the destruction
    // posted, including WM_QUIT.
    void TearDown() override {
        captureActive.store(false);
        if (IsWindow(window)) DestroyWindow(window);
        pumpMessages(10);
    }
    HWND window = nullptr;
};

}  // namespace

// The owner 0x1234 is only stored and compared, never used as a real window.
TEST(SaveDialog, RecordCarriesTheFixedSettings) {
    wchar_t buffer[SAVE_PATH_CAPACITY] = {};
    const OPENFILENAMEW record = makeSaveDialogRecord(reinterpret_cast<HWND>(0x1234), buffer);
    EXPECT_EQ(record.lStructSize, 152u);
    EXPECT_EQ(record.hwndOwner, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(record.Flags, 0x802u);
    EXPECT_EQ(record.nMaxFile, 260u);
    EXPECT_EQ(record.lpstrFile, buffer);
    EXPECT_EQ(record.nFilterIndex, 0u);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.lpstrInitialDir, nullptr);
    EXPECT_EQ(record.lpstrTitle, nullptr);
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_EQ(record.lpstrFileTitle, nullptr);

    // The filter is a run of NUL-terminated strings ended by an empty one. Each step skips a
    // string's length plus its terminator: "Audio Files" is 11 characters, so the pointer advances
    // 12.
    const wchar_t* filter = saveDialogFilter();
    std::vector<std::wstring> parts;
    while (*filter) {
        parts.emplace_back(filter);
        filter += parts.back().size() + 1;
    }
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"Audio Files", L"*.wav;*.mp3", L"All Files", L"*.*"}));
}

// chooseSaveFile blocks this thread in the dialog's modal loop, so a second thread plays the user.
// It finds the dialog owned by the main window and submits or cancels it.
TEST(SaveDialog, ReturnsTheTypedPathUnchangedOrEmptyWhenCancelled) {
    TempDir dir;
    // The name has no extension, and the expected result is the same string, so no default
    // extension may be appended.
    const std::wstring typed = dir.wideFile(L"take one");  // no extension
    struct Case {
        const char* name;
        bool submit;
        std::wstring expected;
    } cases[] = {{"typed name without extension", true, typed}, {"cancelled", false, L""}};
    HWND owner = createMainWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> driven{false};
        std::thread user([&] {
            // If no dialog appears within 10 s the thread gives up, and driven stays false so the
            // expectation below fails instead of the test hanging.
            HWND dialog = waitForDialog(owner, 10000);
            if (!dialog) return;
            EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner is disabled while the dialog is up";
            // The comma expression lets the cancel case, whose call yields no result, still record
            // that the dialog was driven.
            driven = c.submit ? submitSaveDialog(dialog, typed) : (cancelDialog(dialog), true);
        });
        // Returns only after the user thread has submitted or cancelled. The join that follows
        // then never waits on a dialog still up.
        const std::wstring chosen = chooseSaveFile(owner);
        user.join();
        EXPECT_TRUE(driven.load());
        EXPECT_EQ(chosen, c.expected);
    }
    // This owner is not the fixture's window, so the test destroys it itself.
    DestroyWindow(owner);
}

TEST_F(MainWindowTest, CreatesTheControlsAtTheirPlacesInTheMessageFont) {
    struct Expected {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        LONG style;
        RECT rect;
    } controls[] = {
        {1, L"Button", L"Start Recording", 0x50010000, {20, 20, 160, 50}},
        {2, L"Button", L"Stop", 0x50010000, {180, 20, 260, 50}},
        {7, L"Button", L"Pause", 0x58010000, {270, 20, 350, 50}},  // disabled until a recording runs
        {8, L"Button", L"Add Marker", 0x58010000, {360, 20, 460, 50}},
        {10, L"Button", L"Export MP3", 0x50010000, {470, 20, 560, 50}},
        {11, L"Static", L"Microphone:", 0x50000082, {580, 27, 700, 47}},
        {0, L"Static", L"Ready", 0x50000080, {20, 60, 1180, 80}},  // SS_NOPREFIX: a path's "&" shows
        {3, L"Static", L"", 0x5000000D, {20, 136, 1180, 176}},
        {1101, L"Static", L"Waveform", 0x50000000, {20, 186, 1180, 266}},
        // The spectrogram takes the height left: the client area is 600 pixels tall.
        {1102, L"Static", L"Spectrogram", 0x50000000, {80, 276, 1180, 560}},
        {1103, L"Static", L"", 0x5000000D, {20, 276, 80, 560}},
        {1104, L"Static", L"", 0x5000000D, {80, 562, 1180, 580}},
        {4, L"Static", L"", 0x50000080, {20, 84, 1180, 104}},
        {5, L"msctls_progress32", L"", 0x40000000, {20, 108, 260, 128}},
        {6, L"Static", L"", 0x50004080, {270, 108, 1180, 128}},
    };
    // Each row gives id, class, text, style and the rectangle in client coordinates of the 1200 x
    // 600 client area.
    EXPECT_EQ(mainWindow, window);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The reference font is the message font from the system's nonclient metrics.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.id);
        HWND control = GetDlgItem(window, e.id);
        ASSERT_NE(control, nullptr);
        // Class names are compared without case. The failure message narrows the actual name
        // character by character so gtest can print it.
        EXPECT_EQ(_wcsicmp(className(control).c_str(), e.cls), 0) << std::string(className(control).begin(), className(control).end());
        EXPECT_EQ(windowText(control), e.text);
        EXPECT_EQ(GetWindowLongW(control, GWL_STYLE), e.style);
        RECT r;
        GetWindowRect(control, &r);
        // Treats the RECT as two POINTs and maps them from screen into the main window's client
        // coordinates, the frame the table uses.
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, e.rect.left);
        EXPECT_EQ(r.top, e.rect.top);
        EXPECT_EQ(r.right, e.rect.right);
        EXPECT_EQ(r.bottom, e.rect.bottom);
        // Every control has the system's message font, not the bold system font.
        LOGFONTW font{};
        // WM_GETFONT gives no handle when a control uses the system font. GetObjectW then fails,
        // which the ASSERT reports before the face name is compared.
        HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_EQ(GetObjectW(handle, sizeof font, &font), static_cast<int>(sizeof font));
        EXPECT_EQ(std::wstring(font.lfFaceName), metrics.lfMessageFont.lfFaceName);
        EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
        EXPECT_EQ(font.lfWeight, metrics.lfMessageFont.lfWeight);
    }
    // The status label has id 0 and the level meter id 3, and the globals must point at those same
    // controls.
    EXPECT_EQ(statusLabel, GetDlgItem(window, 0));
    EXPECT_EQ(levelMeter, GetDlgItem(window, 3));
}

namespace {

// Returns whether two rectangles share a pixel.
bool overlap(const RECT& a, const RECT& b) {
    // IntersectRect reports only a non-empty intersection, and a rectangle's right and bottom are
    // exclusive. Controls that merely touch, one's right equal to the other's left, do not count
    // as overlapping.
    RECT common;
    return IntersectRect(&common, &a, &b) != FALSE;
}

// Returns the rectangle a control shows: the microphone list's table height includes its
// dropped-down list, which covers what lies under it only while it is open.
RECT shownRect(const ControlSpec& c, const RECT& r, int lineHeight, int dpi) {
    // Only the microphone list is changed: its shown height is the larger of the line height plus
    // 8 scaled pixels and 22 scaled pixels. At 96 DPI with a 13-pixel line that is max(21, 22) =
    // 22.
    if (c.id != ID_MICROPHONE_LIST) return r;
    return RECT{r.left, r.top, r.right, r.top + std::max(lineHeight + scaledLength(8, dpi), scaledLength(22, dpi))};
}

}  // namespace

TEST(Layout, EverySizeAndDpiPlacesTheTableWithoutOverlapOrClipping) {
    const ControlSpec* controls = mainWindowControls();
    // The texts as wide as the message font makes them at 96 DPI, scaled with the DPI.
    const int widthsAt96[CONTROL_COUNT] = {80, 24, 30, 56, 58, 60, 0, 28};
    const struct {
        int dpi, width, height;
    } cases[] = {
        {96, 1200, 600},  {96, 1600, 1000}, {96, 300, 200},   {144, 1800, 1000},
        {144, 400, 300},  {192, 2400, 1400}, {192, 500, 400}, {120, 1000, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        // The line height and every width scale with MulDiv. At 192 DPI the line is 26 pixels and
        // an 80-pixel text becomes 160.
        TextMeasures measures{std::vector<int>(CONTROL_COUNT, 0), MulDiv(13, c.dpi, 96)};
        for (int i = 0; i < CONTROL_COUNT; ++i) measures.textWidths[i] = MulDiv(widthsAt96[i < 8 ? i : 6], c.dpi, 96);
        // The layout is asked for the requested size, even one below the minimum such as 300 x
        // 200. The checks then hold it to the larger of the two, so the layout must itself grow to
        // the minimum.
        const SIZE minimum = minimumClientSize(controls, CONTROL_COUNT, c.dpi, measures);
        const std::vector<RECT> rects = layoutControls(controls, CONTROL_COUNT, c.width, c.height, c.dpi, measures);
        const int width = std::max(c.width, static_cast<int>(minimum.cx));
        const int height = std::max(c.height, static_cast<int>(minimum.cy));
        for (int i = 0; i < CONTROL_COUNT; ++i) {
            SCOPED_TRACE(controls[i].id);
            // Each control is compared by the rectangle it actually shows, so the microphone
            // list's dropped-down height does not count as an overlap.
            const RECT r = shownRect(controls[i], rects[i], measures.lineHeight, c.dpi);
            // Inside the (at least minimum) client area, with the margin kept on the right and bottom.
            EXPECT_GE(r.left, MulDiv(20, c.dpi, 96));
            EXPECT_LE(r.right, width - MulDiv(20, c.dpi, 96));
            EXPECT_LE(r.bottom, height - MulDiv(20, c.dpi, 96));
            // Every text fits: a button's with its border, a line's in its height.
            if (controls[i].text) {
                // Every control with text gets at least its text width plus 8 for the border, and
                // at least one line of height.
                EXPECT_GE(r.right - r.left, measures.textWidths[i] + 8);
                EXPECT_GE(r.bottom - r.top, measures.lineHeight);
            }
            // Checks each new control against every earlier one, so each pair is tested exactly
            // once.
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(overlap(r, shownRect(controls[j], rects[j], measures.lineHeight, c.dpi))) << controls[j].id;
        }
        // Index 10 is the spectrogram and 12 its time scale, in the order mainWindowControls
        // gives.
        const RECT& spectrogram = rects[10];
        const RECT& times = rects[12];
        // The spectrogram takes the height left over, down to its time scale above the margin.
        EXPECT_EQ(times.bottom, height - MulDiv(20, c.dpi, 96));
        EXPECT_EQ(spectrogram.bottom + MulDiv(2, c.dpi, 96), times.top);
        EXPECT_GE(spectrogram.bottom - spectrogram.top, MulDiv(100, c.dpi, 96));
        // The meter and the waveform as wide as the window; the list reaches its right margin.
        EXPECT_EQ(rects[8].right - rects[8].left, width - 2 * MulDiv(20, c.dpi, 96));
        EXPECT_EQ(rects[9].right - rects[9].left, width - 2 * MulDiv(20, c.dpi, 96));
        EXPECT_EQ(rects[6].right, width - MulDiv(20, c.dpi, 96));
        // Heights scale with the DPI: the waveform is 80 pixels at 96 DPI.
        EXPECT_EQ(rects[9].bottom - rects[9].top, MulDiv(80, c.dpi, 96));
    }
    // At 96 DPI in the first width, every control keeps the place it has always had.
    const TextMeasures at96{std::vector<int>(widthsAt96, widthsAt96 + 8), 13};
    const std::vector<RECT> first = layoutControls(controls, CONTROL_COUNT, 1200, 600, 96, at96);
    for (int i = 0; i < CONTROL_COUNT; ++i) {
        // These four controls are skipped because their rectangles are derived from the layout
        // rather than fixed in the table. Every other control must match its table x, y, width and
        // height.
        if (controls[i].id == ID_SPECTRUM_HOST || controls[i].id == ID_FREQUENCY_LABELS || controls[i].id == ID_TIME_LABELS ||
            controls[i].id == ID_MICROPHONE_LIST)
            continue;
        SCOPED_TRACE(controls[i].id);
        EXPECT_EQ(first[i].left, controls[i].x);
        EXPECT_EQ(first[i].top, controls[i].y);
        EXPECT_EQ(first[i].right, controls[i].x + controls[i].width);
        EXPECT_EQ(first[i].bottom, controls[i].y + controls[i].height);
    }
    // 1180 is the 1200-pixel width minus the 20-pixel right margin.
    EXPECT_EQ(first[6].right, 1180);  // the list, now reaching the margin, as it did
}

// Uses the real message font at each DPI, and lays the window out at exactly its minimum client
// size, the tightest case.
TEST(Layout, TheRealMessageFontFitsAtEveryDpi) {
    const ControlSpec* controls = mainWindowControls();
    int previousLine = 0;
    for (int dpi : {96, 144, 192}) {
        SCOPED_TRACE(dpi);
        HFONT font = createMessageFont(dpi);
        ASSERT_NE(font, nullptr);
        const TextMeasures measures = measureTexts(controls, CONTROL_COUNT, font);
        // The font is deleted as soon as it has been measured; only the numbers are used
        // afterwards.
        DeleteObject(font);
        // The font grows with the DPI: 1.5 and 2 times as tall as at 96.
        EXPECT_GT(measures.lineHeight, previousLine);
        previousLine = measures.lineHeight;
        const SIZE minimum = minimumClientSize(controls, CONTROL_COUNT, dpi, measures);
        const std::vector<RECT> rects = layoutControls(controls, CONTROL_COUNT, minimum.cx, minimum.cy, dpi, measures);
        for (int i = 0; i < CONTROL_COUNT; ++i) {
            // Controls without text and the two surface hosts are left out of the fit check.
            if (!controls[i].text || controls[i].id == ID_WAVEFORM_HOST || controls[i].id == ID_SPECTRUM_HOST) continue;
            EXPECT_GE(rects[i].right - rects[i].left, measures.textWidths[i] + 8) << controls[i].id;
            EXPECT_GE(rects[i].bottom - rects[i].top, measures.lineHeight) << controls[i].id;
        }
        // The first seven controls must run left to right with a gap of at least one pixel: each
        // right edge lies strictly before the next left edge.
        for (int i = 0; i + 1 < 7; ++i) EXPECT_LT(rects[i].right, rects[i + 1].left) << i;
    }
}

TEST(StatusText, PausedFinishingAndADiskThatDoesNotAnswer) {
    const std::wstring path = L"C:\\takes\\rehearsal.wav";
    // The paused text names the same path that the recording keeps writing to on Resume.
    EXPECT_EQ(recordingPausedText(path), L"Paused: nothing is written until Resume, which goes on in the same file: " + path);
    const struct {
        uint64_t silentMs;
        std::wstring text;
    } finishing[] = {
        {0, L"Finishing the recording: " + path},
        {1999, L"Finishing the recording: " + path},
        {2000, L"Finishing the recording: " + path + L" (the disk has not answered for 2.0 s)"},
        {125000, L"Finishing the recording: " + path + L" (the disk has not answered for 2:05)"},
    };
    // The note about a silent disk starts at 2000 ms; 1999 ms adds nothing. 125000 ms is 125 s,
    // shown as 2:05.
    for (const auto& c : finishing) EXPECT_EQ(recordingFinishingText(path, c.silentMs), c.text) << c.silentMs;
    // 65000 ms becomes 1:05, and 12300 ms becomes 12.3 s in both places it is mentioned.
    EXPECT_EQ(closeWhileDiskSilentText(65000, 12300),
              L"The disk has not answered for 1:05. 12.3 s of the recording is not on it yet.\n\nWait for the "
              L"disk?\n\nYes: wait, and close once the recording is complete.\nNo: close now. The file keeps what is "
              L"already on the disk, with a header true to it; the 12.3 s not on it yet are lost.");
}

TEST(Layout, TheFirstWindowFitsTheWorkArea) {
    RECT outer{0, 0, 1200, 100};
    // frameWidth is how much wider the outer window is than a 1200-pixel client at 96 DPI. The
    // 100-pixel height does not enter into it.
    AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, 96);
    const int frameWidth = outer.right - outer.left - 1200;
    const struct {
        RECT workArea;
        int dpi;
        RECT proposed;
        RECT expected;
    } cases[] = {
        // A 1080p screen with a taskbar: 1400 pixels do not fit, the work area's height does.
        {{0, 0, 1920, 1040}, 96, {100, 50, 0, 0}, {100, 0, 100 + 1200 + frameWidth, 1040}},
        {{0, 0, 1366, 728}, 96, {26, 26, 0, 0}, {26, 0, 26 + 1200 + frameWidth, 728}},
        // A big screen: the seed's height, where the system proposed.
        {{0, 0, 2560, 1600}, 96, {40, 30, 0, 0}, {40, 30, 40 + 1200 + frameWidth, 1430}},
        // A second monitor left of the first; proposed where the window would run off its right edge.
        {{-1280, 0, 0, 984}, 96, {-100, 10, 0, 0}, {-1200 - frameWidth, 0, 0, 984}},
        // A work area narrower than the window: as wide as the work area.
        {{0, 0, 1024, 738}, 96, {0, 0, 0, 0}, {0, 0, 1024, 738}},
    };
    for (const auto& c : cases) {
        // Only the left and top of proposed are used. In the first case a top of 50 would push the
        // window past 1040, so it moves to 0 and takes the work area's height. The second
        // monitor's case shifts the window left until its right edge is 0.
        const RECT r = firstWindowRect(c.workArea, c.dpi, WS_OVERLAPPEDWINDOW, 0, c.proposed);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // At 200 % the first size doubles and still stays inside a 4K work area.
    const RECT big = firstWindowRect({0, 0, 3840, 2100}, 192, WS_OVERLAPPEDWINDOW, 0, {0, 0, 0, 0});
    EXPECT_EQ(big.bottom - big.top, 2100);
    EXPECT_GE(big.right - big.left, 2400);
}

TEST_F(MainWindowTest, ResizingLaysTheWindowOutAndStopsAtItsMinimum) {
    // Larger: the meter follows the width, the spectrogram the height.
    SetWindowPos(window, nullptr, 0, 0, 1500, 900, SWP_NOZORDER | SWP_NOMOVE);
    RECT client{};
    GetClientRect(window, &client);
    RECT meter{}, spectrogram{};
    GetWindowRect(levelMeter, &meter);
    GetWindowRect(spectrumHost, &spectrogram);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&meter), 2);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&spectrogram), 2);
    EXPECT_EQ(meter.right, client.right - 20);
    EXPECT_GT(spectrogram.bottom, client.bottom - 60);
    EXPECT_LT(spectrogram.bottom, client.bottom - 20);
    // Smaller than the minimum: the system keeps it at the minimum, where everything still fits.
    MINMAXINFO limits{};
    // Sends WM_GETMINMAXINFO directly with a zeroed structure, so only what the window procedure
    // writes shows up.
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_GT(limits.ptMinTrackSize.x, 700);
    EXPECT_GT(limits.ptMinTrackSize.y, 400);
    // A 100 x 100 request is clamped by the system, which asks WM_GETMINMAXINFO during the resize.
    // The result must equal the minimum track size.
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, limits.ptMinTrackSize.x);
    EXPECT_EQ(outer.bottom - outer.top, limits.ptMinTrackSize.y);
    // A change of DPI applies the suggested rectangle and lays out again.
    RECT suggested{10, 20, 1110, 720};
    // Same DPI in both halves of wParam. The test checks that the suggested 1100 x 700 outer
    // rectangle is applied and the meter re-laid to the new width.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.right - outer.left, 1100);
    GetClientRect(window, &client);
    GetWindowRect(levelMeter, &meter);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&meter), 2);
    EXPECT_EQ(meter.right, client.right - 20);
}

TEST(StatusText, SaysHowTheRecordingEndedAndWhatTheFileHolds) {
    // Non-ASCII characters in the path must come through unchanged in every message that names the
    // file.
    const std::wstring path = L"C:\\takes\\f\u00fcr M\u00fcller.wav";
    const struct {
        WPARAM outcome;
        uint64_t keptMs;
        std::wstring text;
    } cases[] = {
        {RECORDING_SAVED, 4000, L"Saved to: " + path},
        {RECORDING_NO_DEVICE, 0, L"Nothing recorded: no audio capture device was found. No file was created."},
        {RECORDING_DEVICE_FAILED, 0,
         L"Nothing recorded: the audio capture device could not be started. No file was created."},
        {RECORDING_FORMAT_UNSUPPORTED, 0,
         L"Nothing recorded: the capture device's sample format is not supported. No file was created."},
        {RECORDING_FILE_NOT_CREATED, 0, L"Nothing recorded: the file could not be opened for writing: " + path},
        {RECORDING_WRITE_FAILED, 12345,
         L"Recording stopped early: writing to the file failed. 12.3 s of audio kept in: " + path},
        {RECORDING_DEVICE_LOST, 61000,
         L"Recording stopped early: the capture device went away. 1:01 of audio kept in: " + path},
        {RECORDING_NO_AUDIO, 0,
         L"Nothing recorded: no audio arrived from the capture device. The file holds no audio: " + path},
        {RECORDING_ACCESS_DENIED, 0,
         L"Nothing recorded: Windows does not let this program use the microphone. Turn on \"Let desktop apps "
         L"access your microphone\" in Settings > Privacy > Microphone. No file was created."},
        {RECORDING_DEVICE_IN_USE, 0,
         L"Nothing recorded: another program holds the capture device for itself (exclusive mode), such as a "
         L"call or audio program. Close it, then try again. No file was created."},
        {RECORDING_MICROPHONE_GONE, 0,
         L"Nothing recorded: the chosen microphone is not connected. Connect it, or choose another one in the "
         L"list. No file was created."},
    };
    // keptMs 12345 shows as 12.3 s and 61000 as 1:01, the same forms durationText gives below.
    for (const auto& c : cases) EXPECT_EQ(recordingStatusText(c.outcome, path, c.keptMs), c.text) << c.outcome;
}

TEST(StatusText, TheWaitForALostMicrophoneCountsUpInMinutesAndSeconds) {
    const struct {
        uint64_t waitedMs;
        const wchar_t* clock;
    } cases[] = {{0, L"0:00"}, {999, L"0:00"}, {7000, L"0:07"}, {59999, L"0:59"}, {61000, L"1:01"},
                 {3599000, L"59:59"}, {3723000, L"1:02:03"}};
    // Whole seconds only: 999 ms is 0:00 and 59999 ms is 0:59. Hours appear from an hour on, so
    // 3723000 ms is 1:02:03.
    for (const auto& c : cases)
        EXPECT_EQ(microphoneWaitingText(c.waitedMs),
                  std::wstring(L"Microphone lost: waiting for it to come back (") + c.clock + L")")
            << c.waitedMs;
    // The microphone's name is quoted in the message.
    EXPECT_EQ(microphoneGoneText(L"USB Mic"), L"Nothing recorded: the microphone \"USB Mic\" is not connected. "
                                              L"Connect it, or choose another one in the list. No file was created.");
}

TEST(StatusText, ARecordingWithGapsSaysHowManyAndHowMuchIsMissing) {
    const std::wstring path = L"C:\\takes\\gappy.wav";
    const struct {
        WPARAM outcome;
        uint64_t keptMs;
        RecordingGaps gaps;
        std::wstring text;
    } cases[] = {
        {RECORDING_SAVED, 9000, {0, 0, false}, L"Saved to: " + path},
        {RECORDING_SAVED, 9000, {1, 5200, false}, L"Saved with 1 gap (5.2 s of audio missing) to: " + path},
        {RECORDING_SAVED, 9000, {3, 1500, true}, L"Saved with 3 gaps (at least 1.5 s of audio missing) to: " + path},
        {RECORDING_SAVED, 9000, {1, 0, true}, L"Saved with 1 gap (length unknown) to: " + path},
        {RECORDING_SAVED, 9000, {1, 10, false}, L"Saved with 1 gap (10 ms of audio missing) to: " + path},
        {RECORDING_WRITE_FAILED, 12345, {2, 61000, false},
         L"Recording stopped early: writing to the file failed. 12.3 s of audio, with 2 gaps (1:01 of audio "
         L"missing), kept in: " + path},
    };
    // Gaps are given as count, missing milliseconds and a flag. With the flag set, the length
    // reads "at least", or "length unknown" when it is zero. A plain save without gaps keeps the
    // short text.
    for (const auto& c : cases) EXPECT_EQ(recordingStatusText(c.outcome, path, c.keptMs, c.gaps), c.text);
}

TEST(StatusText, DurationsReadAsAPersonWouldSayThem) {
    const struct {
        uint64_t ms;
        const wchar_t* text;
    } cases[] = {{0, L"0 ms"},       {99, L"99 ms"},       {100, L"0.1 s"},           {950, L"0.9 s"},
                 {59999, L"59.9 s"},
                 {60000, L"1:00"},   {3599999, L"59:59"}, {3600000, L"1:00:00"},     {36061000, L"10:01:01"}};
    // Under 100 ms the text is whole milliseconds. After that tenths of a second are cut, not
    // rounded: 950 is 0.9 s and 59999 is 59.9 s. From a minute it switches to m:ss, and from an
    // hour to h:mm:ss.
    for (const auto& c : cases) EXPECT_EQ(durationText(c.ms), c.text) << c.ms;
}

TEST(Readouts, TimeSizeAndTimeLeftReadAsARecorderShowsThem) {
    const struct {
        uint64_t ms;
        const wchar_t* text;
    } clocks[] = {{0, L"0:00:00.0"}, {99, L"0:00:00.0"}, {754567, L"0:12:34.5"}, {36061999, L"10:01:01.9"}};
    // Tenths are cut as well: 754567 ms is 12 min 34.567 s, shown as 0:12:34.5.
    for (const auto& c : clocks) EXPECT_EQ(clockText(c.ms), c.text) << c.ms;
    const struct {
        uint64_t bytes;
        const wchar_t* text;
    } sizes[] = {{44, L"0.0 MB"},           {104858, L"0.1 MB"},           {144912044, L"138.1 MB"},
                 {1073741823, L"1023.9 MB"}, {1073741824, L"1.00 GB"},       {4294967295, L"3.99 GB"}};
    // Sizes are in units of 1048576 bytes with tenths cut: 144912044 is 138.199, shown as 138.1.
    // From 1073741824 bytes two decimals in GB: 4294967295 is 3.9999, shown as 3.99.
    for (const auto& c : sizes) EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
    const struct {
        uint64_t seconds;
        const wchar_t* text;
    } lefts[] = {{0, L"0 s"},        {59, L"59 s"},      {252, L"4 min 12 s"}, {599, L"9 min 59 s"},
                 {600, L"10 min"},   {2549, L"42 min"},  {3569, L"59 min"},    {3570, L"1 h 0 min"},
                 {20400, L"5 h 40 min"}};
    // Under 600 s both minutes and seconds show. From 600 s minutes are rounded to the nearest:
    // 3569 s (59.48 min) stays 59 min, while 3570 s (59.5 min) becomes 1 h 0 min.
    for (const auto& c : lefts) EXPECT_EQ(timeLeftText(c.seconds), c.text) << c.seconds;
    // (1000 - 200) / 100 = 8 s. Bytes already past the limit give 0, and a zero rate gives 0
    // instead of dividing by zero.
    EXPECT_EQ(secondsUntilFull(1000, 200, 100), 8u);
    EXPECT_EQ(secondsUntilFull(1000, 1200, 100), 0u) << "already past the limit";
    EXPECT_EQ(secondsUntilFull(1000, 0, 0), 0u) << "no rate";
}

TEST(Readouts, TheRecordingLineCountsDownToAFullDiskAndCountsMarkersAndGapsSoFar) {
    constexpr uint32_t rate = 192000;  // 48000 Hz stereo
    constexpr uint64_t unknown = UINT64_MAX;
    const struct {
        const char* name;
        RecordingFigures figures;
        std::wstring text;
        bool warning;
    } cases[] = {
        {"format not known yet", {0, 0, 0, unknown}, L"", false},
        {"hours on disk", {rate, rate * 754ull + 96000, rate * 754ull + 96000, rate * 754ull + rate * 20400ull},
         L"0:12:34.5   138.1 MB   5 h 40 min left on disk", false},
        {"the disk nearly full", {rate, rate * 10ull, rate * 10ull, rate * 262ull},
         L"0:00:10.0   1.8 MB   Disk almost full: only 4 min 12 s left", true},
        {"the disk full", {rate, rate * 10ull, rate * 10ull, rate * 5ull},
         L"0:00:10.0   1.8 MB   Disk almost full: only 0 s left", true},
        {"no reading of the disk", {rate, 0, 0, unknown}, L"0:00:00.0   0.0 MB", false},
        {"past 4 GiB only the disk counts", {rate, 4200000000ull, 4200000000ull, 4200000000ull + rate * 10800ull},
         L"6:04:35.0   3.91 GB   3 h 0 min left on disk", false},
        {"markers and a gap so far", {rate, rate * 10ull, rate * 10ull, unknown, 3, 1, 20},
         L"0:00:10.0   1.8 MB   3 markers   1 gap, 20 ms", false},
        {"one marker, two gaps", {rate, rate * 10ull, rate * 10ull, rate * 262ull, 1, 2, 1500},
         L"0:00:10.0   1.8 MB   Disk almost full: only 4 min 12 s left   1 marker   2 gaps, 1.5 s", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra figures are markers, gaps and missing milliseconds. Counts of 1 take the
        // singular, and the gap length uses durationText.
        const RecordingLine line = recordingLine(c.figures);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.warning, c.warning);
    }
    EXPECT_EQ(recordedLine(754567, 144912044), L"0:12:34.5   138.1 MB");
}

TEST(Readouts, EveryExportReachesItsEndInTheLineNewestFirst) {
    std::vector<ExportEntry> exports;
    // With no exports the bar reads -1, and with every export ended it reads 1000.
    EXPECT_EQ(exportBarPermille(exports), -1) << "no bar before the first export";
    // Each step: what arrives, then the line and the bar.
    const struct {
        char what;  // s: started, p: progress, f: finished
        WPARAM id;
        LPARAM value;
        bool known;
        std::wstring line;
        int bar;
    } steps[] = {
        {'s', 1, 0, true, L"Exporting 0 %: a.mp3", 0},
        {'p', 1, 456, true, L"Exporting 45 %: a.mp3", 456},
        {'s', 2, 0, true, L"Exporting 0 %: b.mp3   Exporting 45 %: a.mp3", 0},
        {'p', 2, 2000, true, L"Exporting 100 %: b.mp3   Exporting 45 %: a.mp3", 1000},
        {'p', 9, 10, false, L"Exporting 100 %: b.mp3   Exporting 45 %: a.mp3", 1000},
        {'f', 2, 3723000, true, L"Exported to: b.mp3 (1:02:03)   Exporting 45 %: a.mp3", 456},
        // The older one ends after the newer: both ends stay in the line.
        {'f', 1, EXPORT_FAILED, true, L"Exported to: b.mp3 (1:02:03)   Export failed: a.mp3", 1000},
        {'p', 1, 700, false, L"Exported to: b.mp3 (1:02:03)   Export failed: a.mp3", 1000},
        // A new start drops the ends already told.
        {'s', 3, 0, true, L"Exporting 0 %: c.mp3", 0},
        {'f', 3, 50, true, L"Exported to: c.mp3 (50 ms)", 1000},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.what << step.id);
        bool known = true;
        // The file name comes from the id: 1 is a.mp3, 2 is b.mp3, 3 is c.mp3.
        if (step.what == 's') addStartedExport(exports, step.id, std::wstring(1, wchar_t(L'a' + step.id - 1)) + L".mp3");
        // Progress for an unknown or already finished id returns false and leaves the line and the
        // bar alone. Progress of 2000 is held at 1000, shown as 100 %.
        if (step.what == 'p') known = applyExportProgress(exports, step.id, step.value);
        // A finish carries the length in milliseconds, or EXPORT_FAILED. The bar then follows the
        // export still running (456), or reads 1000 once none runs.
        if (step.what == 'f') known = applyExportFinished(exports, step.id, step.value);
        EXPECT_EQ(known, step.known);
        EXPECT_EQ(exportLineText(exports), step.line);
        EXPECT_EQ(exportBarPermille(exports), step.bar);
    }
    ExportEntry failedFirst{7, L"d.mp3", ExportState::Failed, 300, 0};
    // A failed export leaves the bar at 0, not full.
    EXPECT_EQ(exportBarPermille({failedFirst}), 0) << "a failed export leaves no full bar";
}

TEST_F(MainWindowTest, TheStatusSaysWhereARecordingGoesWhileItRuns) {
    outputPath = L"C:\\takes\\second.wav";
    SetWindowTextW(statusLabel, L"Saved to: C:\\takes\\first.wav");
    isRecording.store(true);
    // The start message only rewrites the status with outputPath; the isRecording flag set just
    // before must survive it.
    EXPECT_EQ(SendMessageW(window, WM_RECORDING_STARTED, 0, 0), 0);
    EXPECT_EQ(windowText(statusLabel), L"Recording to: C:\\takes\\second.wav");
    EXPECT_TRUE(isRecording.load()) << "the start changes no flag";
    // "Stop" while the worker still finishes the file: it no longer records.
    captureActive.store(true);
    // With captureActive still true, Stop shows that the file is being finished rather than saved.
    EXPECT_EQ(SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_STOP, BN_CLICKED), 0), 0);
    EXPECT_EQ(windowText(statusLabel), L"Finishing the recording: C:\\takes\\second.wav");
    captureActive.store(false);
    // The worker's report after lowering captureActive turns the status into the saved text.
    EXPECT_EQ(SendMessageW(window, WM_RECORDING_SAVED, RECORDING_SAVED, 500), 0);
    EXPECT_EQ(windowText(statusLabel), L"Saved to: C:\\takes\\second.wav");
}

TEST_F(MainWindowTest, TheRecordingLineFollowsTheRecording) {
    constexpr uint64_t rate = 96000;  // 48000 Hz mono
    // 96000 bytes a second with 3 s queued and on disk reads 0:00:03.0 and 0.2 MB (288000 bytes,
    // tenths cut). The 7200 s of headroom reads 2 h 0 min.
    recordingBytesPerSecond.store(rate);
    recordingBytesQueued.store(rate * 3);
    recordingBytesOnDisk.store(rate * 3);
    recordingDiskLimitBytes.store(rate * 3 + rate * 7200);
    isRecording.store(true);
    SendMessageW(window, WM_RECORDING_STARTED, 0, 0);
    EXPECT_EQ(windowText(recordingInfoLabel), L"0:00:03.0   0.2 MB   2 h 0 min left on disk");
    HDC dc = GetDC(recordingInfoLabel);
    const auto colourOf = [&](HWND control) {
        // Asks the window procedure for the label's colours on the label's own DC. The returned
        // brush must be the window colour, and the text colour it sets on the DC is read back.
        const LRESULT brush = SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control));
        EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
        return GetTextColor(dc);
    };
    EXPECT_EQ(colourOf(recordingInfoLabel), GetSysColor(COLOR_WINDOWTEXT));
    // Audio that reaches the writer shows at once, a burst of it too.
    recordingBytesQueued.store(rate * 4);
    // A level update rewrites the line at once from the queued bytes, without waiting for the
    // timer.
    SendMessageW(window, WM_LEVEL_UPDATE, 0, 0);
    EXPECT_EQ(windowText(recordingInfoLabel), L"0:00:04.0   0.2 MB   2 h 0 min left on disk");

    // The disk nearly full: a tick of the timer later the line warns, in words and in red.
    recordingDiskLimitBytes.store(rate * 4 + rate * 30);
    const std::wstring warning = L"0:00:04.0   0.2 MB   Disk almost full: only 30 s left";
    for (ULONGLONG end = GetTickCount64() + 5000; windowText(recordingInfoLabel) != warning && GetTickCount64() < end;)
        pumpMessages(50);
    EXPECT_EQ(windowText(recordingInfoLabel), warning);
    EXPECT_EQ(colourOf(recordingInfoLabel), RGB(200, 0, 0));
    EXPECT_EQ(colourOf(statusLabel), GetSysColor(COLOR_WINDOWTEXT)) << "only the recording line warns";

    // Its end leaves the length and size of the file; a run that made no file leaves nothing.
    SendMessageW(window, WM_RECORDING_SAVED, RECORDING_SAVED, 3000);
    EXPECT_EQ(windowText(recordingInfoLabel), L"0:00:03.0   0.2 MB");
    EXPECT_EQ(colourOf(recordingInfoLabel), GetSysColor(COLOR_WINDOWTEXT));
    recordingBytesQueued.store(rate * 5);
    SendMessageW(window, WM_LEVEL_UPDATE, 0, 0);
    // Two refresh periods with new queued bytes must change nothing, since the refreshing has
    // stopped.
    pumpMessages(2 * RECORDING_LINE_REFRESH_MS);
    EXPECT_EQ(windowText(recordingInfoLabel), L"0:00:03.0   0.2 MB") << "the refreshing stopped";
    // An outcome that created no file empties the line. The rate is reset afterwards because it is
    // a global later tests would see.
    SendMessageW(window, WM_RECORDING_SAVED, RECORDING_NO_DEVICE, 0);
    EXPECT_EQ(windowText(recordingInfoLabel), L"");
    ReleaseDC(recordingInfoLabel, dc);
    recordingBytesPerSecond.store(0);
}

TEST_F(MainWindowTest, RecordingSavedTellsTheOutcomeAndReturnsToIdle) {
    outputPath = L"C:\\takes\\first.wav";
    const struct {
        WPARAM outcome;
        LPARAM keptMs;
    } ends[] = {{RECORDING_SAVED, 3000}, {RECORDING_NO_DEVICE, 0}, {RECORDING_WRITE_FAILED, 1500}};
    for (const auto& end : ends) {
        isRecording.store(true);
        EXPECT_EQ(SendMessageW(window, WM_RECORDING_SAVED, end.outcome, end.keptMs), 0);
        // Each outcome must give the same status that recordingStatusText builds, and must clear
        // isRecording.
        EXPECT_EQ(windowText(statusLabel), recordingStatusText(end.outcome, outputPath, end.keptMs));
        EXPECT_FALSE(isRecording.load());
    }
    // rfind with position 0 is a prefix test: the last outcome, a failed write, must begin with
    // "Recording stopped early".
    EXPECT_EQ(windowText(statusLabel).rfind(L"Recording stopped early", 0), 0u);
}

TEST_F(MainWindowTest, RecordingSavedTellsTheGapsTheWorkerPublished) {
    outputPath = L"C:\\takes\\second.wav";
    // The window procedure reads the gaps from these globals that the worker publishes, not from
    // the message.
    lastRecordingGaps.store(2);
    lastRecordingMissingMs.store(1500);
    lastRecordingGapLengthUnknown.store(false);
    isRecording.store(true);
    SendMessageW(window, WM_RECORDING_SAVED, RECORDING_SAVED, 9000);
    EXPECT_EQ(windowText(statusLabel), L"Saved with 2 gaps (1.5 s of audio missing) to: C:\\takes\\second.wav");
    // The gap globals are zeroed again, and the second report reverts to the plain saved text.
    lastRecordingGaps.store(0);
    lastRecordingMissingMs.store(0);
    SendMessageW(window, WM_RECORDING_SAVED, RECORDING_SAVED, 9000);
    EXPECT_EQ(windowText(statusLabel), L"Saved to: C:\\takes\\second.wav");
}

TEST_F(MainWindowTest, StopActsWhateverTheNotificationCode) {
    isRecording.store(true);
    // A double-click notification still stops: isRecording is lowered and stopRequested raised.
    EXPECT_EQ(SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_STOP, BN_DOUBLECLICKED), 0), 0);
    EXPECT_FALSE(isRecording.load());
    EXPECT_TRUE(stopRequested.load());
    // An id with no control changes nothing, and the status stays "Ready".
    EXPECT_EQ(SendMessageW(window, WM_COMMAND, MAKEWPARAM(77, 0), 0), 0);
    EXPECT_EQ(windowText(statusLabel), L"Ready");
}

TEST_F(MainWindowTest, StartIsRefusedWhileACaptureIsSettingUpRunningOrFinishing) {
    struct State {
        bool recording, active;
    } states[] = {{false, true}, {true, true}, {true, false}};
    for (const State& s : states) {
        SCOPED_TRACE(testing::Message() << s.recording << s.active);
        isRecording.store(s.recording);
        captureActive.store(s.active);
        fillTraces();
        // The click is posted to the button, not sent, so a dialog opened by mistake would not
        // block the test. The timeout of 0 then checks that none is up right now.
        PostMessageW(GetDlgItem(window, ID_START_RECORDING), BM_CLICK, 0, 0);
        pumpMessages(300);
        EXPECT_EQ(waitForDialog(window, 0), nullptr);
        // A refused start must leave both traces as fillTraces left them.
        EXPECT_EQ(waveformSize(), 100u) << "a refused start leaves the traces";
        EXPECT_EQ(spectrumSize(), 4096u);
    }
}

TEST_F(MainWindowTest, ACancelledStartClearsBothTracesAndNothingElse) {
    fillTraces();
    // The user thread cancels the save dialog. The SendMessage below blocks in that dialog until
    // then.
    std::thread user([&] {
        HWND dialog = waitForDialog(window, 10000);
        ASSERT_NE(dialog, nullptr);
        cancelDialog(dialog);
    });
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(ID_START_RECORDING, BN_CLICKED), 0);
    user.join();
    // Cancelling empties both traces but keeps outputPath, keeps both flags down and keeps the
    // status "Ready".
    EXPECT_EQ(waveformSize(), 0u);
    EXPECT_EQ(spectrumSize(), 0u);
    EXPECT_EQ(outputPath, L"output.wav");
    EXPECT_FALSE(captureActive.load());
    EXPECT_FALSE(isRecording.load());
    EXPECT_EQ(windowText(statusLabel), L"Ready");
}

namespace {

// The status line's text at the moment the main window receives WM_DESTROY.
std::wstring statusAtDestroy;

// Notes the status line's text when the main window is being destroyed.
LRESULT CALLBACK noteStatusAtDestroy(int code, WPARAM wParam, LPARAM lParam) {
    // A WH_CALLWNDPROC hook sees each sent message before the window procedure handles it. Reading
    // the status at WM_DESTROY catches it before the labels are torn down.
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_DESTROY && call->hwnd == mainWindow) statusAtDestroy = windowText(statusLabel);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

TEST_F(MainWindowTest, ACloseDuringACaptureIsCarriedOutOnceTheCaptureHasReported) {
    outputPath = L"C:\\takes\\closing.wav";
    isRecording.store(true);
    captureActive.store(true);
    // A close while a capture is active does not destroy the window. It lowers isRecording and
    // raises stopRequested, then waits for the worker's report.
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window)) << "the window stays while the worker finishes";
    EXPECT_FALSE(isRecording.load());
    EXPECT_TRUE(stopRequested.load());

    // Meanwhile the buttons open no dialog that would keep the window open.
    captureActive.store(false);
    PostMessageW(GetDlgItem(window, ID_EXPORT_MP3), BM_CLICK, 0, 0);
    PostMessageW(GetDlgItem(window, ID_START_RECORDING), BM_CLICK, 0, 0);
    pumpMessages(300);
    EXPECT_EQ(waitForDialog(window, 0), nullptr);
    EXPECT_TRUE(IsWindow(window));

    // The worker lowers captureActive, then reports: the status is set, then the window closes.
    statusAtDestroy.clear();
    // The hook is installed only on this thread and only around the report, so it sees just this
    // WM_DESTROY.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, noteStatusAtDestroy, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The report must first set the saved status and then carry out the pending close, in that
    // order.
    EXPECT_EQ(SendMessageW(window, WM_RECORDING_SAVED, RECORDING_SAVED, 1000), 0);
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(IsWindow(window)) << "the close was not carried out";
    EXPECT_EQ(statusAtDestroy, L"Saved to: C:\\takes\\closing.wav");
    MSG msg;
    // The quit code is 0. renderRunning must be false after the destroy, and it is restored for
    // the tests that follow.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "destroy posts the quit message";
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_FALSE(renderRunning.load());
    renderRunning.store(true);
}

TEST_F(MainWindowTest, ACloseWithoutACaptureDestroysAtOnceAndAReportLaterClosesNothing) {
    // A recording that ends without a close leaves the window open.
    captureActive.store(false);
    // With no close pending, a report leaves the window open. A later WM_CLOSE with no capture
    // destroys it at once and posts WM_QUIT.
    EXPECT_EQ(SendMessageW(window, WM_RECORDING_SAVED, RECORDING_SAVED, 1000), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    renderRunning.store(true);
}

TEST_F(MainWindowTest, OwnerDrawForAnotherControlAndLevelUpdates) {
    DRAWITEMSTRUCT item{};
    item.CtlID = 5;
    // A draw request for control 5 is answered with 0.
    EXPECT_EQ(SendMessageW(window, WM_DRAWITEM, 5, reinterpret_cast<LPARAM>(&item)), 0);
    // ValidateRect clears any pending repaint, so GetUpdateRect afterwards shows only what the
    // level update invalidated.
    ValidateRect(levelMeter, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_LEVEL_UPDATE, 0, 0), 0);
    // A level repaints the bar's rows of the scale's width; the scale under it stays.
    RECT dirty;
    // The region starts at the left, stops short of the meter's right end and is 18 rows tall.
    EXPECT_TRUE(GetUpdateRect(levelMeter, &dirty, FALSE));
    EXPECT_EQ(dirty.left, 0);
    EXPECT_EQ(dirty.right, 1160 - 110 - 8);
    EXPECT_EQ(dirty.bottom, 18);
    // A new clipped sample repaints the clip indicator at the right end too; as it comes within
    // the same frame, its repaint waits for the frame's end, however many more arrive.
    ValidateRect(levelMeter, nullptr);
    clippedSamples.store(5);
    // Five updates with clipped samples invalidate nothing yet. The clip repaint waits for the
    // timer with id 50.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SendMessageW(window, WM_LEVEL_UPDATE, 0, 0), 0);
    EXPECT_FALSE(GetUpdateRect(levelMeter, &dirty, FALSE));
    MSG timer{};
    while (!PeekMessageW(&timer, window, WM_TIMER, WM_TIMER, PM_REMOVE) || timer.wParam != 50) Sleep(1);
    DispatchMessageW(&timer);
    EXPECT_TRUE(GetUpdateRect(levelMeter, &dirty, FALSE));
    EXPECT_EQ(dirty.right, 1160);
    EXPECT_EQ(dirty.bottom, 40);
    clippedSamples.store(0);
}

TEST_F(MainWindowTest, ClosingWhileTheMissingSpectrumIsReportedEndsStartUpWithoutARenderThread) {
    // GLFW must be initialised before start-up can create either surface.
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // With its host gone, the spectrum surface cannot be created, and start-up says so in a box.
    DestroyWindow(spectrumHost);
    std::atomic<bool> boxShown{false};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread user([&] {
        // The error box runs its own modal loop on the UI thread. The WM_CLOSE posted while it is
        // up is handled inside that loop.
        HWND box = waitForThreadDialog(uiThread, 20000, L"Error");
        if (!box) return;
        boxShown = messageBoxText(box) == L"Failed to create Spectrum GL window";
        // The user closes the main window while the box is still up.
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    // Start-up must return without starting a render thread, having already destroyed the window
    // and posted WM_QUIT.
    embedSurfacesAndStartRendering();
    user.join();
    EXPECT_TRUE(boxShown.load());
    EXPECT_FALSE(IsWindow(window)) << "the close was not handled while the box was up";
    EXPECT_FALSE(renderThread.joinable()) << "a render thread was started after the shutdown";
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the program would not end";
    renderRunning.store(true);
}

TEST_F(MainWindowTest, StartUpEmbedsBothSurfacesAndTheCloseJoinsTheRenderThread) {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // With both hosts present, both surfaces exist and the render thread runs. The close must join
    // the thread before the window is gone.
    embedSurfacesAndStartRendering();
    EXPECT_NE(waveformSurface, nullptr);
    EXPECT_NE(spectrumSurface, nullptr);
    EXPECT_TRUE(renderThread.joinable());
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(renderThread.joinable()) << "the destroy did not join the render thread";
    renderRunning.store(true);
}

namespace {

// Refuses, as Windows does across DPI awarenesses, to re-parent a window into the waveform host.
HWND WINAPI refuseTheWaveformHost(HWND child, HWND newParent) {
    // Has SetParent's signature, so it can stand in the reparentSurface pointer. Every parent
    // other than the waveform host goes through SetParent.
    return newParent == waveformHost ? nullptr : SetParent(child, newParent);
}

}  // namespace

TEST_F(MainWindowTest, AWaveformSurfaceThatCannotBeEmbeddedIsGoneAndToldOnce) {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // Every error box the UI thread shows, each read and dismissed once.
    std::vector<std::wstring> boxes;
    std::atomic<bool> startUpDone{false};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread user([&] {
        std::vector<HWND> seen;
        // Polls every 50 ms for error boxes of the UI thread. The seen list stops a box still
        // closing from being read twice.
        while (!startUpDone.load()) {
            HWND box = waitForThreadDialog(uiThread, 50, L"Error");
            if (!box || std::find(seen.begin(), seen.end(), box) != seen.end()) continue;
            seen.push_back(box);
            boxes.push_back(messageBoxText(box));
            dismissMessageBox(box);
        }
    });
    // The pointer is restored to SetParent right after start-up, so later tests embed normally.
    reparentSurface = refuseTheWaveformHost;
    embedSurfacesAndStartRendering();
    reparentSurface = SetParent;
    startUpDone = true;
    user.join();

    // Exactly one box is expected. The waveform surface counts as missing and its host has no
    // child, while the spectrum surface is embedded and rendering goes on.
    EXPECT_EQ(boxes, (std::vector<std::wstring>{
                         L"The live waveform cannot be shown in the window. Recording and export still work."}));
    EXPECT_EQ(waveformSurface, nullptr) << "a surface outside its host is treated as missing";
    EXPECT_EQ(GetWindow(waveformHost, GW_CHILD), nullptr);
    ASSERT_NE(spectrumSurface, nullptr);
    EXPECT_NE(GetWindow(spectrumHost, GW_CHILD), nullptr);
    EXPECT_TRUE(renderThread.joinable()) << "the program goes on without the waveform";
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(renderThread.joinable());
    renderRunning.store(true);
    // The surface pointers are globals, reset so later tests start without them.
    waveformSurface = nullptr;
    spectrumSurface = nullptr;
}

TEST_F(MainWindowTest, EnterWithNoButtonFocusedPressesNothing) {
    // The dialog manager would otherwise send IDOK, the id of Start Recording.
    SetFocus(window);
    const LRESULT none = SendMessageW(window, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(none), DC_HASDEFID);
    EXPECT_EQ(GetDlgItem(window, LOWORD(none)), nullptr) << "Enter would press control " << LOWORD(none);
    SetFocus(stopButton);
    // With Stop focused, Stop becomes the default, so Enter presses the focused button.
    EXPECT_EQ(SendMessageW(window, DM_GETDEFID, 0, 0), MAKELRESULT(ID_STOP, DC_HASDEFID));
}
