#include "recording/devices.h"

// The one file that defines the property key it reads.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <map>

#include "recording/live_state.h"

std::atomic<bool> endpointsChanged{false};

namespace {

// Returns name, or "name (n)" for the nth endpoint that carries it.
std::wstring numberedName(const std::wstring& name, int n) {
    return n == 1 ? name : name + L" (" + std::to_wstring(n) + L")";
}

}  // namespace

std::vector<MicrophoneEntry> microphoneEntries(const std::vector<EndpointData>& endpoints,
                                               const std::wstring& defaultName, const std::wstring& chosenId,
                                               const std::wstring& chosenName) {
    std::vector<MicrophoneEntry> entries;
    entries.push_back({L"", defaultName.empty() ? DEFAULT_MICROPHONE_TEXT
                                                : std::wstring(DEFAULT_MICROPHONE_TEXT) + L" (" + defaultName + L")"});
    std::map<std::wstring, int> seen;
    bool chosenListed = chosenId.empty();
    for (const EndpointData& endpoint : endpoints) {
        if (endpoint.state != DEVICE_STATE_ACTIVE || endpoint.id.empty()) continue;
        // An endpoint without a name is still a microphone the user may want.
        const std::wstring name = endpoint.friendlyName.empty() ? endpoint.id : endpoint.friendlyName;
        entries.push_back({endpoint.id, numberedName(name, ++seen[name])});
        if (endpoint.id == chosenId) chosenListed = true;
    }
    if (!chosenListed) entries.push_back({chosenId, (chosenName.empty() ? chosenId : chosenName) + NOT_CONNECTED_SUFFIX});
    return entries;
}

int microphoneEntryIndex(const std::vector<MicrophoneEntry>& entries, const std::wstring& id) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) return static_cast<int>(i);
    return 0;
}

std::wstring endpointId(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (!device || FAILED(device->GetId(&id)) || !id) return L"";
    std::wstring text = id;
    CoTaskMemFree(id);
    return text;
}

std::wstring endpointFriendlyName(IMMDevice* device) {
    IPropertyStore* properties = nullptr;
    if (!device || FAILED(device->OpenPropertyStore(STGM_READ, &properties)) || !properties) return L"";
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring name;
    if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
        name = value.pwszVal;
    PropVariantClear(&value);
    properties->Release();
    return name;
}

std::vector<EndpointData> readCaptureEndpoints(IMMDeviceEnumerator* enumerator) {
    std::vector<EndpointData> endpoints;
    IMMDeviceCollection* collection = nullptr;
    if (!enumerator || FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATEMASK_ALL, &collection)))
        return endpoints;
    UINT count = 0;
    if (FAILED(collection->GetCount(&count))) count = 0;
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* device = nullptr;
        if (FAILED(collection->Item(i, &device)) || !device) continue;
        EndpointData endpoint;
        endpoint.id = endpointId(device);
        endpoint.friendlyName = endpointFriendlyName(device);
        if (FAILED(device->GetState(&endpoint.state))) endpoint.state = DEVICE_STATE_NOTPRESENT;
        device->Release();
        endpoints.push_back(std::move(endpoint));
    }
    collection->Release();
    return endpoints;
}

bool endpointListedActive(IMMDeviceEnumerator* enumerator, const std::wstring& id) {
    for (const EndpointData& endpoint : readCaptureEndpoints(enumerator))
        if (endpoint.id == id) return endpoint.state == DEVICE_STATE_ACTIVE;
    return false;
}

std::wstring defaultCaptureName(IMMDeviceEnumerator* enumerator) {
    IMMDevice* device = nullptr;
    if (!enumerator || FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device)) || !device) return L"";
    std::wstring name = endpointFriendlyName(device);
    device->Release();
    return name;
}

namespace {

std::atomic<HWND> notificationWindow{nullptr};

// Tells the window and the capture worker that the endpoints changed; the worker looks for
// itself whether that touches its stream, the window rebuilds its list.
void endpointsMoved() {
    endpointsChanged.store(true);
    if (HWND window = notificationWindow.load()) PostMessageW(window, WM_MICROPHONES_CHANGED, 0, 0);
}

// NOTE: Windows calls these on a thread of its own and may hold its own locks meanwhile: they
// must not wait, take locks or call back into the audio system.
struct MicrophoneNotifications final : IMMNotificationClient {
    // The client lives as long as the process, so counting references has nothing to free.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
        endpointsMoved();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override {
        endpointsMoved();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override {
        endpointsMoved();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole, LPCWSTR) override {
        // A new default speaker changes nothing here.
        if (flow == eCapture) endpointsMoved();
        return S_OK;
    }
    // A renamed endpoint is shown with its new name the next time the list opens.
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

MicrophoneNotifications notifications;

}  // namespace

IMMNotificationClient* microphoneNotificationClient() { return &notifications; }

void setMicrophoneNotificationWindow(HWND window) { notificationWindow.store(window); }
