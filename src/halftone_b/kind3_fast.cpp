// The fast kind-3 kernel with channel 1 diffused (kind3_fast.h).  What
// differs from the plain kernel, and why it is the same:
// - A lookup's nodes and entry come from the first pass; the smoothing
//   history is carried over lookups only, as in the plain kernel, so a dot
//   that reuses a lookup neither reads nor changes it.
// - The rounding bit, threshold offset and spread flag of a lookup follow
//   from its matrix value alone; they are taken when the lookup is used.
// - Channel 1's spread takes rows A (dense ink) and B (no dot) by select;
//   the rare classes go to the plain spread.
#include "kind3_fast.h"

#include <cstring>

#include "base/simd_level.h"
#include "halftone/packed_planes.h"
#include "spread_rows.h"

namespace kavrin {

namespace {

// One unsigned compare covers both sides: differences -1, 0 and 1 become 0, 1 and 2, while -2
// becomes -1, which wraps to a huge value and fails.
inline bool within_one(std::int32_t a, std::int32_t b) { return static_cast<std::uint32_t>(a - b + 1) <= 2u; }

inline std::uint32_t rgb_of(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[1]) | static_cast<std::uint32_t>(p[2]) << 8 |
           static_cast<std::uint32_t>(p[3]) << 16;
}

}  // namespace

// Each dot depends only on its own column, its pixel and, for the second of a pair, the pixel
// before it; no smoothing state is touched here, so the serial pass must apply the history itself.
void kind3_prepare_plain(const DotSource& s, std::uint32_t first, std::uint32_t count, Kind3Dot* dots) {
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t i = first + j;
        const std::uint8_t* pixel = s.src + 4 * static_cast<std::size_t>(s.onePixelPerPair ? i / 2 : i);
        const std::uint32_t rgb = rgb_of(pixel);
        // Reading pixel - 4 stays inside the band's input, because it happens only for odd i. A
        // coloured dot after a white one differs from it and so gets a lookup, which means no dot
        // ever reuses terms from a white dot.
        const bool lookUp = i % 2 == 0 || (!s.onePixelPerPair && rgb != rgb_of(pixel - 4));
        Kind3Dot& d = dots[j];
        const std::int32_t m = s.row.at(s.start + i);
        if (rgb == 0xFFFFFFu) {
            d.word = kDotWhite << 16;
            continue;
        }
        d.word = static_cast<std::uint16_t>(m) | (lookUp ? kDotLookup : 0u) << 16;
        if (!lookUp) continue;
        const std::int32_t noise = matrix_noise(m);
        const std::int32_t n0 = grid_node(s.gridIndex[rgb & 0xFF], noise);
        const std::int32_t n1 = grid_node(s.gridIndex[(rgb >> 8) & 0xFF], noise);
        const std::int32_t n2 = grid_node(s.gridIndex[rgb >> 16], noise);
        // Copies the four table bytes as one word; the serial pass takes b0 from the low bits,
        // which relies on little-endian byte order.
        std::memcpy(&d.entry, lut_entry32(s.table, n0, n1, n2), 4);
        d.nodes = static_cast<std::uint32_t>(n0) | static_cast<std::uint32_t>(n1) << 8 |
                  static_cast<std::uint32_t>(n2) << 16;
    }
}

// Runs each chunk in two passes: prepare fills dots, then the serial loop turns them into plane
// output while history, carry and error cells pass from dot to dot in column order.
ResultCode kind3_one_channel_with(EngineBObject& o, const BandArgs& band, Kind3Prepare prepare,
                                  const BandWave* wave) {
    if (wave == nullptr) o.lastLine = band.line;  // a wave's plan records it
    const WaveGate gate(wave);
    std::int16_t* const line = error_line(o, 0);
    const std::int32_t c1 = static_cast<std::int16_t>(o.matrixCells - 1);
    const std::int16_t* dither = dither_level(o);
    const std::int32_t limits[4] = {o.spreadLimit[0], o.spreadLimit[1], o.spreadLimit[2], o.spreadLimit[3]};
    struct LevelTerms {
        std::int16_t threshold, dotValue;
    };
    // Both tables' values for a level sit side by side. 256 entries suffice: value1 is a table
    // byte or a rounded mean of two, at most (255 + 255 + 1) >> 1 = 255.
    LevelTerms terms[256];
    {
        const std::int16_t* threshold = ed_threshold(o);
        const std::int16_t* dotValue = dot_value(o);
        for (int v = 0; v < 256; ++v) terms[v] = LevelTerms{threshold[v], dotValue[v]};
    }
    PackedPlanes out(band.planes, band.planeStride, band.bitOffset);
    DotSource source;
    init_dot_source(source, o, band);

    // the smoothing history and the last lookup's terms
    std::int32_t hist0 = -2, hist1 = -2, hist2 = -2;
    // These starting values never reach a blend: nodes are at least 0, so against a history of -2
    // within_one sees 3 or more and the first lookup stays unsmoothed.
    std::int32_t prev0 = 100, prev1 = 100, prev3 = 100;
    std::int32_t l0 = 0, l2 = 0, l3 = 0, value1 = 0, offset = 0;
    bool flag = false;
    std::int32_t carry = 0;

    Kind3Dot dots[kChunk];
    const std::uint32_t paired = band.count - (band.count & 1u);
    for (std::uint32_t first = 0; first < paired; first += kChunk) {
        const std::uint32_t chunk = paired - first < kChunk ? paired - first : kChunk;
        prepare(source, first, chunk, dots);
        // The wait comes just before the serial loop, the part that touches error cells. A chunk
        // ending at column 100 waits until the line before has finished its dots left of 144.
        gate.before(band.start + first + chunk);
        for (std::uint32_t j = 0; j < chunk; ++j) {
            const std::uint32_t x = band.start + first + j;
            const Kind3Dot& d = dots[j];
            const std::uint32_t flags = d.word >> 16;
            // White drops the error waiting in its cell and the carry, but leaves the smoothing
            // history as the last lookup set it.
            if (flags & kDotWhite) {
                line[x] = 0;
                carry = 0;
                out.put_packed(0);
                continue;
            }
            const std::int32_t m = static_cast<std::int16_t>(d.word);
            if (flags & kDotLookup) {
                const std::int32_t n0 = static_cast<std::int32_t>(d.nodes & 0xFF);
                const std::int32_t n1 = static_cast<std::int32_t>((d.nodes >> 8) & 0xFF);
                const std::int32_t n2 = static_cast<std::int32_t>(d.nodes >> 16);
                std::int32_t b0 = static_cast<std::int32_t>(d.entry & 0xFF);
                std::int32_t b1 = static_cast<std::int32_t>((d.entry >> 8) & 0xFF);
                const std::int32_t b2 = static_cast<std::int32_t>((d.entry >> 16) & 0xFF);
                std::int32_t b3 = static_cast<std::int32_t>(d.entry >> 24);
                const std::int32_t round = (m & 4) == 0 ? 1 : 0;
                // All ones when all three nodes lie within one of the last lookup's, else 0, so
                // the blends below need no branch.
                const std::int32_t near = -static_cast<std::int32_t>(
                    (static_cast<unsigned>(within_one(n0, hist0)) & static_cast<unsigned>(within_one(n1, hist1)) &
                     static_cast<unsigned>(within_one(n2, hist2))) != 0);
                // With prev0 = 100 and b0 = 103, the mean is 102 when round is 1 and 101 when it
                // is 0; a zero mask keeps 103. Channel 2 is left out and keeps its table value.
                b0 += (((prev0 + b0 + round) >> 1) - b0) & near;
                b1 += (((prev1 + b1 + round) >> 1) - b1) & near;
                b3 += (((prev3 + b3 + round) >> 1) - b3) & near;
                hist0 = n0;
                hist1 = n1;
                hist2 = n2;
                // The smoothed values are stored, not the table's, so a run of close lookups keeps
                // averaging into itself.
                prev0 = b0;
                prev1 = b1;
                prev3 = b3;
                l0 = dither[b0];
                l2 = dither[b2];
                l3 = dither[b3];
                value1 = b1;
                offset = threshold_offset(matrix_noise(m));
                flag = round == 1;
            }
            // A dot that reuses a lookup still dithers with its own matrix value; only the levels,
            // offset and flag come from the lookup's dot.
            const std::int32_t r = c1 - m;

            std::int16_t* cell = line + x;
            bool dot1 = false;
            if (value1 == 0) {
                *cell = 0;
                carry = 0;
            } else {
                // Cells hold error in 1/32 steps: level 90 with a cell of 320 gives 100. The cell
                // is read before it is zeroed, since from here on it collects error for the next
                // line.
                std::int32_t value = value1 + (*cell >> 5);
                *cell = 0;
                const LevelTerms t = terms[value1];
                // A positive offset lowers the threshold and makes a dot likelier: a threshold of
                // 128 with offset 20 is met from 108 up.
                dot1 = value >= t.threshold - offset;
                // Subtracts the dot's value only when a dot was placed; what remains is the error
                // to spread.
                value -= t.dotValue & -static_cast<std::int32_t>(dot1);
                const bool dense = value1 > limits[0];
                // Row A serves dense levels with or without a dot, row B lighter levels without
                // one. Only a lighter level with a dot reaches standard_spread, hence the literal
                // true.
                if (dense || !dot1)
                    carry = apply_spread_either<kStandardA, kStandardB>(dense, cell, value, carry);
                else
                    carry = standard_spread(line, x, value, value1, true, carry, flag, false, limits);
            }
            const bool dot3 = m < l3;
            // Channel 0 sits right above channel 3 while both fit, else it counts from the top and
            // overlaps. With c1 = 255 and l3 = 100, l0 = 50 prints at m 100..149, while l0 = 200
            // prints from m = 56 up.
            const bool dot0 = l0 + l3 > c1 ? r < l0 : (l3 <= m && m < l3 + l0);
            const bool dot2 = r < l2;
            // Byte k of the word carries channel k's dot as 0 or 1.
            out.put_packed(static_cast<std::uint32_t>(dot0) | static_cast<std::uint32_t>(dot1) << 8 |
                           static_cast<std::uint32_t>(dot2) << 16 | static_cast<std::uint32_t>(dot3) << 24);
        }
        gate.after(band.start + first + chunk);
    }
    // A band of a single dot runs no chunk, so this is its only report.
    gate.after(band.start + band.count);  // the odd last dot touches no cell
    if (band.count & 1u) {
        // Index of the last dot's pixel: for 7 dots it is 3 when a pixel covers two dots,
        // otherwise 6.
        const std::size_t pixels = source.onePixelPerPair ? paired / 2 : paired;
        out.put(kind3_odd_last_dot_set(o, band.src + 4 * pixels, source.row.at(band.start + band.count - 1)));
    }
    out.finish();
    return RC_OK;
}

ResultCode kind3_color_one_channel_fast(EngineBObject& o, const BandArgs& band) {
    return kind3_one_channel_with(o, band, &kind3_prepare_plain, nullptr);
}

// With a non-null wave lastLine is left alone; a null wave behaves exactly like the lone-band
// kernel.
ResultCode kind3_color_one_channel_fast_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return kind3_one_channel_with(o, band, &kind3_prepare_plain, wave);
}

}  // namespace kavrin
