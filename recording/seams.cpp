/*
 * Decides whether a capture stream must be reopened and counts the audio lost at the seam to the
 * next stream. streamLost checks the failed call and silence first and reads the endpoint fields
 * only after a notification. seamMissingFrames converts the 100-nanosecond gap to frames, and
 * noteSeam records it in a GapTally.
 */
#include "recording/seams.h"

#include <mmdeviceapi.h>

bool streamLost(const StreamHealth& health) {
    if (FAILED(health.lastCall)) return true;
    if (health.msSinceLastPacket >= SILENT_STREAM_LOSS_MS) return true;
    // Without a notification the endpoint fields were not read, so only the failed-call and
    // silence rules apply.
    if (!health.endpointChecked) return false;
    if (health.inUseState != DEVICE_STATE_ACTIVE) return true;
    // NOTE: an endpoint whose id cannot be read cannot be compared; the other rules still hold.
    return health.choiceId.empty() && !health.inUseId.empty() && health.defaultId != health.inUseId;
}

uint64_t seamMissingFrames(uint64_t lastFrameEnd, uint64_t firstFrameAfter, int32_t fileRate) {
    if (fileRate <= 0 || firstFrameAfter <= lastFrameEnd) return 0;
    const uint64_t ticks = firstFrameAfter - lastFrameEnd;
    constexpr uint64_t TICKS_PER_SECOND = 10000000;
    const uint64_t rate = static_cast<uint64_t>(fileRate);
    // Whole seconds and the remainder are split so the product cannot overflow, and the remainder
    // rounds to nearest: 1,500,000 ticks at 48000 give (1500000 × 48000 + 5000000) / 10000000 =
    // 7200.
    return ticks / TICKS_PER_SECOND * rate + (ticks % TICKS_PER_SECOND * rate + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND;
}

void noteSeam(GapTally& tally, uint64_t missingFrames) {
    ++tally.gaps;
    tally.missingFrames += missingFrames;
    // The per-stream fields are cleared, while gaps and missingFrames keep accumulating across
    // seams.
    tally.packets = 0;
    tally.dropping = false;
    tally.nextPosition = 0;
}
