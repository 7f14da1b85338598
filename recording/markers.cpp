/*
 * Builds the text labels of recording markers and turns a marker list into the RIFF "cue " and
 * "LIST"/"adtl" chunk bytes that follow a file's audio data. markerChunkBytes filters the markers
 * and numbers the kept ones from 1 in list order. It writes one cue point per marker, then one
 * "labl" per marker under the same id. Each wide label becomes UTF-8 through labelUtf8 and
 * appendUtf8.
 */
#include "recording/markers.h"


namespace {

void appendLe32(std::vector<unsigned char>& out, uint32_t value) {
    // Least significant byte first: 52 is written as 34 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void appendTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Appends one UTF-8 sequence for a code point.
void appendUtf8(std::string& out, uint32_t c) {
    // The branch is chosen by code point range: 0xFFFD takes the three-byte branch and gives EF BF
    // BD.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::wstring gapMarkerLabel(uint64_t missingMs) { return L"Gap: " + std::to_wstring(missingMs) + L" ms missing"; }

std::wstring microphoneMarkerLabel(const std::wstring& friendlyName) { return L"Microphone: " + friendlyName; }

std::wstring userMarkerLabel(uint64_t number) { return L"Marker " + std::to_wstring(number); }

std::string labelUtf8(const std::wstring& label) {
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        uint32_t c = static_cast<uint16_t>(label[i]);
        const bool high = c >= 0xD800 && c < 0xDC00;
        if (high && i + 1 < label.size() && label[i + 1] >= 0xDC00 && label[i + 1] < 0xE000) {
            // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600, and the pre-increment skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(label[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate: a device name gone wrong, shown as such
        }
        appendUtf8(out, c);
    }
    return out;
}

std::vector<unsigned char> markerChunkBytes(const RecordingMarkers& markers, uint64_t framesInFile) {
    std::vector<const RecordingMarker*> kept;
    for (const RecordingMarker& marker : markers)
        if (marker.frame <= framesInFile && marker.frame <= 0xFFFFFFFFull) kept.push_back(&marker);
    std::vector<unsigned char> out;
    if (kept.empty()) return out;

    const uint32_t count = static_cast<uint32_t>(kept.size());
    appendTag(out, "cue ");
    // The count field plus 24 bytes per cue point: two markers give 52.
    appendLe32(out, 4 + 24 * count);
    appendLe32(out, count);
    for (uint32_t id = 1; id <= count; ++id) {
        const uint32_t frame = static_cast<uint32_t>(kept[id - 1]->frame);
        appendLe32(out, id);
        appendLe32(out, frame);  // its place in play order: the same as in the data
        appendTag(out, "data");
        appendLe32(out, 0);      // chunk start and block start: a plain, uncompressed data chunk
        appendLe32(out, 0);
        appendLe32(out, frame);
    }

    const size_t listStart = out.size();
    appendTag(out, "LIST");
    appendLe32(out, 0);  // filled in below
    appendTag(out, "adtl");
    for (uint32_t id = 1; id <= count; ++id) {
        const std::string text = labelUtf8(kept[id - 1]->label);
        // The id's 4 bytes, the text and its NUL: "Marker 3" gives 13, which is odd, so a pad byte
        // follows that the size does not count.
        const uint32_t size = static_cast<uint32_t>(4 + text.size() + 1);
        appendTag(out, "labl");
        appendLe32(out, size);
        appendLe32(out, id);
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        if (size % 2) out.push_back(0);  // chunks start on even offsets
    }
    // The 8-byte LIST header is excluded, but "adtl" and every pad byte are counted.
    const uint32_t listSize = static_cast<uint32_t>(out.size() - listStart - 8);
    for (int i = 0; i < 4; ++i) out[listStart + 4 + i] = static_cast<unsigned char>(listSize >> (8 * i));
    return out;
}
