// The points of a recording that its file names after the audio: pauses and resumptions, gaps,
// changes of microphone and the markers the user sets. The capture worker collects them as the
// recording runs, each at the frame of the file where it happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecordingMarker {
    uint64_t frame = 0;  // frames of the file's data before the point
    std::wstring label;
};

using RecordingMarkers = std::vector<RecordingMarker>;

// The labels of the points the program sets itself.
constexpr const wchar_t* PAUSED_MARKER_LABEL = L"Paused";
constexpr const wchar_t* RESUMED_MARKER_LABEL = L"Resumed";
// A hole whose length the device could not tell.
constexpr const wchar_t* GAP_LENGTH_UNKNOWN_LABEL = L"Gap: length unknown";

// Returns the label of a gap: "Gap: 120 ms missing".
std::wstring gapMarkerLabel(uint64_t missingMs);

// Returns the label of a change to the named microphone: "Microphone: USB Mic".
std::wstring microphoneMarkerLabel(const std::wstring& friendlyName);

// Returns the label of the user's marker with the given number, counted from 1: "Marker 3".
std::wstring userMarkerLabel(uint64_t number);

// Returns the chunks that name the points after a recording's data: a "cue " chunk with one
// point per marker at its frame, and a "LIST" chunk of type "adtl" with a "labl" text (UTF-8)
// for each. Points past framesInFile (audio that never reached the disk) or past the 32-bit
// sample offsets of a cue point are left out; no point at all gives no bytes.
std::vector<unsigned char> markerChunkBytes(const RecordingMarkers& markers, uint64_t framesInFile);

// Returns the UTF-8 form of a label.
std::string labelUtf8(const std::wstring& label);
