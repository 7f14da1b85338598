// The capture endpoints a recording can come from: the list the window offers, made from the
// endpoints' own data (pure), reading that data from the system, and the one notification client
// through which Windows tells of endpoints added, removed, enabled, disabled and of a new default.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <string>
#include <vector>

// What the list needs of one capture endpoint, as the system reports it.
struct EndpointData {
    std::wstring id;
    std::wstring friendlyName;
    DWORD state = DEVICE_STATE_ACTIVE;
};

// One entry of the microphone list: the endpoint id to record from (empty: whatever is the default
// when the stream opens) and the text shown.
struct MicrophoneEntry {
    std::wstring id;
    std::wstring text;
};

// The first entry's text, and the texts around a name in it or in a device that is gone.
constexpr const wchar_t* DEFAULT_MICROPHONE_TEXT = L"Default microphone";
constexpr const wchar_t* NOT_CONNECTED_SUFFIX = L" (not connected)";

// Returns the list's entries: "Default microphone (NAME of the default)", then every active
// endpoint by its friendly name in the order given, names that occur twice told apart by " (2)",
// " (3)". A chosen endpoint that is no longer active stays, last, as "NAME (not connected)", so a
// refresh never silently changes the user's choice.
std::vector<MicrophoneEntry> microphoneEntries(const std::vector<EndpointData>& endpoints,
                                               const std::wstring& defaultName, const std::wstring& chosenId,
                                               const std::wstring& chosenName);

// Returns the index of the entry for endpoint id in entries; 0 (the default) when none has it.
int microphoneEntryIndex(const std::vector<MicrophoneEntry>& entries, const std::wstring& id);

// Reads every capture endpoint in the system's order (all states, so a chosen one that went away
// can be told apart from one never seen). Empty when the enumeration fails.
std::vector<EndpointData> readCaptureEndpoints(IMMDeviceEnumerator* enumerator);

// Returns the endpoint's id (empty when it cannot be read).
std::wstring endpointId(IMMDevice* device);

// Returns the endpoint's friendly name (empty when it cannot be read).
std::wstring endpointFriendlyName(IMMDevice* device);

// Returns true when the endpoint with the id is among the active capture endpoints now.
// NOTE: Wine keeps answering GetDevice and GetState (active) for a source that went away; only
// its enumeration leaves it out, so this asks the enumeration.
bool endpointListedActive(IMMDeviceEnumerator* enumerator, const std::wstring& id);

// Returns the friendly name of the default capture endpoint for the console role; empty when
// there is none.
std::wstring defaultCaptureName(IMMDeviceEnumerator* enumerator);

// Raised by every endpoint notification, lowered by the capture worker before it checks whether
// its endpoint is still the one to record from.
extern std::atomic<bool> endpointsChanged;

// The program's one notification client. Its callbacks run on a system thread: they raise
// endpointsChanged and post WM_MICROPHONES_CHANGED to the window set here, and nothing else.
IMMNotificationClient* microphoneNotificationClient();
void setMicrophoneNotificationWindow(HWND window);
