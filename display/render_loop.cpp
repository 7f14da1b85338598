#include "display/render_loop.h"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "display/spectrogram.h"
#include "display/spectrogram_view.h"
#include "display/trace_vertices.h"
#include "display/waveform_columns.h"
#include "display/waveform_view.h"
#include "recording/live_state.h"

namespace {

// The least time between two frames: at most about 60 a second while audio arrives.
constexpr auto FRAME_PAUSE = std::chrono::milliseconds(16);
// With nothing new, a frame every two seconds all the same, in case an uncovering went unnoticed.
constexpr DWORD SAFETY_REDRAW_MS = 2000;
// A capture whose last packet is older than this counts as silent: the display slows down to
// STALE_CAPTURE_PAUSE_MS between frames. Wine hands audio over in bursts up to a second apart.
constexpr auto AUDIO_STALE = std::chrono::seconds(2);
constexpr DWORD STALE_CAPTURE_PAUSE_MS = 100;
// The least time between two pictures of the spectrogram while columns arrive.
constexpr auto SPECTROGRAM_PAUSE = std::chrono::milliseconds(100);

// The spectrogram's columns of the last moments; the render thread's alone.
std::deque<SpectrogramColumn> spectrogramHistory;
// The live state's count of starts that emptied the traces, as last seen here.
uint64_t spectrogramClearsSeen = 0;
// The rows the history's colours were worked out for: the spectrogram surface's height.
int spectrogramRows = SPECTROGRAM_HEIGHT;
// Set when the history was emptied or changed other than by new columns at its end, so the
// picture is made anew rather than brought up to date.
bool spectrogramRebuild = true;

// The render thread's copies of the traces, kept between frames: a frame allocates nothing for them.
std::vector<int16_t> waveformCopy;
std::vector<float> spectrumCopy;

// Returns a copy of the waveform history, holding its lock for the copy alone.
const std::vector<int16_t>& copyWaveform() {
    std::lock_guard<std::mutex> guard(waveformMutex);
    waveformCopy.assign(waveformLeft.begin(), waveformLeft.end());
    return waveformCopy;
}

// Returns a copy of the latest spectrum, holding its lock for the copy alone.
const std::vector<float>& copySpectrum() {
    std::lock_guard<std::mutex> guard(spectrumMutex);
    spectrumCopy.assign(spectrumData.begin(), spectrumData.end());
    return spectrumCopy;
}

// Issues one line strip in the given colour, as one vertex array; issues nothing at all for an
// empty list.
void drawStrip(const std::vector<TraceVertex>& vertices, GLfloat red, GLfloat green, GLfloat blue) {
    if (vertices.empty()) return;
    static_assert(sizeof(TraceVertex) == 2 * sizeof(GLfloat), "a vertex is two packed floats");
    glColor3f(red, green, blue);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(vertices.size()));
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Returns the size of the surface's client area, which follows its host; 0 x 0 when it has none.
SIZE surfaceSize(GLFWwindow* window) {
    RECT client{};
    // NOTE: the window's own client rectangle, not glfwGetFramebufferSize, which GLFW allows on
    // the main thread only; GetClientRect may be asked from any thread.
    if (!GetClientRect(glfwGetWin32Window(window), &client)) return SIZE{0, 0};
    return SIZE{client.right, client.bottom};
}

// Works the history's rows and colours out again for another height of the picture.
void reshapeHistory(int rows) {
    for (SpectrogramColumn& column : spectrogramHistory)
        column = spectrogramColumn(column.endSample, column.sampleRate, column.levelsDb, rows);
    spectrogramRows = rows;
    spectrogramRebuild = true;
}

// Moves the analysed blocks waiting in the live state into the history, as rows of the picture,
// and drops what has left the picture; forgets everything after a start emptied the traces.
// Returns whether the picture changed.
bool takeLevelColumns() {
    std::deque<LevelColumn> arrived;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(levelColumnsMutex);
        arrived.swap(levelColumns);
        if (levelColumnsCleared != spectrogramClearsSeen) {
            spectrogramClearsSeen = levelColumnsCleared;
            spectrogramHistory.clear();
            spectrogramRebuild = true;
            changed = true;
        }
    }
    for (const LevelColumn& column : arrived) {
        // A history of another rate (another device) cannot share the picture's time axis.
        if (!spectrogramHistory.empty() && spectrogramHistory.back().sampleRate != column.sampleRate) {
            spectrogramHistory.clear();
            spectrogramRebuild = true;
        }
        spectrogramHistory.push_back(
            spectrogramColumn(column.endSample, column.sampleRate, column.levelsDb, spectrogramRows));
    }
    changed = changed || !arrived.empty();
    if (spectrogramHistory.empty()) return changed;
    const SpectrogramColumn& newest = spectrogramHistory.back();
    const double kept = (SPECTROGRAM_SECONDS + 1.0) * newest.sampleRate;
    while (spectrogramHistory.size() > 1 &&
           static_cast<double>(newest.endSample - spectrogramHistory.front().endSample) > kept)
        spectrogramHistory.pop_front();
    return changed;
}

}  // namespace

void drawFrame(GLFWwindow* window) {
    glfwMakeContextCurrent(window);
    // The surface's own size: it follows its host when the window is resized.
    const SIZE size = surfaceSize(window);
    glViewport(0, 0, size.cx, size.cy);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Each lock is released before its trace is drawn, and the spectrum is copied only after
    // the waveform has been issued, so the two locks are never held together.
    drawWaveformView(window, waveformColumns(copyWaveform(), static_cast<size_t>(std::max(size.cx, 0L)), size.cy),
                     size.cy);
    drawStrip(spectrumVertices(copySpectrum()), 1.0f, 0.0f, 0.0f);
}

void drawTraces(GLFWwindow* window) {
    drawFrame(window);
    glfwSwapBuffers(window);
}

void drawSpectrogramFrame(GLFWwindow* window) {
    glfwMakeContextCurrent(window);
    const SIZE size = surfaceSize(window);
    if (size.cy > 0 && size.cy != spectrogramRows) reshapeHistory(size.cy);
    takeLevelColumns();
    const int32_t rate = spectrogramHistory.empty() ? displaySampleRate.load() : spectrogramHistory.back().sampleRate;
    drawSpectrogramView(spectrogramHistory, rate, size.cx, size.cy, spectrogramRebuild);
    spectrogramRebuild = false;
}

void drawSpectrogram(GLFWwindow* window) {
    drawSpectrogramFrame(window);
    glfwSwapBuffers(window);
}

namespace {

// Returns whether a capture runs and has processed a packet within AUDIO_STALE (the caller keeps
// lastCount and lastChange between calls).
bool audioArriving(uint64_t& lastCount, std::chrono::steady_clock::time_point& lastChange) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t count = packetsProcessed.load();
    if (count != lastCount) {
        lastCount = count;
        lastChange = now;
    }
    return now - lastChange < AUDIO_STALE;
}

// Returns whether the surface must be drawn for its size: it changed since the last call, or it
// changed one frame ago (see the note in drawUntilTold); framesLeft counts those frames down.
bool sizeChanged(GLFWwindow* surface, SIZE& last, int& framesLeft) {
    const SIZE size = surfaceSize(surface);
    if (size.cx != last.cx || size.cy != last.cy) {
        last = size;
        framesLeft = 2;
    }
    if (framesLeft == 0) return false;
    --framesLeft;
    return true;
}

// Draws frames while there is something new, rests otherwise, until renderRunning is cleared or
// the waveform surface is flagged to close. While audio arrives the waveform is drawn at the frame
// pace and the spectrogram whenever a column arrives; otherwise the thread waits for displayWake
// (an uncovered surface, a start, the end) or the safety redraw.
void drawUntilTold() {
    // NOTE: under Wine a reparented GL window's drawable keeps its creation size until its first
    // swap, so the first frame covers only part of each surface; the second follows at once.
    // The same holds after every resize, so a surface whose size changed is drawn twice.
    int framesBeforeResting = 2;
    bool redrawAll = true;
    uint64_t packetsSeen = 0;
    auto packetsChanged = std::chrono::steady_clock::now();
    bool columnsWaiting = false;
    auto spectrogramDrawn = packetsChanged;
    // The packet count of the last waveform frame: a pass without a new packet draws nothing new.
    uint64_t packetsDrawn = 0;
    SIZE waveformSize{}, spectrogramSize{};
    int waveformResized = 0, spectrogramResized = 0;
    while (renderRunning.load()) {
        // Read afresh each pass; a missing surface is never touched, and the loop idles until shutdown.
        GLFWwindow* surface = waveformSurface;
        if (surface) {
            if (glfwWindowShouldClose(surface)) return;
            const uint64_t packets = packetsProcessed.load();
            const bool resized = sizeChanged(surface, waveformSize, waveformResized);
            if (redrawAll || resized || packets != packetsDrawn) {
                drawTraces(surface);
                packetsDrawn = packets;
            }
        }
        GLFWwindow* spectrogram = spectrumSurface;
        // New columns wait for the next draw: the spectrogram is drawn ten times a second while it
        // moves, each time with the few columns of texture that arrived.
        const auto now = std::chrono::steady_clock::now();
        columnsWaiting = takeLevelColumns() || columnsWaiting;
        const bool resized = spectrogram && sizeChanged(spectrogram, spectrogramSize, spectrogramResized);
        if (spectrogram &&
            (redrawAll || resized || (columnsWaiting && now - spectrogramDrawn >= SPECTROGRAM_PAUSE))) {
            drawSpectrogram(spectrogram);
            spectrogramDrawn = now;
            columnsWaiting = false;
        }
        std::this_thread::sleep_for(FRAME_PAUSE);
        if (framesBeforeResting > 0) --framesBeforeResting;
        if (framesBeforeResting > 0 || waveformResized > 0 || spectrogramResized > 0) continue;
        // Under Wine audio comes in bursts, so a recording keeps the frame pace rather than
        // waiting for each packet; a capture that delivers nothing for a while is looked at ten
        // times a second; with no capture the thread rests here.
        DWORD pause = 0;
        if (!captureActive.load()) pause = SAFETY_REDRAW_MS;
        else if (!audioArriving(packetsSeen, packetsChanged)) pause = STALE_CAPTURE_PAUSE_MS;
        redrawAll = WaitForSingleObject(displayWake, pause) == WAIT_OBJECT_0 || pause > 0;
    }
}

}  // namespace

void renderLoop() {
    drawUntilTold();
    // Each texture lives in its surface's context, which must be current to delete it.
    if (GLFWwindow* waveform = waveformSurface) {
        glfwMakeContextCurrent(waveform);
        forgetWaveformView(waveform);
    }
    if (GLFWwindow* spectrogram = spectrumSurface) {
        glfwMakeContextCurrent(spectrogram);
        forgetSpectrogramView();
    }
    // The UI thread destroys the surfaces once this thread has ended, and a window's context must
    // then be current on no other thread; releasing it is harmless when none was taken.
    glfwMakeContextCurrent(nullptr);
}
