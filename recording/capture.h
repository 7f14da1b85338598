// The capture worker: records a capture endpoint into a WAV file until isRecording
// is lowered, then posts WM_RECORDING_SAVED to the window, exactly once, whatever happened, with
// how the recording ended and how much audio the file holds (see live_state.h).
#pragma once

#include <windows.h>

#include <string>

// Runs one recording into the file at path; the body of a detached capture thread.
void recordAudio(std::wstring path, HWND window);

// Runs one recording from the capture endpoint with the given id (empty: whatever is the default
// when a stream opens) into the file at path; a lost microphone is waited for and the recording
// goes on in the same file.
void recordFromMicrophone(std::wstring path, HWND window, std::wstring endpointId);
