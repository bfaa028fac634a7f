// Tetrahedral translation of long runs.  The reference (tetrahedral.cpp)
// searches three axes and divides five times per pixel; here each run first
// tabulates, for every input level of each axis, the cell's byte offset and
// the level's position in it, so a pixel costs three table reads, two
// multiplications for the fractions, a branch-free sort for the tetrahedron
// and one reciprocal multiplication per channel.
//
// Exactness.  With a = x - lo, w the cell width and d the axis-0 cell width
// (all <= 255), the fraction a * d / w equals (F * d) >> 24 for
// F = ceil(2^24 * a / w): F overshoots 2^24 * a / w by less than 1, which
// adds less than d / 2^24 < 1 / w to a * d / w, too little to reach the next
// integer.  Likewise n / d = (n * ceil(2^24 / d)) >> 24 for n <= 255 * d,
// since n * d < 2^24.  The weights of the chosen tetrahedron are the
// differences of the sorted fractions; where two fractions tie, the vertex
// that depends on the order gets weight 0, so any order of equals gives the
// reference's sum.
#include "colormatch/tetrahedral_fast.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kavrin {
namespace {

// The reference finds the cell of level x as the first index from 1 whose
// level is not below x.  On an axis that rises strictly from 0 to 255 that
// is cell i for the levels in (axis[i-1], axis[i]], and cell 1 for level 0;
// on any other axis the fast path is not taken.
bool axis_usable(const std::uint8_t* axis, std::int32_t size) {
    if (axis[0] != 0 || axis[size - 1] != 255) return false;
    for (std::int32_t i = 1; i < size; ++i)
        if (axis[i] <= axis[i - 1]) return false;
    return true;
}

void build_axis0(const std::uint8_t* axis, std::int32_t size, std::int32_t stride, Axis0Level* t) {
    for (std::int32_t cell = 0; cell + 1 < size; ++cell) {
        const std::uint32_t lo = axis[cell], hi = axis[cell + 1], w = hi - lo;
        const std::uint32_t reciprocal = division_reciprocal(w);
        for (std::uint32_t x = cell == 0 ? 0 : lo + 1; x <= hi; ++x)
            t[x] = Axis0Level{cell * stride, reciprocal, static_cast<std::uint8_t>(x - lo),
                              static_cast<std::uint8_t>(w)};
    }
}

// fraction(a) = ceil(2^24 a / w), stepped along the cell with one division
// per cell: the exact quotient and remainder of 2^24 a by w grow by those of
// 2^24 at every step.
void build_axis(const std::uint8_t* axis, std::int32_t size, std::int32_t stride, AxisLevel* t) {
    for (std::int32_t cell = 0; cell + 1 < size; ++cell) {
        const std::uint32_t lo = axis[cell], hi = axis[cell + 1], w = hi - lo;
        const std::uint32_t stepQuotient = (1u << 24) / w, stepRemainder = (1u << 24) % w;
        std::uint32_t quotient = 0, remainder = 0;
        for (std::uint32_t x = lo; x <= hi; ++x) {
            if (x != lo || cell == 0)
                t[x] = AxisLevel{cell * stride, quotient + (remainder != 0 ? 1u : 0u)};
            quotient += stepQuotient;
            remainder += stepRemainder;
            if (remainder >= w) {
                ++quotient;
                remainder -= w;
            }
        }
    }
}

// The tetrahedron as the order of the three fractions a, b, c (axes 0, 1,
// 2): case = (b > a) + 2 (c > a) + 4 (c > b); the two impossible cases (2
// and 5) are never indexed.  The first entry is the axis of the largest
// fraction, the second that of the middle one.
constexpr std::uint8_t kLargest[8] = {0, 1, 0, 1, 0, 0, 2, 2};
constexpr std::uint8_t kMiddle[8] = {1, 0, 0, 2, 2, 0, 0, 1};

// The tetrahedron of a colour: its four vertices along the path from the
// cell's low corner to the diagonal one, and their weights (summing to the
// axis-0 cell width).
struct Tetrahedron {
    const std::uint8_t* v[4];
    std::uint32_t w[4];
    std::uint32_t reciprocal;  // of the cell width
};

inline Tetrahedron locate(const RunTables& t, const std::uint8_t* data, std::uint32_t red,
                          std::uint32_t green, std::uint32_t blue) {
    const Axis0Level& e0 = t.axis0[red];
    const AxisLevel& e1 = t.axis1[green];
    const AxisLevel& e2 = t.axis2[blue];
    const std::uint32_t d = e0.d;
    const std::uint32_t a = e0.x, b = (e1.fraction * d) >> 24, c = (e2.fraction * d) >> 24;
    const unsigned which = static_cast<unsigned>(b > a) + 2u * static_cast<unsigned>(c > a) +
                           4u * static_cast<unsigned>(c > b);
    const std::uint32_t hi = std::max(a, std::max(b, c));
    const std::uint32_t lo = std::min(a, std::min(b, c));
    const std::uint32_t mid = a + b + c - hi - lo;
    const std::uint8_t* v0 = data + (e0.offset + e1.offset + e2.offset);
    return Tetrahedron{{v0, v0 + t.toSecond[which], v0 + t.toThird[which], v0 + t.diagonal},
                       {d - hi, hi - mid, mid - lo, lo},
                       e0.reciprocal};
}

// Any channel count: one channel at a time.
void run(const CmLut& lut, const PixelLayout& layout, std::int32_t count, const std::uint8_t* src,
         std::uint8_t* dst, const RunTables& t, std::int32_t channels) {
    const std::uint8_t* data = lut.data;
    const std::size_t step = static_cast<std::size_t>(layout.pixelBytes);
    for (std::int32_t p = 0; p < count; ++p, dst += channels) {
        const std::uint8_t* px = src + static_cast<std::size_t>(p) * step;
        const Tetrahedron q = locate(t, data, px[layout.redOffset], px[layout.greenOffset], px[layout.blueOffset]);
        for (std::int32_t k = 0; k < channels; ++k) {
            const std::uint32_t sum = q.v[0][k] * q.w[0] + q.v[1][k] * q.w[1] + q.v[2][k] * q.w[2] + q.v[3][k] * q.w[3];
            dst[k] = static_cast<std::uint8_t>(divide_by_reciprocal(sum, q.reciprocal));
        }
    }
}

// Four channels at once in one 64-bit word.  A grid point's bytes
// c0 c1 c2 c3 spread to 16-bit lanes (c0, c2, c1, c3); a lane times a weight
// and the sum over the four vertices stay below 2^16 (at most 255 * d), so
// no lane carries into the next.  The quotient by d then takes two lanes per
// multiplication: with 32-bit lanes, n * reciprocal(d) <= 255 * 2^24 + 255 d
// < 2^32 stays inside its lane, and the quotient is the lane's bits 24..31.
inline std::uint64_t spread_lanes(const std::uint8_t* point) {
    std::uint32_t v;
    std::memcpy(&v, point, 4);
    const std::uint64_t w = v;
    return (w | (w << 24)) & 0x00FF00FF00FF00FFull;
}

// Layout constants as template arguments for the three pixel layouts of the
// interface; Bytes 0 takes the layout at run time.
template <int Bytes, int Red, int Green, int Blue>
void run4(const CmLut& lut, const PixelLayout& layout, std::int32_t count, const std::uint8_t* src,
          std::uint8_t* dst, const RunTables& t) {
    const std::size_t step = Bytes > 0 ? Bytes : static_cast<std::size_t>(layout.pixelBytes);
    const std::size_t red = Bytes > 0 ? Red : static_cast<std::size_t>(layout.redOffset);
    const std::size_t green = Bytes > 0 ? Green : static_cast<std::size_t>(layout.greenOffset);
    const std::size_t blue = Bytes > 0 ? Blue : static_cast<std::size_t>(layout.blueOffset);
    const std::uint8_t* data = lut.data;
    std::uint32_t previousColour = 0xFFFFFFFFu, previousResult = 0;
    const std::uint8_t* px = src;
    std::uint8_t* const end = dst + static_cast<std::size_t>(count) * 4;
    for (; dst != end; dst += 4, px += step) {
        const std::uint32_t r8 = px[red], g8 = px[green], b8 = px[blue];
        const std::uint32_t colour = r8 | (g8 << 8) | (b8 << 16);
        if (colour == previousColour) {  // flat areas: the same colour again
            std::memcpy(dst, &previousResult, 4);
            continue;
        }
        const Tetrahedron q = locate(t, data, r8, g8, b8);
        const std::uint64_t sum = spread_lanes(q.v[0]) * q.w[0] + spread_lanes(q.v[1]) * q.w[1] +
                                  spread_lanes(q.v[2]) * q.w[2] + spread_lanes(q.v[3]) * q.w[3];
        const std::uint64_t r = q.reciprocal;
        const std::uint64_t even = (sum & 0x0000FFFF0000FFFFull) * r;         // channels 0 and 1
        const std::uint64_t odd = ((sum >> 16) & 0x0000FFFF0000FFFFull) * r;  // channels 2 and 3
        // Quotients of channels 0, 1 at bits 24 and 56 of even, of 2, 3 in
        // odd: gather them as bytes 0, 4 and 2, 6, then fold 4 and 6 onto 1 and 3.
        const std::uint64_t bytes =
            ((even >> 24) & 0x000000FF000000FFull) | ((odd >> 8) & 0x00FF000000FF0000ull);
        const auto result = static_cast<std::uint32_t>(bytes | (bytes >> 24));
        std::memcpy(dst, &result, 4);
        previousColour = colour;
        previousResult = result;
    }
}

}  // namespace

bool build_run_tables(const CmLut& lut, RunTables& t) {
    const std::int32_t ch = lut.channelCount;
    if (ch < 1 || ch > kMaxChannels || lut.gridSize0 < 2 || lut.gridSize1 < 2 || lut.gridSize2 < 2 ||
        lut.gridSize0 > 32 || lut.gridSize1 > 32 || lut.gridSize2 > 32)
        return false;
    if (!axis_usable(lut.axis0, lut.gridSize0) || !axis_usable(lut.axis1, lut.gridSize1) ||
        !axis_usable(lut.axis2, lut.gridSize2))
        return false;
    const std::int32_t stride[3] = {lut.gridSize1 * lut.gridSize2 * ch, lut.gridSize2 * ch, ch};
    build_axis0(lut.axis0, lut.gridSize0, stride[0], t.axis0);
    build_axis(lut.axis1, lut.gridSize1, stride[1], t.axis1);
    build_axis(lut.axis2, lut.gridSize2, stride[2], t.axis2);
    for (int k = 0; k < 8; ++k) {
        t.toSecond[k] = stride[kLargest[k]];
        t.toThird[k] = stride[kLargest[k]] + stride[kMiddle[k]];
    }
    for (int k = 0; k < 3; ++k) t.stride[k] = stride[k];
    t.diagonal = stride[0] + stride[1] + stride[2];
    return true;
}

void tetra_run_fast(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
                    const std::uint8_t* src, std::uint8_t* dst) {
    RunTables t;
    if (count < kFastRunMinimum || !build_run_tables(lut, t)) {
        tetra_run(lut, layout, count, src, dst);
        return;
    }
    const std::int32_t ch = lut.channelCount;
    if (ch != 4) {
        run(lut, layout, count, src, dst, t, ch);
        return;
    }
    const PixelLayout& l = layout;
    if (l.pixelBytes == 3 && l.redOffset == 0 && l.greenOffset == 1 && l.blueOffset == 2)
        run4<3, 0, 1, 2>(lut, layout, count, src, dst, t);
    else if (l.pixelBytes == 3 && l.redOffset == 2 && l.greenOffset == 1 && l.blueOffset == 0)
        run4<3, 2, 1, 0>(lut, layout, count, src, dst, t);
    else if (l.pixelBytes == 4 && l.redOffset == 1 && l.greenOffset == 2 && l.blueOffset == 3)
        run4<4, 1, 2, 3>(lut, layout, count, src, dst, t);
    else
        run4<0, 0, 0, 0>(lut, layout, count, src, dst, t);
}

}  // namespace kavrin
