// Colour error diffusion, the same dots and error cells as the plain kernel
// (color_error_diffusion.cpp, which stays the reference), written so that the
// per-dot decisions compile to selects instead of branches: a dot's ink
// decisions are close to random, and every mispredicted branch costs more
// than the arithmetic it skips.
//
// What differs from the plain code, and why it is the same:
// - The band runs in chunks of two passes.  The first looks up every dot's
//   table entry and matrix terms, which depend on the input alone (and on
//   the grid nodes of the previous non-white dot, for the smoothing test);
//   the second runs the error diffusion, whose every dot waits for the one
//   before it.  Apart, the independent lookups no longer sit in that chain.
// - The dots and the remaining errors are computed with selects.
// - Smoothing channel 3 only when its level changed is dropped: for an
//   unchanged level b, (b + b + r) >> 1 = b for r = 0 or 1.
// - The spreads of the common classes (standard rows A and B, the wide
//   no-dot rows) choose their weights by select from the same rows the
//   plain spreads apply; every other class goes to the plain spread.
#include "color_error_diffusion_fast.h"

#include <cstring>

#include "halftone/packed_planes.h"
#include "color_error_diffusion_dots.h"
#include "spread_rows.h"
#include "wide_spread.h"

namespace kavrin {

namespace {

// Standard spread: rows A (dense ink, dot or not) and B (no dot) touch the
// same five cells and differ in two weights, chosen by select; the other
// rows are rare (a dot at a light level) and take the plain function.
struct StandardSpreadFast {
    static std::int32_t spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                               bool dot, std::int32_t carry, bool flag, bool loweredLimit,
                               const std::int32_t limits[4]) {
        const bool dense = level > limits[0];
        if (dense || !dot) return apply_spread_either<kStandardA, kStandardB>(dense, line + x, e, carry);
        return standard_spread(line, x, e, level, dot, carry, flag, loweredLimit, limits);
    }
};

// Wide spread: the no-dot class, whatever the level, has one row per flag
// over columns x - 3 .. x + 3; dots take the plain function.
struct WideSpreadFast {
    static std::int32_t spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                               bool dot, std::int32_t carry, bool flag, bool /*loweredLimit*/,
                               const std::int32_t limits[4]) {
        if (!dot) return apply_spread_either<kWideNoDotFlag, kWideNoDot>(flag, line + x, e, carry);
        return wide_spread(line, x, e, level, dot, carry, flag, limits);
    }
};

// Threshold offset by the low byte of the matrix value.
struct OffsetTable {
    std::int8_t offset[256];
};
constexpr OffsetTable make_offsets() {
    OffsetTable t{};
    for (int v = 0; v < 256; ++v) t.offset[v] = static_cast<std::int8_t>(threshold_offset(matrix_noise(v)));
    return t;
}
constexpr OffsetTable kOffsets = make_offsets();

inline bool within_one(std::int32_t a, std::int32_t b) {
    return static_cast<std::uint32_t>(a - b + 1) <= 2u;
}

inline std::uint32_t components(const std::uint8_t* p) {  // x R G B: bytes 1..3
    return static_cast<std::uint32_t>(p[1]) | (static_cast<std::uint32_t>(p[2]) << 8) |
           (static_cast<std::uint32_t>(p[3]) << 16);
}

template <typename Spread>
ResultCode colour_band(EngineBObject& o, const BandArgs& band, PrepareDots prepare, const BandWave* wave) {
    std::int16_t* lines[3] = {error_line(o, 0), error_line(o, 1), error_line(o, 2)};
    band_bookkeeping(o, wave, lines, 3, band);
    const WaveGate gate(wave);
    std::int16_t* const line0 = lines[0];
    std::int16_t* const line1 = lines[1];
    std::int16_t* const line3 = lines[2];

    PackedPlanes out(band.planes, band.planeStride, band.bitOffset);
    const std::int16_t* ditherLevel = dither_level(o);
    const std::int32_t limits[4] = {o.spreadLimit[0], o.spreadLimit[1], o.spreadLimit[2], o.spreadLimit[3]};
    // Threshold and dot value of a level side by side: one table, one read.
    struct LevelTerms {
        std::int16_t threshold;
        std::int16_t dotValue;
    };
    LevelTerms terms[256];
    {
        const std::int16_t* dotValue = dot_value(o);
        const std::int16_t* threshold = ed_threshold(o);
        for (int v = 0; v < 256; ++v) terms[v] = LevelTerms{threshold[v], dotValue[v]};
    }

    DotSource source;
    init_dot_source(source, o, band);
    std::int32_t previous[3] = {-2, -2, -2};
    // Second pass state: smoothing, black history, carries.
    std::int32_t carry0 = 0, carry1 = 0, carry3 = 0;
    std::int32_t prev0 = 100, prev1 = 100, prev2 = 100;
    std::int32_t prev3 = 100, prevPrev3 = 1000;

    DotInput dots[kChunk];
    const std::uint32_t paired = band.count - (band.count & 1u);
    for (std::uint32_t first = 0; first < paired; first += kChunk) {
        const std::uint32_t chunk = paired - first < kChunk ? paired - first : kChunk;

        prepare(source, first, chunk, dots, previous);

        gate.before(band.start + first + chunk);
        for (std::uint32_t j = 0; j < chunk; ++j) {
            const std::uint32_t x = band.start + first + j;
            const DotInput& d = dots[j];
            if (d.flags & kWhite) {
                line0[x] = line1[x] = line3[x] = 0;
                carry0 = carry1 = carry3 = 0;
                out.put_packed(0);
                continue;
            }
            const std::int32_t m = d.m;
            const std::int32_t offset = d.offset;
            const bool flag = (d.flags & kOdd) != 0;
            std::int32_t b0 = static_cast<std::int32_t>(d.entry & 0xFF);
            std::int32_t b1 = static_cast<std::int32_t>((d.entry >> 8) & 0xFF);
            std::int32_t b2 = static_cast<std::int32_t>((d.entry >> 16) & 0xFF);
            std::int32_t b3 = static_cast<std::int32_t>(d.entry >> 24);

            const std::int32_t blackHistory = -static_cast<std::int32_t>(prevPrev3 + prev3 + b3 != 0);
            const std::int32_t near = -static_cast<std::int32_t>((d.flags & kNear) != 0);
            const std::int32_t r = flag ? 0 : 1;
            b0 += (((prev0 + b0 + r) >> 1) - b0) & near;
            b1 += (((prev1 + b1 + r) >> 1) - b1) & near;
            b2 += (((prev2 + b2 + r) >> 1) - b2) & near;
            b3 += (((prev3 + b3 + r) >> 1) - b3) & near;
            prev0 = b0;
            prev1 = b1;
            prev2 = b2;
            prevPrev3 = prev3;
            prev3 = b3;

            std::int32_t value3 = (b3 + (line3[x] >> 5)) & blackHistory;
            line3[x] = 0;
            const LevelTerms t3 = terms[b3];
            const bool dot3 = value3 >= t3.threshold + offset;
            value3 -= t3.dotValue & -static_cast<std::int32_t>(dot3);

            const bool dot2 = ditherLevel[b2] > m;

            const std::int32_t keep0 = (d.flags & kZero0) != 0 ? 0 : -1;
            std::int32_t value0 = (b0 + (line0[x] >> 5)) & keep0;
            line0[x] = 0;
            const LevelTerms t0 = terms[b0];
            const bool dot0 = value0 >= t0.threshold + offset;
            value0 -= t0.dotValue & -static_cast<std::int32_t>(dot0);

            const std::int32_t keep1 = (d.flags & kZero1) != 0 ? 0 : -1;
            std::int32_t value1 = (b1 + (line1[x] >> 5)) & keep1;
            line1[x] = 0;
            const LevelTerms t1 = terms[b1];
            const bool dot1 = value1 >= t1.threshold - offset;
            value1 -= t1.dotValue & -static_cast<std::int32_t>(dot1);

            carry0 = Spread::spread(line0, x, value0, b0, dot0, carry0, flag, true, limits);
            carry1 = Spread::spread(line1, x, value1, b1, dot1, carry1, flag, false, limits);
            carry3 = Spread::spread(line3, x, value3, b3, dot3, carry3, flag, true, limits);

            out.put_packed(static_cast<std::uint32_t>(dot0) | static_cast<std::uint32_t>(dot1) << 8 |
                    static_cast<std::uint32_t>(dot2) << 16 | static_cast<std::uint32_t>(dot3) << 24);
        }
        gate.after(band.start + first + chunk);
    }
    gate.after(band.start + band.count);  // the odd last dot touches no cell

    if (band.count & 1u) {
        const std::size_t pixels = source.onePixelPerPair ? paired / 2 : paired;
        out.put(odd_last_dot_set(o, band, band.src + 4 * pixels));
    }
    out.finish();
    return RC_OK;
}

}  // namespace

void init_dot_source(DotSource& s, EngineBObject& o, const BandArgs& band) {
    // Field by field: a whole-record assignment zero-filled gridWords first.
    s.src = band.src;
    s.onePixelPerPair = o.params.inputRatio == 1;
    s.blackKeepsPlanes01Empty = o.params.colorMode == 1;
    s.start = band.start;
    s.row = matrix_row(o, band.line);
    s.table = lut_data(o);
    s.gridIndex = grid_index(o);
    for (int v = 0; v < 256; ++v)  // for the SIMD pass
        s.gridWords[v] = s.gridIndex[v].lower | static_cast<std::uint32_t>(s.gridIndex[v].weight) << 8;
}

void prepare_dots_plain(const DotSource& s, std::uint32_t first, std::uint32_t count, DotInput* dots,
                        std::int32_t previous[3]) {
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t i = first + j;
        const std::uint32_t current = components(s.src + 4 * static_cast<std::size_t>(s.onePixelPerPair ? i / 2 : i));
        DotInput& d = dots[j];
        if (current == 0xFFFFFFu) {
            d.flags = kWhite;
            continue;
        }
        const std::uint32_t comp0 = current & 0xFF, comp1 = (current >> 8) & 0xFF, comp2 = current >> 16;
        const std::int32_t m = s.row.at(s.start + i);
        const std::int32_t noise = m & 0xFE;
        const GridIndexEntry g0 = s.gridIndex[comp0], g1 = s.gridIndex[comp1], g2 = s.gridIndex[comp2];
        const std::int32_t index0 = g0.lower + (g0.weight <= noise ? 1 : 0);
        const std::int32_t index1 = g1.lower + (g1.weight <= noise ? 1 : 0);
        const std::int32_t index2 = g2.lower + (g2.weight <= noise ? 1 : 0);
        std::memcpy(&d.entry, s.table + static_cast<std::size_t>((index0 * 32 + index1) * 32 + index2) * 4, 4);
        // Bitwise on purpose: no branch per axis.
        const bool near = (static_cast<unsigned>(within_one(index0, previous[0])) &
                           static_cast<unsigned>(within_one(index1, previous[1])) &
                           static_cast<unsigned>(within_one(index2, previous[2]))) != 0;
        previous[0] = index0;
        previous[1] = index1;
        previous[2] = index2;
        const bool blackOut = s.blackKeepsPlanes01Empty && current == 0;
        d.m = static_cast<std::int16_t>(m);
        d.offset = kOffsets.offset[m & 0xFF];
        d.flags = static_cast<std::uint8_t>((near ? kNear : 0) | ((m & 1) != 0 ? kOdd : 0) |
                                            (comp0 == 255 || blackOut ? kZero0 : 0) |
                                            (comp1 == 255 || blackOut ? kZero1 : 0));
    }
}

ResultCode color_error_diffusion_with(EngineBObject& o, const BandArgs& band, PrepareDots prepare, bool wide,
                                      const BandWave* wave) {
    return wide ? colour_band<WideSpreadFast>(o, band, prepare, wave)
                : colour_band<StandardSpreadFast>(o, band, prepare, wave);
}

ResultCode color_error_diffusion_fast(EngineBObject& o, const BandArgs& band) {
    return color_error_diffusion_with(o, band, &prepare_dots_plain, false);
}

ResultCode color_error_diffusion_1440_fast(EngineBObject& o, const BandArgs& band) {
    return color_error_diffusion_with(o, band, &prepare_dots_plain, true);
}

ResultCode color_error_diffusion_fast_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return color_error_diffusion_with(o, band, &prepare_dots_plain, false, wave);
}

ResultCode color_error_diffusion_1440_fast_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return color_error_diffusion_with(o, band, &prepare_dots_plain, true, wave);
}

}  // namespace kavrin
