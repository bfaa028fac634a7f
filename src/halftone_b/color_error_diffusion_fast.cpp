// Colour error diffusion, the same dots and error cells as the plain kernel
// (color_error_diffusion.cpp, which stays the reference), written so that the
// per-dot decisions compile to selects instead of branches: a dot's ink
// decisions are close to random, and every mispredicted branch costs more
// than the arithmetic it skips.
//
// What differs from the plain code, and why it is the same:
// - The dots and the remaining errors are computed with selects.
// - Smoothing channel 3 only when its level changed is dropped: for an
//   unchanged level b, (b + b + r) >> 1 = b for r = 0 or 1.
// - The spreads of the common classes are written out here (standard rows A
//   and B, wide no-dot class), choosing their weights by select; every
//   other class goes to the plain spread function.
#include "color_error_diffusion_fast.h"

#include <cstring>

#include "wide_spread.h"

namespace kavrin {

namespace {

inline void add(std::int16_t* cell, std::int32_t n) { *cell = static_cast<std::int16_t>(*cell + n); }

// Standard spread: row A (dense ink, dot or not) and row B (no dot) touch
// the same five cells and differ in two weights; the other rows are rare
// (a dot at a light level) and take the plain function.
struct StandardSpreadFast {
    static std::int32_t spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                               bool dot, std::int32_t carry, bool flag, bool loweredLimit,
                               const std::int32_t limits[4]) {
        const bool dense = level > limits[0];
        if (dense || !dot) {
            std::int16_t* c = line + x;
            add(c + 1, 8 * e);
            add(c + 2, 4 * e);
            add(c - 2, 4 * e);
            add(c - 1, dense ? 4 * e : 8 * e);
            *c = static_cast<std::int16_t>(8 * e + carry);
            return dense ? 4 * e : 0;
        }
        return standard_spread(line, x, e, level, dot, carry, flag, loweredLimit, limits);
    }
};

// Wide spread: the no-dot class, whatever the level, touches columns
// x - 3 .. x + 3 with weights chosen by the flag; dots take the plain
// function.
struct WideSpreadFast {
    static std::int32_t spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                               bool dot, std::int32_t carry, bool flag, bool /*loweredLimit*/,
                               const std::int32_t limits[4]) {
        if (!dot) {
            std::int16_t* c = line + x;
            const std::int32_t e4 = 4 * e, e8 = 8 * e;
            add(c + 1, flag ? e8 : e4);
            add(c + 2, e4);
            add(c + 3, flag ? 0 : e4);
            add(c - 3, flag ? e4 : 0);
            add(c - 2, e4);
            add(c - 1, flag ? e4 : e8);
            *c = static_cast<std::int16_t>(carry + e8);
            return 0;
        }
        return wide_spread(line, x, e, level, dot, carry, flag, limits);
    }
};

// Threshold offset by the low byte of the matrix value.
struct OffsetTable {
    std::int8_t offset[256];
};
constexpr OffsetTable make_offsets() {
    OffsetTable t{};
    for (int v = 0; v < 256; ++v) {
        const int noise = v & 0xFE;
        t.offset[v] = static_cast<std::int8_t>(noise > 128 ? (noise >= 248 ? -24 : -20) : (noise < 8 ? 24 : 20));
    }
    return t;
}
constexpr OffsetTable kOffsets = make_offsets();

// Levels of the odd last dot, as in the plain kernel.
void odd_dot_levels(EngineBObject& o, const std::uint8_t* pixel, std::int32_t level[4]) {
    if (o.params.pixelFormat == 4) {
        for (int k = 0; k < 4; ++k) level[k] = pixel[k];
        return;
    }
    const GridIndexEntry* gi = grid_index(o);
    const std::int32_t n = o.lut.gridSize0;
    std::int32_t index[3];
    for (int i = 0; i < 3; ++i) index[i] = grid_node(gi[pixel[1 + i]], 128);
    const std::uint8_t* entry =
        lut_data(o) + static_cast<std::size_t>((index[0] * n + index[1]) * n + index[2]) * 4;
    const std::int16_t* ditherLevel = dither_level(o);
    for (int k = 0; k < 4; ++k) level[k] = ditherLevel[entry[k] < 32 ? 0 : entry[k]];
}

inline bool within_one(std::int32_t a, std::int32_t b) {
    return static_cast<std::uint32_t>(a - b + 1) <= 2u;
}

template <typename Spread>
ResultCode colour_band(EngineBObject& o, const BandArgs& band) {
    std::int16_t* lines[3] = {error_line(o, 0), error_line(o, 1), error_line(o, 2)};
    error_line_bookkeeping(o, lines, 3, band.line, band.start, band.start + band.count);
    std::int16_t* const line0 = lines[0];
    std::int16_t* const line1 = lines[1];
    std::int16_t* const line3 = lines[2];

    PlaneWriter out;
    out.start(band.planes, band.planeStride, band.bitOffset, 4);
    const MatrixRow row = matrix_row(o, band.line);
    const std::uint8_t* table = lut_data(o);
    const GridIndexEntry* gi = grid_index(o);
    const std::int16_t* ditherLevel = dither_level(o);
    const std::int16_t* dotValue = dot_value(o);
    const std::int16_t* threshold = ed_threshold(o);
    const std::int32_t* limits = o.spreadLimit;
    const bool onePixelPerPair = o.params.inputRatio == 1;
    const bool blackKeepsPlanes01Empty = o.params.colorMode == 1;

    std::int32_t carry0 = 0, carry1 = 0, carry3 = 0;
    std::int32_t prevIndex0 = -2, prevIndex1 = -2, prevIndex2 = -2;
    std::int32_t prev0 = 100, prev1 = 100, prev2 = 100;
    std::int32_t prev3 = 100, prevPrev3 = 1000;
    std::uint32_t current = 0, next = 0;  // components 0..2 in bytes 0..2
    bool pairDiffers = false;
    const std::uint8_t* in = band.src;
    auto read = [](const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[1]) | (static_cast<std::uint32_t>(p[2]) << 8) |
               (static_cast<std::uint32_t>(p[3]) << 16);
    };

    const std::uint32_t paired = band.count - (band.count & 1u);
    for (std::uint32_t i = 0; i < paired; ++i) {
        const std::uint32_t x = band.start + i;
        if ((i & 1u) == 0) {
            current = read(in);
            if (onePixelPerPair) {
                next = current;
                in += 4;
            } else {
                next = read(in + 4);
                in += 8;
            }
            pairDiffers = current != next;
        } else if (pairDiffers) {
            current = next;
        }

        if (current == 0xFFFFFFu) {  // white
            line0[x] = line1[x] = line3[x] = 0;
            carry0 = carry1 = carry3 = 0;
            out.advance();
            continue;
        }
        const std::uint32_t comp0 = current & 0xFF, comp1 = (current >> 8) & 0xFF, comp2 = current >> 16;

        const std::int32_t m = row.at(x);
        const std::int32_t noise = m & 0xFE;
        const std::int32_t offset = kOffsets.offset[m & 0xFF];
        const bool flag = (m & 1) != 0;

        const GridIndexEntry g0 = gi[comp0], g1 = gi[comp1], g2 = gi[comp2];
        const std::int32_t index0 = g0.lower + (g0.weight <= noise ? 1 : 0);
        const std::int32_t index1 = g1.lower + (g1.weight <= noise ? 1 : 0);
        const std::int32_t index2 = g2.lower + (g2.weight <= noise ? 1 : 0);
        std::uint32_t bytes;
        std::memcpy(&bytes, table + static_cast<std::size_t>((index0 * 32 + index1) * 32 + index2) * 4, 4);
        std::int32_t b0 = static_cast<std::int32_t>(bytes & 0xFF);
        std::int32_t b1 = static_cast<std::int32_t>((bytes >> 8) & 0xFF);
        std::int32_t b2 = static_cast<std::int32_t>((bytes >> 16) & 0xFF);
        std::int32_t b3 = static_cast<std::int32_t>(bytes >> 24);

        const std::int32_t blackHistory = -static_cast<std::int32_t>(prevPrev3 + prev3 + b3 != 0);
        const std::int32_t near = -static_cast<std::int32_t>(within_one(index0, prevIndex0) &
                                                             within_one(index1, prevIndex1) &
                                                             within_one(index2, prevIndex2));
        const std::int32_t r = flag ? 0 : 1;
        b0 += (((prev0 + b0 + r) >> 1) - b0) & near;
        b1 += (((prev1 + b1 + r) >> 1) - b1) & near;
        b2 += (((prev2 + b2 + r) >> 1) - b2) & near;
        b3 += (((prev3 + b3 + r) >> 1) - b3) & near;
        prevIndex0 = index0;
        prevIndex1 = index1;
        prevIndex2 = index2;
        prev0 = b0;
        prev1 = b1;
        prev2 = b2;
        prevPrev3 = prev3;
        prev3 = b3;

        std::int32_t value3 = (b3 + (line3[x] >> 5)) & blackHistory;
        line3[x] = 0;
        const bool dot3 = value3 >= threshold[b3] + offset;
        value3 -= dotValue[b3] & -static_cast<std::int32_t>(dot3);

        const bool dot2 = ditherLevel[b2] > m;

        const bool blackOut = blackKeepsPlanes01Empty && current == 0;
        const std::int32_t keep0 = -static_cast<std::int32_t>(!(comp0 == 255 || blackOut));
        std::int32_t value0 = (b0 + (line0[x] >> 5)) & keep0;
        line0[x] = 0;
        const bool dot0 = value0 >= threshold[b0] + offset;
        value0 -= dotValue[b0] & -static_cast<std::int32_t>(dot0);

        const std::int32_t keep1 = -static_cast<std::int32_t>(!(comp1 == 255 || blackOut));
        std::int32_t value1 = (b1 + (line1[x] >> 5)) & keep1;
        line1[x] = 0;
        const bool dot1 = value1 >= threshold[b1] - offset;
        value1 -= dotValue[b1] & -static_cast<std::int32_t>(dot1);

        carry0 = Spread::spread(line0, x, value0, b0, dot0, carry0, flag, true, limits);
        carry1 = Spread::spread(line1, x, value1, b1, dot1, carry1, flag, false, limits);
        carry3 = Spread::spread(line3, x, value3, b3, dot3, carry3, flag, true, limits);

        const std::uint32_t mask = out.mask;
        out.bytes[0] = static_cast<std::uint8_t>(out.bytes[0] | (mask & (0u - dot0)));
        out.bytes[1] = static_cast<std::uint8_t>(out.bytes[1] | (mask & (0u - dot1)));
        out.bytes[2] = static_cast<std::uint8_t>(out.bytes[2] | (mask & (0u - dot2)));
        out.bytes[3] = static_cast<std::uint8_t>(out.bytes[3] | (mask & (0u - dot3)));
        out.advance();
    }

    if (band.count & 1u) {
        const std::uint32_t x = band.start + band.count - 1;
        std::int32_t level[4];
        odd_dot_levels(o, in, level);
        const std::int32_t m = row.at(x);
        place_odd_last_dot(out, m, o.matrixCells - 1 - m, level);
        out.advance();
    }
    out.finish();
    return RC_OK;
}

}  // namespace

ResultCode color_error_diffusion_fast(EngineBObject& o, const BandArgs& band) {
    return colour_band<StandardSpreadFast>(o, band);
}

ResultCode color_error_diffusion_1440_fast(EngineBObject& o, const BandArgs& band) {
    return colour_band<WideSpreadFast>(o, band);
}

}  // namespace kavrin
