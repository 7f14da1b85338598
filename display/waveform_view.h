// The waveform on its GL surface: the columns' spans as one texture of the surface's size, drawn
// as one quad, in place of a quad per column (a software renderer pays for every primitive). The
// render thread's alone; it works in the context that is current.
#pragma once

#include <vector>

#include "display/waveform_columns.h"

struct GLFWwindow;

// Draws the columns in green over the current context's viewport, one column per pixel and rows
// pixel rows, leaving the rest as it is; surface is the window whose context is current.
void drawWaveformView(GLFWwindow* surface, const std::vector<ColumnRows>& columns, int rows);

// Deletes the texture; surface's context must be current.
void forgetWaveformView(GLFWwindow* surface);
