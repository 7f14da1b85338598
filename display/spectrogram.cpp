/*
 * Maps analysed blocks onto the spectrogram's picture. rowLevels folds a block's evenly spaced
 * bins into the rows of a log frequency axis from 20 Hz to half the rate, levelColour turns each
 * row level into an inferno colour, and spectrogramColumn stores both once per block.
 * spectrogramImage and spectrogramStrip then lay the columns along the time axis, where each pixel
 * takes the first column that ends at or after its moment and stays dark when that column ends
 * more than a quarter second later. Only the image adds the dashed gridlines, and both emit RGB
 * bytes with the bottom row first.
 */
#include "display/spectrogram.h"

#include <algorithm>
#include <cmath>

namespace {

// Anchors of the inferno colour map at 0, 1/4, 1/2, 3/4 and 1 of the scale, joined by straight
// lines; lightness rises on every stretch.
constexpr Rgb8 INFERNO[] = {{0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}};
// Four stretches join the five anchors; levelColour clamps the stretch index so that t = 1 lands
// at the end of the last stretch.
constexpr int INFERNO_STRETCHES = 4;
// A pixel further than this from the column that covers its moment shows nothing.
constexpr double LONGEST_STRETCH_SECONDS = 0.25;
constexpr int DASH_PERIOD = SPECTROGRAM_DASH_PERIOD;
constexpr int DASH_ON = SPECTROGRAM_DASH_ON;

// Returns the natural logarithm of the top of the axis, half the sample rate (never below its bottom).
double axisTop(int32_t sampleRate) { return std::log(std::max(sampleRate / 2.0, SPECTROGRAM_LOW_HZ * 2)); }

// Returns the frequency at position (0 = bottom edge, rows = top edge) of the log axis.
double rowFrequency(double position, int32_t sampleRate, int rows) {
    const double low = std::log(SPECTROGRAM_LOW_HZ);
    // Example: at 48000 Hz the axis runs from ln 20 to ln 24000, so with 200 rows, position 100
    // gives sqrt(20 x 24000), about 693 Hz.
    return std::exp(low + (axisTop(sampleRate) - low) * position / rows);
}

// Returns a mixed linearly with b, by t from 0 (all a) to 1 (all b).
uint8_t mix(uint8_t a, uint8_t b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }

}  // namespace

int frequencyRow(double hz, int32_t sampleRate, int rows) {
    // Negated so that a NaN frequency also counts as below the axis.
    if (!(hz >= SPECTROGRAM_LOW_HZ)) return -1;
    const double low = std::log(SPECTROGRAM_LOW_HZ);
    const double position = (std::log(hz) - low) / (axisTop(sampleRate) - low) * rows;
    // Example: 1000 Hz at 48000 Hz on 200 rows gives ln 50 / ln 1200 x 200, about 110.4, so row
    // 110; frequencies past half the rate are capped at rows.
    return std::min(static_cast<int>(std::floor(position)), rows);
}

std::vector<float> rowLevels(const std::vector<float>& levelsDb, int32_t sampleRate, int rows) {
    std::vector<float> levels(static_cast<size_t>(std::max(rows, 0)), SPECTROGRAM_FLOOR_DB);
    const size_t bins = levelsDb.size();
    // With fewer than two bins there is no bin spacing, because n - 1 would be zero, so every row
    // stays at the floor.
    if (bins < 2 || sampleRate <= 0) return levels;
    // Example: 1025 bins at 48000 Hz lie 23.4375 Hz apart.
    const double binHz = sampleRate / 2.0 / static_cast<double>(bins - 1);
    for (int r = 0; r < rows; ++r) {
        const double lowBin = rowFrequency(r, sampleRate, rows) / binHz;
        const double highBin = rowFrequency(r + 1, sampleRate, rows) / binHz;
        // The bins k with lowBin <= k < highBin fall inside the row's band; the end is capped at
        // the bin count.
        const size_t first = static_cast<size_t>(std::ceil(lowBin));
        const size_t last = std::min(static_cast<size_t>(std::ceil(highBin)), bins);  // one past
        float level = SPECTROGRAM_FLOOR_DB - 1.0f;
        if (first < last) {
            for (size_t k = first; k < last; ++k) level = std::max(level, levelsDb[k]);
        } else {
            // A band narrower than the bin spacing holds no bin. Capping below at n - 2 keeps
            // below + 1 in range, and capping t at 1 keeps the result from running past the top
            // bin.
            const double middle = rowFrequency(r + 0.5, sampleRate, rows) / binHz;
            const size_t below = std::min(static_cast<size_t>(middle), bins - 2);
            const double t = std::min(middle - static_cast<double>(below), 1.0);
            level = static_cast<float>(levelsDb[below] + (levelsDb[below + 1] - levelsDb[below]) * t);
        }
        levels[static_cast<size_t>(r)] = level;
    }
    return levels;
}

Rgb8 levelColour(float levelDb) {
    // Example: -50 dB gives t = 0.5 and at = 2, exactly the middle anchor; -75 dB gives t = 0.25,
    // the second anchor.
    double t = (static_cast<double>(levelDb) - SPECTROGRAM_FLOOR_DB) / -SPECTROGRAM_FLOOR_DB;
    // Written as "not above 0" so a NaN level is dark too.
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    const double at = t * INFERNO_STRETCHES;
    const int stretch = std::min(static_cast<int>(at), INFERNO_STRETCHES - 1);
    const Rgb8 a = INFERNO[stretch];
    const Rgb8 b = INFERNO[stretch + 1];
    const double f = at - stretch;
    return {mix(a.r, b.r, f), mix(a.g, b.g, f), mix(a.b, b.b, f)};
}

std::vector<double> gridFrequencies(int32_t sampleRate) {
    std::vector<double> lines;
    for (double hz : {100.0, 1000.0, 10000.0})
        if (hz < sampleRate / 2.0) lines.push_back(hz);
    return lines;
}

SpectrogramColumn spectrogramColumn(uint64_t endSample, int32_t sampleRate, const std::vector<float>& levelsDb,
                                    int rows) {
    // The colours are worked out here once, so a frame only copies them.
    SpectrogramColumn column{endSample, sampleRate, rowLevels(levelsDb, sampleRate, rows), {}, levelsDb};
    column.colours.reserve(column.rows.size());
    for (float level : column.rows) column.colours.push_back(levelColour(level));
    return column;
}

std::vector<uint8_t> spectrogramImage(const std::deque<SpectrogramColumn>& columns, int32_t sampleRate, int width,
                                      int height) {
    std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    const Rgb8 floor = levelColour(SPECTROGRAM_FLOOR_DB);
    std::vector<Rgb8> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), floor);
    if (!columns.empty() && sampleRate > 0 && width > 0) {
        // Example: at 48000 Hz and 1100 pixels, each pixel spans about 436.4 samples.
        const double samplesPerPixel = SPECTROGRAM_SECONDS * sampleRate / width;
        const double longest = LONGEST_STRETCH_SECONDS * sampleRate;
        const double newest = static_cast<double>(columns.back().endSample);
        // From the right edge leftwards, with the covering column moving back through the history.
        size_t c = columns.size() - 1;
        for (int x = width - 1; x >= 0; --x) {
            const double moment = newest - (width - 1 - x) * samplesPerPixel;
            while (c > 0 && static_cast<double>(columns[c - 1].endSample) >= moment) --c;
            const SpectrogramColumn& column = columns[c];
            // A pixel keeps the floor colour where its column ends more than a quarter second
            // after its moment, or where the column's colours were worked out for another height.
            if (static_cast<double>(column.endSample) < moment ||
                static_cast<double>(column.endSample) - moment > longest ||
                column.colours.size() != static_cast<size_t>(height))
                continue;
            for (int y = 0; y < height; ++y)
                pixels[static_cast<size_t>(y) * width + x] = column.colours[static_cast<size_t>(y)];
        }
    }
    // The gridlines are laid after the columns so that they dash over them; the row test drops a
    // line that the capped row mapping puts at or above the top.
    for (double hz : gridFrequencies(sampleRate)) {
        const int row = frequencyRow(hz, sampleRate, height);
        if (row < 0 || row >= height) continue;
        // Dashes count from the left edge: with a period of 8 and 3 pixels on, pixels 0 to 2, 8 to
        // 10 and so on turn grey.
        for (int x = 0; x < width; ++x)
            if (x % DASH_PERIOD < DASH_ON) pixels[static_cast<size_t>(row) * width + x] = SPECTROGRAM_GRID;
    }
    for (size_t i = 0; i < pixels.size(); ++i) {
        image[i * 3] = pixels[i].r;
        image[i * 3 + 1] = pixels[i].g;
        image[i * 3 + 2] = pixels[i].b;
    }
    return image;
}

uint64_t spectrogramPixelAt(uint64_t sample, int32_t sampleRate, int width) {
    // Without a rate or a width there is no axis, so every moment maps to pixel 0.
    if (sampleRate <= 0 || width <= 0) return 0;
    const double samplesPerPixel = SPECTROGRAM_SECONDS * sampleRate / width;
    // Example: at 48000 Hz and 1100 pixels, sample 1000 lands in pixel floor(1000 / 436.4) = 2.
    return static_cast<uint64_t>(std::floor(static_cast<double>(sample) / samplesPerPixel));
}

std::vector<uint8_t> spectrogramStrip(const std::deque<SpectrogramColumn>& columns, int32_t sampleRate, int width,
                                      int height, uint64_t first, int count) {
    // A negative count yields an empty strip.
    const size_t rowLength = static_cast<size_t>(std::max(count, 0));
    std::vector<uint8_t> strip(rowLength * static_cast<size_t>(std::max(height, 0)) * 3);
    const Rgb8 floor = levelColour(SPECTROGRAM_FLOOR_DB);
    for (size_t i = 0; i < strip.size(); i += 3) {
        strip[i] = floor.r;
        strip[i + 1] = floor.g;
        strip[i + 2] = floor.b;
    }
    if (columns.empty() || sampleRate <= 0 || width <= 0) return strip;
    const double samplesPerPixel = SPECTROGRAM_SECONDS * sampleRate / width;
    const double longest = LONGEST_STRETCH_SECONDS * sampleRate;
    // Left to right, with the covering column moving forward through the history.
    size_t c = 0;
    for (size_t x = 0; x < rowLength; ++x) {
        // Pixel first + x stands for the moment (first + x) x samplesPerPixel, the mapping that
        // spectrogramPixelAt inverts, so strips made at different times line up.
        const double moment = static_cast<double>(first + x) * samplesPerPixel;
        while (c < columns.size() && static_cast<double>(columns[c].endSample) < moment) ++c;
        // Once every column ends before the moment, no later pixel can be covered either, so the
        // rest of the strip stays dark.
        if (c == columns.size()) break;
        const SpectrogramColumn& column = columns[c];
        if (static_cast<double>(column.endSample) - moment > longest ||
            column.colours.size() != static_cast<size_t>(height))
            continue;
        for (int y = 0; y < height; ++y) {
            const Rgb8 colour = column.colours[static_cast<size_t>(y)];
            // The strip is count pixels wide, so a row's stride is rowLength, not the picture's
            // width.
            uint8_t* pixel = &strip[(static_cast<size_t>(y) * rowLength + x) * 3];
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
        }
    }
    return strip;
}
