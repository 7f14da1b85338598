// When a capture stream counts as lost, and how much audio a seam between two streams misses.
// Pure, so tests reach them with tables.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <string>

#include "recording/gaps.h"

// A running shared-mode stream delivers a packet every device period, silent ones included; one
// that has delivered nothing this long has lost its device (Wine's way of telling).
constexpr uint64_t SILENT_STREAM_LOSS_MS = 2000;
// How often a lost microphone is tried again.
constexpr uint64_t REOPEN_INTERVAL_MS = 500;

// What the worker knows of its stream at one pass.
struct StreamHealth {
    HRESULT lastCall = S_OK;           // the last packet-size query or GetBuffer
    uint64_t msSinceLastPacket = 0;    // since the stream started, or its last packet
    bool endpointChecked = false;      // a notification came, and the fields below were read
    std::wstring choiceId;             // the chosen endpoint; empty for the default
    std::wstring inUseId;              // the endpoint the stream runs on
    DWORD inUseState = DEVICE_STATE_ACTIVE;
    std::wstring defaultId;            // the default capture endpoint now (empty: none)
};

// Returns true when the stream is to be released and opened again: a failed call, no packet for
// SILENT_STREAM_LOSS_MS, or, after a notification, an endpoint no longer active, or for the
// default a new default.
bool streamLost(const StreamHealth& health);

// Returns the frames of the file's rate missing between the end of the last frame before a seam
// and the first frame after it, both as times in 100-nanosecond units; 0 when they touch or
// overlap.
uint64_t seamMissingFrames(uint64_t lastFrameEnd, uint64_t firstFrameAfter, int32_t fileRate);

// Counts a seam as one gap of missingFrames; the next stream's positions start afresh.
void noteSeam(GapTally& tally, uint64_t missingFrames);
