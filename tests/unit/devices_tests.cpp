// The microphone list's entries from endpoint data, the channel map, the loss rule and a seam's
// length: pure functions, in tables.
#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>

#include <string>
#include <vector>

#include "recording/channel_map.h"
#include "recording/devices.h"
#include "recording/seams.h"

namespace {

// Joins each entry as "id=text" so a whole list compares in one EXPECT_EQ and a failure shows
// every entry; the default entry has an empty id, so it reads "=…".
std::vector<std::wstring> texts(const std::vector<MicrophoneEntry>& entries) {
    std::vector<std::wstring> result;
    for (const MicrophoneEntry& e : entries) result.push_back(e.id + L"=" + e.text);
    return result;
}

}  // namespace

TEST(MicrophoneEntries, DefaultFirstThenActiveEndpointsInOrderAndTheChoiceKept) {
    const std::vector<EndpointData> endpoints = {
        {L"{a}", L"Laptop Mic", DEVICE_STATE_ACTIVE},
        {L"{b}", L"USB Mic", DEVICE_STATE_ACTIVE},
        {L"{c}", L"Old Headset", DEVICE_STATE_UNPLUGGED},
        {L"{d}", L"USB Mic", DEVICE_STATE_ACTIVE},
        {L"{e}", L"", DEVICE_STATE_ACTIVE},
        {L"{f}", L"Disabled Mic", DEVICE_STATE_DISABLED},
        {L"{g}", L"USB Mic", DEVICE_STATE_ACTIVE},
    };
    // The default comes first, with the default endpoint's name in brackets. Active endpoints
    // follow in their given order. The second and third "USB Mic" become "(2)" and "(3)", an
    // unnamed one shows its id, and the unplugged {c} and disabled {f} are left out.
    const std::vector<std::wstring> all = {L"=Default microphone (Laptop Mic)", L"{a}=Laptop Mic", L"{b}=USB Mic",
                                           L"{d}=USB Mic (2)", L"{e}={e}", L"{g}=USB Mic (3)"};
    // An unplugged endpoint appears only when it is the chosen one, appended last as "(not
    // connected)", so its index is 6.
    std::vector<std::wstring> withOldHeadset = all;
    withOldHeadset.push_back(L"{c}=Old Headset (not connected)");
    const struct {
        const char* name;
        std::vector<EndpointData> endpoints;
        std::wstring defaultName, chosenId, chosenName;
        std::vector<std::wstring> expected;
        // The position of the chosen id among the entries; with no id chosen it is 0, the default
        // entry.
        int chosenIndex;
    } cases[] = {
        {"every active endpoint, names told apart", endpoints, L"Laptop Mic", L"", L"", all, 0},
        {"a chosen one that is listed", endpoints, L"Laptop Mic", L"{d}", L"USB Mic (2)", all, 3},
        {"a chosen one unplugged stays, last", endpoints, L"Laptop Mic", L"{c}", L"Old Headset", withOldHeadset, 6},
        {"no endpoint, no default", {}, L"", L"", L"", {L"=Default microphone"}, 0},
        {"a chosen one gone from the system", {}, L"", L"{z}", L"", {L"=Default microphone", L"{z}={z} (not connected)"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MicrophoneEntry> entries = microphoneEntries(c.endpoints, c.defaultName, c.chosenId, c.chosenName);
        EXPECT_EQ(texts(entries), c.expected);
        EXPECT_EQ(microphoneEntryIndex(entries, c.chosenId), c.chosenIndex);
    }
}

// A mono input copies each sample into every output channel. Otherwise channels are copied by
// position, surplus input channels are dropped and missing output channels are zero; for example,
// 2 to 4 turns {0.1, 0.2} into {0.1, 0.2, 0, 0}.
TEST(ChannelMap, MonoFillsEveryChannelOthersGoInOrderAndMissingOnesAreSilent) {
    const struct {
        int32_t from, to;
        std::vector<float> in, out;
    } cases[] = {
        {1, 2, {0.1f, 0.2f}, {0.1f, 0.1f, 0.2f, 0.2f}},
        {1, 4, {0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {2, 1, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.3f}},
        {2, 4, {0.1f, 0.2f}, {0.1f, 0.2f, 0.0f, 0.0f}},
        {4, 2, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f}},
        {2, 2, {0.1f, -0.2f, 0.3f, -0.4f}, {0.1f, -0.2f, 0.3f, -0.4f}},
        {8, 6, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // The input is interleaved, so frames are samples over channels: eight samples of eight
        // channels make one frame.
        const uint32_t frames = static_cast<uint32_t>(c.in.size() / static_cast<size_t>(c.from));
        EXPECT_EQ(mapChannels(c.in.data(), frames, c.from, c.to), c.out);
    }
}

// A failed HRESULT or 2000 ms without a packet (1999 is not enough) means loss. The endpoint
// fields are read only after a notification. Without a chosen id, the stream is lost when the
// default differs from its endpoint, even when the default is empty. With a chosen id, only a
// state other than active counts, and an unreadable stream id never does.
TEST(StreamLoss, AFailedCallTwoSilentSecondsOrAnEndpointThatIsNoLongerTheOne) {
    const struct {
        const char* name;
        StreamHealth health;
        bool lost;
    } cases[] = {
        {"a running stream", {S_OK, 1999, false, L"", L"", DEVICE_STATE_ACTIVE, L""}, false},
        {"Windows' invalidated device", {AUDCLNT_E_DEVICE_INVALIDATED, 0, false, L"", L"", DEVICE_STATE_ACTIVE, L""}, true},
        {"any failed call", {E_FAIL, 0, false, L"", L"", DEVICE_STATE_ACTIVE, L""}, true},
        {"two seconds without a packet (Wine's way)", {S_OK, 2000, false, L"", L"", DEVICE_STATE_ACTIVE, L""}, true},
        {"a notification, nothing changed", {S_OK, 0, true, L"", L"{a}", DEVICE_STATE_ACTIVE, L"{a}"}, false},
        {"the default changed", {S_OK, 0, true, L"", L"{a}", DEVICE_STATE_ACTIVE, L"{b}"}, true},
        {"no default any more", {S_OK, 0, true, L"", L"{a}", DEVICE_STATE_ACTIVE, L""}, true},
        {"a chosen one follows no default", {S_OK, 0, true, L"{a}", L"{a}", DEVICE_STATE_ACTIVE, L"{b}"}, false},
        {"a chosen one unplugged", {S_OK, 0, true, L"{a}", L"{a}", DEVICE_STATE_UNPLUGGED, L""}, true},
        {"a chosen one disabled", {S_OK, 0, true, L"{a}", L"{a}", DEVICE_STATE_DISABLED, L""}, true},
        {"an id that cannot be read", {S_OK, 0, true, L"", L"", DEVICE_STATE_ACTIVE, L"{b}"}, false},
        {"fields unread without a notification", {S_OK, 0, false, L"", L"{a}", DEVICE_STATE_NOTPRESENT, L"{b}"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(streamLost(c.health), c.lost) << c.name;
}

TEST(SeamLength, TheTimeBetweenTheLastFrameBeforeAndTheFirstAfterAtTheFilesRate) {
    // Timestamps are in 100 ns ticks, 10,000,000 a second, as the half-millisecond case shows.
    constexpr uint64_t SECOND = 10000000;
    const struct {
        // Missing frames are the tick gap times the rate over a second, rounded down. One
        // millisecond at 44100 gives 44.1, so 44. A gap of zero or less, or a rate of 0, gives 0.
        uint64_t lastEnd, firstAfter;
        int32_t rate;
        uint64_t frames;
    } cases[] = {
        {5 * SECOND, 8 * SECOND, 48000, 144000},
        {5 * SECOND, 5 * SECOND + SECOND / 1000, 44100, 44},       // 44.1 rounds down
        {5 * SECOND, 5 * SECOND + 5 * SECOND / 10000, 48000, 24},  // half a millisecond
        {5 * SECOND, 5 * SECOND, 48000, 0},                        // touching
        {8 * SECOND, 5 * SECOND, 48000, 0},                        // overlapping clocks
        {0, 3600 * SECOND * 24, 192000, 192000ull * 3600 * 24},    // a day, no overflow
        {0, SECOND, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seamMissingFrames(c.lastEnd, c.firstAfter, c.rate), c.frames) << c.lastEnd << " " << c.firstAfter;

    // A seam is one gap of its length; the next stream's device positions start afresh.
    GapTally tally;
    notePacket(tally, false, 1000, 480, true);
    noteSeam(tally, 4800);
    // This packet's device position 0 lies behind the earlier stream's 1000. After the seam it
    // must count as a fresh start, so the tally keeps exactly one gap of 4800 frames and
    // lengthUnknown stays clear.
    notePacket(tally, true, 0, 480, true);
    EXPECT_EQ(tally.gaps, 1u);
    EXPECT_EQ(tally.missingFrames, 4800u);
    EXPECT_FALSE(tally.lengthUnknown) << "the new stream's first packet is not a hole of its own";
}
