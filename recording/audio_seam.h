// The one seam of the capture worker: how it obtains the audio device enumerator. By default the
// system's own enumerator is created; tests hand in their own so each capture call can fail.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

// Creates a device enumerator; follows COM rules (null on failure, caller releases on success).
using CreateDeviceEnumerator = HRESULT (*)(IMMDeviceEnumerator** enumerator);

// Creates the system's device enumerator with CoCreateInstance in every context.
HRESULT createSystemDeviceEnumerator(IMMDeviceEnumerator** enumerator);

// The enumerator factory recordAudio uses; createSystemDeviceEnumerator unless a test replaced it.
extern CreateDeviceEnumerator createDeviceEnumerator;

// Sets the calling thread's execution state; follows SetThreadExecutionState.
using ExecutionStateSetter = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE state);

// What recordAudio asks Windows with to keep the system awake while it records, and to let it
// sleep again; SetThreadExecutionState unless a test watches the calls.
extern ExecutionStateSetter setExecutionState;
