#include "recording/markers.h"

std::wstring gapMarkerLabel(uint64_t missingMs) { return L"Gap: " + std::to_wstring(missingMs) + L" ms missing"; }

std::wstring microphoneMarkerLabel(const std::wstring& friendlyName) { return L"Microphone: " + friendlyName; }

std::wstring userMarkerLabel(uint64_t number) { return L"Marker " + std::to_wstring(number); }
