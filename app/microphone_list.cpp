#include "app/microphone_list.h"

#include <vector>

#include "app/controls.h"
#include "recording/audio_seam.h"
#include "recording/devices.h"
#include "recording/live_state.h"

namespace {

IMMDeviceEnumerator* enumerator = nullptr;
bool notificationsRegistered = false;
bool comStarted = false;
// The entries shown, and the user's choice, by id and by the name it had when it was chosen.
std::vector<MicrophoneEntry> entriesShown;
std::wstring chosenId;
std::wstring chosenName;
bool recordingRuns = false;
HWND waitTimerWindow = nullptr;

// Replaces the list's entries with texts and selects the one at index.
void showEntries(const std::vector<MicrophoneEntry>& entries, int index) {
    SendMessageW(microphoneList, CB_RESETCONTENT, 0, 0);
    for (const MicrophoneEntry& entry : entries)
        SendMessageW(microphoneList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text.c_str()));
    SendMessageW(microphoneList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Returns the name of the microphone the recording reads, as the worker published it.
std::wstring microphoneInUse() {
    std::lock_guard<std::mutex> guard(microphoneInUseMutex);
    return microphoneInUseName;
}

// Shows the one entry of a running recording: its microphone, the default's named as in the list.
void showMicrophoneInUse() {
    const std::wstring name = microphoneInUse();
    std::wstring text;
    if (chosenId.empty()) text = name.empty() ? DEFAULT_MICROPHONE_TEXT : std::wstring(DEFAULT_MICROPHONE_TEXT) + L" (" + name + L")";
    else text = name.empty() ? chosenName : name;
    entriesShown = {{chosenId, text}};
    showEntries(entriesShown, 0);
}

// Stops the waiting line's timer, if it runs.
void stopWaitTimer() {
    if (!waitTimerWindow) return;
    KillTimer(waitTimerWindow, MICROPHONE_WAIT_TIMER);
    waitTimerWindow = nullptr;
}

}  // namespace

void startMicrophoneList(HWND window) {
    comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (FAILED(createDeviceEnumerator(&enumerator))) enumerator = nullptr;
    setMicrophoneNotificationWindow(window);
    // NOTE: Wine accepts the registration but never calls the client; the list is rebuilt each
    // time it opens as well.
    if (enumerator)
        notificationsRegistered =
            SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(microphoneNotificationClient()));
    refreshMicrophoneList();
}

void stopMicrophoneList() {
    setMicrophoneNotificationWindow(nullptr);
    if (enumerator && notificationsRegistered)
        (void)enumerator->UnregisterEndpointNotificationCallback(microphoneNotificationClient());
    notificationsRegistered = false;
    if (enumerator) enumerator->Release();
    enumerator = nullptr;
    if (comStarted) CoUninitialize();
    comStarted = false;
    entriesShown.clear();
    chosenId.clear();
    chosenName.clear();
    recordingRuns = false;
    waitTimerWindow = nullptr;  // the window's timers went with it
}

void refreshMicrophoneList() {
    if (!microphoneList) return;
    if (recordingRuns) {
        showMicrophoneInUse();
        return;
    }
    entriesShown = microphoneEntries(readCaptureEndpoints(enumerator), defaultCaptureName(enumerator), chosenId,
                                     chosenName);
    showEntries(entriesShown, microphoneEntryIndex(entriesShown, chosenId));
}

void microphoneChosen() {
    if (recordingRuns) return;
    const LRESULT index = SendMessageW(microphoneList, CB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<size_t>(index) >= entriesShown.size()) return;
    chosenId = entriesShown[static_cast<size_t>(index)].id;
    chosenName = chosenId.empty() ? L"" : entriesShown[static_cast<size_t>(index)].text;
    // A device picked while it is away keeps its own name, not what the list adds to it.
    const std::wstring suffix = NOT_CONNECTED_SUFFIX;
    if (chosenName.size() > suffix.size() && chosenName.compare(chosenName.size() - suffix.size(), suffix.size(), suffix) == 0)
        chosenName.resize(chosenName.size() - suffix.size());
}

bool chosenMicrophoneReady(std::wstring& endpointId) {
    endpointId = chosenId;
    if (chosenId.empty()) return true;
    if (endpointListedActive(enumerator, chosenId)) return true;
    SetWindowTextW(statusLabel, microphoneGoneText(chosenName).c_str());
    refreshMicrophoneList();
    return false;
}

void microphoneListRecording(bool recording) {
    recordingRuns = recording;
    if (!recording) {
        stopWaitTimer();
        {
            std::lock_guard<std::mutex> guard(microphoneInUseMutex);
            microphoneInUseName.clear();
        }
    }
    EnableWindow(microphoneList, !recording);
    refreshMicrophoneList();
}

void microphoneStateChanged(HWND window, WPARAM state) {
    if (!recordingRuns) return;
    if (state == MICROPHONE_WAITING) {
        refreshMicrophoneWaiting();
        if (!waitTimerWindow && SetTimer(window, MICROPHONE_WAIT_TIMER, MICROPHONE_WAIT_REFRESH_MS, nullptr))
            waitTimerWindow = window;
        return;
    }
    stopWaitTimer();
    showMicrophoneInUse();
    // Back from waiting: the status says again where the recording goes (or that it is paused),
    // unless Stop was pressed.
    if (!isRecording.load()) return;
    const std::wstring status = recordingPaused.load() ? recordingPausedText(outputPath) : recordingRunningText(outputPath);
    SetWindowTextW(statusLabel, status.c_str());
}

void refreshMicrophoneWaiting() {
    const uint64_t since = microphoneWaitingSince.load();
    if (since == 0 || !isRecording.load()) {
        stopWaitTimer();
        return;
    }
    SetWindowTextW(statusLabel, microphoneWaitingText(GetTickCount64() - since).c_str());
}
