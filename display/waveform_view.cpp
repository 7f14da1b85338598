#include "display/waveform_view.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

#include "display/gl_surface.h"

namespace {

// The texture, the surface whose context it lives in, and its size in texels.
struct View {
    GLFWwindow* surface = nullptr;
    GLuint texture = 0;
    int textureWidth = 0, textureHeight = 0;
};

View view;
// The picture's bytes, kept between frames so that a frame allocates nothing.
std::vector<uint8_t> mask;

// Makes the texture big enough for width x rows in surface's context; false when GL refuses.
bool prepareTexture(GLFWwindow* surface, int width, int rows) {
    // A texture name means something only in the context it was made in: another surface (a test's,
    // or a context made anew) starts with a texture of its own.
    if (view.surface != surface || !glIsTexture(view.texture)) view = View{surface};
    if (!view.texture) glGenTextures(1, &view.texture);
    return fitNearestTexture(view.texture, width, rows, GL_LUMINANCE8, GL_LUMINANCE, view.textureWidth,
                             view.textureHeight);
}

}  // namespace

void drawWaveformView(GLFWwindow* surface, const std::vector<ColumnRows>& columns, int rows) {
    const int width = static_cast<int>(columns.size());
    if (width == 0 || rows <= 0 || !prepareTexture(surface, width, rows)) return;
    waveformMask(columns, rows, mask);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, rows, GL_LUMINANCE, GL_UNSIGNED_BYTE, mask.data());
    const float right = static_cast<float>(width) / static_cast<float>(view.textureWidth);
    const float top = static_cast<float>(rows) / static_cast<float>(view.textureHeight);
    glEnable(GL_TEXTURE_2D);
    // The colour times the mask: pure green where a span covers the pixel, black elsewhere.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(right, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(right, top);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, top);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void forgetWaveformView(GLFWwindow* surface) {
    if (view.surface == surface && view.texture) glDeleteTextures(1, &view.texture);
    view = View{};
}
