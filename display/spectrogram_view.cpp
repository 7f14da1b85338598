#include "display/spectrogram_view.h"

#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "display/gl_surface.h"

namespace {

// The texture and what it holds; the texture is a power of two in each direction, as OpenGL 1.1
// asks, and the picture uses its lower left width x height texels.
struct View {
    GLuint texture = 0;
    int textureWidth = 0, textureHeight = 0;
    int width = 0, height = 0;
    int32_t sampleRate = 0;
    bool holdsColumns = false;
    uint64_t newestPixel = 0;  // the newest pixel of the time axis in the texture, when holdsColumns
};

View view;

// Makes the texture big enough for width x height; false when GL refuses.
bool prepareTexture(int width, int height) {
    if (!view.texture) glGenTextures(1, &view.texture);
    return fitNearestTexture(view.texture, width, height, GL_RGB8, GL_RGB, view.textureWidth, view.textureHeight);
}

// Uploads the time axis's pixels first .. first + count - 1 into their ring columns.
void uploadPixels(const std::deque<SpectrogramColumn>& history, uint64_t first, int count) {
    while (count > 0) {
        const int column = static_cast<int>(first % static_cast<uint64_t>(view.width));
        const int run = std::min(count, view.width - column);  // up to the ring's end
        const std::vector<uint8_t> strip = spectrogramStrip(history, view.sampleRate, view.width, view.height, first, run);
        glTexSubImage2D(GL_TEXTURE_2D, 0, column, 0, run, view.height, GL_RGB, GL_UNSIGNED_BYTE, strip.data());
        first += static_cast<uint64_t>(run);
        count -= run;
    }
}

// Brings the texture up to the history: the columns added since the last call, or all of them.
void updateTexture(const std::deque<SpectrogramColumn>& history, bool rebuild) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (history.empty()) {
        if (rebuild || view.holdsColumns) uploadPixels(history, 0, view.width);  // all dark
        view.holdsColumns = false;
        return;
    }
    const uint64_t newest = spectrogramPixelAt(history.back().endSample, view.sampleRate, view.width);
    const uint64_t width = static_cast<uint64_t>(view.width);
    // The oldest pixel still on the picture, and the first one the texture lacks.
    const uint64_t oldest = newest + 1 >= width ? newest + 1 - width : 0;
    uint64_t first = oldest;
    if (!rebuild && view.holdsColumns) first = std::max(oldest, view.newestPixel + 1);
    if (rebuild || !view.holdsColumns) {
        // Pixels before the stream's start, on a picture not yet full, stay dark.
        if (oldest == 0 && newest + 1 < width) uploadPixels({}, newest + 1, view.width - static_cast<int>(newest + 1));
    }
    if (newest >= first) uploadPixels(history, first, static_cast<int>(newest - first + 1));
    view.newestPixel = newest;
    view.holdsColumns = true;
}

// Draws texels [from, to) of the texture's columns at the surface's columns starting at x.
void drawTextureColumns(int from, int to, int x) {
    if (to <= from) return;
    const float s0 = static_cast<float>(from) / view.textureWidth;
    const float s1 = static_cast<float>(to) / view.textureWidth;
    const float t1 = static_cast<float>(view.height) / view.textureHeight;
    const float right = static_cast<float>(x + to - from);
    glTexCoord2f(s0, 0.0f);
    glVertex2f(static_cast<float>(x), 0.0f);
    glTexCoord2f(s1, 0.0f);
    glVertex2f(right, 0.0f);
    glTexCoord2f(s1, t1);
    glVertex2f(right, static_cast<float>(view.height));
    glTexCoord2f(s0, t1);
    glVertex2f(static_cast<float>(x), static_cast<float>(view.height));
}

// Draws the picture: the ring from just after the newest column, so the newest is at the right edge.
void drawPicture() {
    const int start = view.holdsColumns ? static_cast<int>((view.newestPixel + 1) % static_cast<uint64_t>(view.width)) : 0;
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    drawTextureColumns(start, view.width, 0);
    drawTextureColumns(0, start, view.width - start);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// Draws the gridlines' dashes, one pixel tall, as quads on whole pixels.
void drawGridlines() {
    std::vector<GLfloat> corners;
    for (double hz : gridFrequencies(view.sampleRate)) {
        const int row = frequencyRow(hz, view.sampleRate, view.height);
        if (row < 0 || row >= view.height) continue;
        for (int x = 0; x < view.width; x += SPECTROGRAM_DASH_PERIOD) {
            const GLfloat left = static_cast<GLfloat>(x);
            const GLfloat right = static_cast<GLfloat>(std::min(x + SPECTROGRAM_DASH_ON, view.width));
            const GLfloat bottom = static_cast<GLfloat>(row);
            corners.insert(corners.end(), {left, bottom, right, bottom, right, bottom + 1, left, bottom + 1});
        }
    }
    if (corners.empty()) return;
    glColor3ub(SPECTROGRAM_GRID.r, SPECTROGRAM_GRID.g, SPECTROGRAM_GRID.b);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size() / 2));
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

void drawSpectrogramView(const std::deque<SpectrogramColumn>& history, int32_t sampleRate, int width, int height,
                         bool rebuild) {
    if (width <= 0 || height <= 0) return;
    if (width != view.width || height != view.height || sampleRate != view.sampleRate) rebuild = true;
    view.width = width;
    view.height = height;
    view.sampleRate = sampleRate;
    if (!prepareTexture(width, height)) return;
    updateTexture(history, rebuild);
    glViewport(0, 0, width, height);
    // Pixel coordinates, (0, 0) at the bottom left corner of the surface.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawPicture();
    drawGridlines();
}

void forgetSpectrogramView() {
    if (view.texture) glDeleteTextures(1, &view.texture);
    view = View{};
}
