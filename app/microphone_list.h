// The window's microphone list: filled from the system's capture endpoints at start-up, rebuilt
// when it is opened and when Windows tells of endpoints added, removed, enabled or disabled or a
// new default; disabled while a recording runs, showing the microphone in use; and the waiting
// line while a lost microphone is waited for. UI thread only.
#pragma once

#include <windows.h>

#include <string>

// Refreshes the waiting line once a second while a lost microphone is waited for.
constexpr UINT_PTR MICROPHONE_WAIT_TIMER = 30;
constexpr UINT MICROPHONE_WAIT_REFRESH_MS = 1000;

// Starts COM on the UI thread, registers the endpoint notification client for the window and
// fills the list; stopMicrophoneList undoes it, safe on a start that got only part way.
void startMicrophoneList(HWND window);
void stopMicrophoneList();

// Rebuilds the list from the endpoints as they are now; while a recording runs it only shows the
// microphone in use. For CBN_DROPDOWN and WM_MICROPHONES_CHANGED.
void refreshMicrophoneList();

// Takes the entry the user picked (CBN_SELCHANGE) as the choice for the next Start.
void microphoneChosen();

// Returns the endpoint id to record from (empty: the default), or, when the chosen microphone is
// not connected, sets the status line to say so and returns false.
bool chosenMicrophoneReady(std::wstring& endpointId);

// Disables the list and shows the microphone in use while a recording runs; enables and
// rebuilds it once the recording has ended.
void microphoneListRecording(bool recording);

// Applies the capture worker's WM_MICROPHONE_STATE: the name of the microphone in use, or the
// waiting line that counts up until the microphone is back.
void microphoneStateChanged(HWND window, WPARAM state);

// Shows how long the recording has waited for its microphone; on each wait timer tick.
void refreshMicrophoneWaiting();
