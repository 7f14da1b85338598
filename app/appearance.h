// How the window looks like a current Windows program: the common controls of the visual styles,
// the system's message font on every control, controls sized to their texts, the program's icon.
#pragma once

#include <windows.h>

#include <vector>

#include "app/controls.h"
#include "app/layout.h"

// The program's icon in the resources (app/voxtrel.ico): id 1, so Explorer shows it first.
constexpr int PROGRAM_ICON_ID = 1;

// The font every control of the main window uses; null until the window is created.
extern HFONT messageFont;

// Registers the common controls the window uses (the progress bar); true when they can be had.
bool initCommonControls();

// Creates the system's message font (the one in the non-client metrics) as it is at dpi; null
// when the system gives none.
HFONT createMessageFont(int dpi = BASE_DPI);

// Measures the texts of the controls in font.
TextMeasures measureTexts(const ControlSpec* controls, int count, HFONT font);

// Gives every control of the table the message font.
void applyMessageFont(const ControlSpec* controls, int count);

// Deletes the message font once no control uses it any more.
void deleteMessageFont();

// Loads the program's icon at the system's size for big (SM_CXICON) or small (SM_CXSMICON) icons.
HICON loadProgramIcon(HINSTANCE instance, bool small);
