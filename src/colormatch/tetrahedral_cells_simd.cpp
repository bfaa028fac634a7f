// Tetrahedral translation over the per-object cell tables (cell_tables.h),
// one pixel per 32-bit lane: the cell of each level by a multiply and shift
// and one step, the cell's place and widths by lane permutes of the small
// tables held in registers, so that the only gathers are the four grid
// points.  The tetrahedron, the weighting in 16-bit halves and the division
// are tetrahedral_simd.cpp's.  AVX2 and AVX-512 only: their permutes index
// 8 and 16 lanes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colormatch/tetrahedral_cells_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/simd_rgb-inl.h"
#include "colormatch/cell_tables.h"
#include "colormatch/tetrahedral_fast.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<std::uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;
constexpr std::size_t kLanes = hn::MaxLanes(DU());

// A table of Parts x kLanes entries in registers, looked up by lane.
template <int Parts>
struct Table {
    VU part[Parts];

    explicit Table(const std::uint32_t* entries) {
        const DU du;
        for (int k = 0; k < Parts; ++k) part[k] = hn::LoadU(du, entries + k * kLanes);
    }

    HWY_INLINE VU operator()(VU index) const {
        const DU du;
        if constexpr (Parts == 1) {
            return hn::TableLookupLanes(part[0], hn::IndicesFromVec(du, index));
        } else {
#if HWY_TARGET == HWY_AVX3
            if constexpr (Parts == 2) return VU{_mm512_permutex2var_epi32(part[0].raw, index.raw, part[1].raw)};
#endif
            const auto low = hn::IndicesFromVec(du, hn::And(index, hn::Set(du, kLanes - 1)));
            const VU which = hn::ShiftRight<hwy::CeilLog2(kLanes)>(index);
            VU r = hn::TableLookupLanes(part[0], low);
            for (int k = 1; k < Parts; ++k)
                r = hn::IfThenElse(hn::Eq(which, hn::Set(du, k)), hn::TableLookupLanes(part[k], low), r);
            return r;
        }
    }
};

template <int Parts>
struct Axis {
    VU multiplier, offset;
    Table<Parts> top, place, scale;

    explicit Axis(const CellAxis& a)
        : multiplier(hn::Set(DU(), a.multiplier)), offset(hn::Set(DU(), a.offset)), top(a.top), place(a.place),
          scale(a.scale) {}

    // the cell of levels x, and its place and scale entries
    HWY_INLINE VU find(VU x, VU& placeOut, VU& scaleOut) const {
        const DI di;
        VU c = hn::ShiftRight<16>(hn::Add(hn::Mul(x, multiplier), offset));
        // levels are below 256: signed compares are exact
        c = hn::Sub(c, hn::BitCast(DU(), hn::VecFromMask(di, hn::Gt(hn::BitCast(di, x), hn::BitCast(di, top(c))))));
        placeOut = place(c);
        scaleOut = scale(c);
        return c;
    }
};

// A step's three vertex offsets (the first, the second, the third from the
// diagonal corner), its weights and the divisor of its axis-0 widths.
struct Step {
    VI at[3], w[4];
    VU divisor;
};

// Narrow: every width has a 16-bit divisor without shift (wide_divisor, as
// the even grids' widths have), taken twice from the byte-lookup tables, so
// that the sums are divided in their 16-bit halves; otherwise by the 24-bit
// reciprocal in 32-bit lanes.
template <int Parts, bool Narrow>
struct Translator {
    Axis<Parts> a0, a1, a2;
    Table<Parts> narrow;
    const std::int32_t* data;
    const std::int32_t* far;  // the cell's diagonal corner from its first
    VI stride0, stride1, stride2;

    explicit Translator(const CellTables& t, const std::uint8_t* points)
        : a0(t.axes[0]), a1(t.axes[1]), a2(t.axes[2]), narrow(Narrow ? t.wide.mul[0] : t.axes[0].scale),
          data(reinterpret_cast<const std::int32_t*>(points)),
          far(reinterpret_cast<const std::int32_t*>(points + t.stride[0] + t.stride[1] + t.stride[2])),
          stride0(hn::Set(DI(), t.stride[0])), stride1(hn::Set(DI(), t.stride[1])),
          stride2(hn::Set(DI(), t.stride[2])) {}

    HWY_INLINE Step locate(VU r, VU g, VU b) const {
        const DU du;
        const DI di;
        VU p0, s0, p1, s1, p2, s2;
        const VU c0 = a0.find(r, p0, s0);
        a1.find(g, p1, s1);
        a2.find(b, p2, s2);
        const VU low24 = hn::Set(du, 0xFFFFFF);
        const VU d = hn::ShiftRight<24>(s0);
        const VU divisor = Narrow ? narrow(c0) : hn::Add(hn::And(s0, low24), hn::Set(du, 1));
        const VI base = hn::BitCast(di, hn::Add(hn::Add(hn::And(p0, low24), hn::And(p1, low24)), hn::And(p2, low24)));
        const VI a = hn::BitCast(di, hn::Sub(r, hn::ShiftRight<24>(p0)));
        const VI bf = hn::BitCast(di, hn::ShiftRight<24>(hn::Mul(hn::Mul(hn::Sub(g, hn::ShiftRight<24>(p1)), d), s1)));
        const VI cf = hn::BitCast(di, hn::ShiftRight<24>(hn::Mul(hn::Mul(hn::Sub(b, hn::ShiftRight<24>(p2)), d), s2)));
        const auto ba = hn::Gt(bf, a), ca = hn::Gt(cf, a), cb = hn::Gt(cf, bf);
        const VI second = hn::IfThenElse(hn::And(ca, cb), stride2, hn::IfThenElse(ba, stride1, stride0));
        const VI smallest = hn::IfThenElse(hn::And(ba, ca), stride0, hn::IfThenElse(cb, stride1, stride2));
        const VI lowAB = hn::Min(a, bf), highAB = hn::Max(a, bf);
        const VI hi = hn::Max(highAB, cf), lo = hn::Min(lowAB, cf);
        const VI mid = hn::Max(lowAB, hn::Min(highAB, cf));
        return Step{{base, hn::Add(base, second), hn::Sub(base, smallest)},
                    {hn::Sub(hn::BitCast(di, d), hi), hn::Sub(hi, mid), hn::Sub(mid, lo), lo},
                    divisor};
    }

    HWY_INLINE VU weigh(const Step& q) const {
        const DU du;
        const DI di;
        const hn::Repartition<std::uint16_t, DU> d16;
        const VU v[4] = {hn::BitCast(du, hn::GatherOffset(di, data, q.at[0])),
                         hn::BitCast(du, hn::GatherOffset(di, data, q.at[1])),
                         hn::BitCast(du, hn::GatherOffset(di, far, q.at[2])),
                         hn::BitCast(du, hn::GatherOffset(di, far, q.at[0]))};
        // whole 16-bit halves times the weights sum to channel 0 (2) plus 256
        // times channel 1 (3), modulo 2^16; taking 256 times the odd sums
        // off leaves the even ones, each below 2^16; all sums in 16-bit lanes
        auto both = hn::Zero(d16), odd16 = hn::Zero(d16);
        for (int k = 0; k < 4; ++k) {
            const auto weight = hn::BitCast(d16, hn::Or(q.w[k], hn::ShiftLeft<16>(q.w[k])));
            both = hn::Add(both, hn::Mul(hn::BitCast(d16, v[k]), weight));
            odd16 = hn::Add(odd16, hn::Mul(hn::ShiftRight<8>(hn::BitCast(d16, v[k])), weight));
        }
        const auto even16 = hn::Sub(both, hn::ShiftLeft<8>(odd16));
        if constexpr (Narrow) {
            const auto m = hn::BitCast(d16, q.divisor);
            return hn::BitCast(du, hn::Or(hn::MulHigh(even16, m), hn::ShiftLeft<8>(hn::MulHigh(odd16, m))));
        }
        const VU even = hn::BitCast(du, even16);
        const VU odd = hn::BitCast(du, odd16);
        const VU low = hn::Set(du, 0xFFFF);
        const VU q0 = hn::ShiftRight<24>(hn::Mul(hn::And(even, low), q.divisor));
        const VU q2 = hn::ShiftRight<24>(hn::Mul(hn::ShiftRight<16>(even), q.divisor));
        const VU q1 = hn::ShiftRight<24>(hn::Mul(hn::And(odd, low), q.divisor));
        const VU q3 = hn::ShiftRight<24>(hn::Mul(hn::ShiftRight<16>(odd), q.divisor));
        return hn::Or(hn::Or(q0, hn::ShiftLeft<8>(q1)), hn::Or(hn::ShiftLeft<16>(q2), hn::ShiftLeft<24>(q3)));
    }
};

template <int Bytes, int Red, int Green, int Blue>
HWY_INLINE void load_pixels(const PixelLayout& layout, const std::uint8_t* px, std::size_t n, VU& r, VU& g,
                            VU& b) {
    const DU du;
    if constexpr (Bytes != 0) {
        if (n == hn::Lanes(du)) return load_rgb<Bytes, Red, Green, Blue>(du, px, r, g, b);
    }
    const std::int32_t offset[3] = {layout.redOffset, layout.greenOffset, layout.blueOffset};
    gather_rgb(du, px, static_cast<std::size_t>(layout.pixelBytes), offset, n, r, g, b);
}

template <int Parts, bool Narrow, int Bytes, int Red, int Green, int Blue>
void run(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::int32_t count,
         const std::uint8_t* src, std::uint8_t* dst) {
    const DU du;
    const hn::Repartition<std::uint8_t, DU> d8;
    const std::size_t N = hn::Lanes(du);
    const std::size_t step = static_cast<std::size_t>(layout.pixelBytes);
    const Translator<Parts, Narrow> translate(t, lut.data);
    const std::size_t total = static_cast<std::size_t>(count);
    std::size_t p = 0;
    VU r, g, b;
    // two steps at a time, so that one's arithmetic fills the other's gathers
    for (; p + 2 * N <= total; p += 2 * N) {
        load_pixels<Bytes, Red, Green, Blue>(layout, src + p * step, N, r, g, b);
        const Step first = translate.locate(r, g, b);
        load_pixels<Bytes, Red, Green, Blue>(layout, src + (p + N) * step, N, r, g, b);
        const Step second = translate.locate(r, g, b);
        hn::StoreU(hn::BitCast(d8, translate.weigh(first)), d8, dst + p * 4);
        hn::StoreU(hn::BitCast(d8, translate.weigh(second)), d8, dst + (p + N) * 4);
    }
    for (; p + N <= total; p += N) {
        load_pixels<Bytes, Red, Green, Blue>(layout, src + p * step, N, r, g, b);
        hn::StoreU(hn::BitCast(d8, translate.weigh(translate.locate(r, g, b))), d8, dst + p * 4);
    }
    if (p < total) {  // the last pixels through a full-width step, never past the caller's bytes
        HWY_ALIGN std::uint8_t out[hn::MaxLanes(DU()) * 4];
        load_pixels<0, 0, 0, 0>(layout, src + p * step, total - p, r, g, b);
        hn::Store(hn::BitCast(d8, translate.weigh(translate.locate(r, g, b))), d8, out);
        std::memcpy(dst + p * 4, out, (total - p) * 4);
    }
}

template <int Parts, bool Narrow>
void run_layout(const CmLut& lut, const CellTables& t, const PixelLayout& l, std::int32_t count,
                const std::uint8_t* src, std::uint8_t* dst) {
    if (l.pixelBytes == 3 && l.redOffset == 0 && l.greenOffset == 1 && l.blueOffset == 2)
        run<Parts, Narrow, 3, 0, 1, 2>(lut, t, l, count, src, dst);
    else if (l.pixelBytes == 3 && l.redOffset == 2 && l.greenOffset == 1 && l.blueOffset == 0)
        run<Parts, Narrow, 3, 2, 1, 0>(lut, t, l, count, src, dst);
    else if (l.pixelBytes == 4 && l.redOffset == 1 && l.greenOffset == 2 && l.blueOffset == 3)
        run<Parts, Narrow, 4, 1, 2, 3>(lut, t, l, count, src, dst);
    else
        run<Parts, Narrow, 0, 0, 0, 0>(lut, t, l, count, src, dst);
}


#if HWY_TARGET == HWY_AVX2
// AVX2 over tables of up to 16 cells whose widths divide without shift
// (every even grid of up to 17 points), 16 pixels a step: a pixel a 16-bit
// lane up to the gathers (levels, cells, fractions, weights and grid offsets
// all fit: a grid of up to 17 points a side is at most 19652 bytes), then
// two halves of 8 pixels a 32-bit lane with the weights in both 16-bit
// halves, so that the weighting needs no spreading.  A level's cell is one
// multiply-high (shortGuess) and one step; the cell's levels, width and
// divisor come from 16-entry byte tables by byte shuffles, where the
// routine above needs two lane permutes and a blend a table.  The pixels
// left over go to that routine.
namespace short_cells {

// a 16-entry byte table in both 128-bit halves
inline __m256i byte_table(const std::uint8_t (&b)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}

struct Axis {
    __m256i guess, top, low, mulLow, mulHigh;

    Axis(const CellTables& t, int k) : guess(_mm256_set1_epi16(static_cast<std::int16_t>(t.shortGuess[k]))) {
        std::uint8_t tops[16] = {}, lows[16] = {}, ml[16] = {}, mh[16] = {};
        for (std::int32_t c = 0; c + 1 < t.gridSize[k]; ++c) {
            tops[c] = t.axis[k][c + 1];
            lows[c] = t.axis[k][c];
            ml[c] = static_cast<std::uint8_t>(t.wide.mul[k][c]);
            mh[c] = static_cast<std::uint8_t>(t.wide.mul[k][c] >> 8);
        }
        top = byte_table(tops);
        low = byte_table(lows);
        mulLow = byte_table(ml);
        mulHigh = byte_table(mh);
    }

    // the shuffle index of the cell of levels x (the cell in the low byte,
    // 0x80 in the high one, which shuffles to 0) and x's distance above the
    // cell's first level
    HWY_INLINE __m256i find(__m256i x, __m256i& above) const {
        __m256i index = _mm256_or_si256(_mm256_mulhi_epu16(x, guess), _mm256_set1_epi16(-0x8000));
        index = _mm256_sub_epi16(index, _mm256_cmpgt_epi16(x, _mm256_shuffle_epi8(top, index)));
        above = _mm256_sub_epi16(x, _mm256_shuffle_epi8(low, index));
        return index;
    }
    HWY_INLINE __m256i divisor(__m256i index) const {
        return _mm256_or_si256(_mm256_shuffle_epi8(mulLow, index),
                               _mm256_slli_epi16(_mm256_shuffle_epi8(mulHigh, index), 8));
    }
};

// 16 located pixels: the byte offsets of their first three vertices (the
// fourth is the first's from the diagonal corner), weights and the divisor
// of their axis-0 widths.
struct Step {
    __m256i at[3], w[4], divisor;
};

// Same: the three axes are equal and share axis 0's tables.
template <bool Same>
struct Translator {
    Axis a0, a1, a2;
    __m256i width, size1, size2, stride[3], pairs[3];
    const std::int32_t* data;
    const std::int32_t* far;

    Translator(const CellTables& t, const std::uint8_t* points)
        : a0(t, 0), a1(t, Same ? 0 : 1), a2(t, Same ? 0 : 2),
          size1(_mm256_set1_epi16(static_cast<std::int16_t>(t.gridSize[1]))),
          size2(_mm256_set1_epi16(static_cast<std::int16_t>(t.gridSize[2]))),
          stride{_mm256_set1_epi16(static_cast<std::int16_t>(t.stride[0])),
                 _mm256_set1_epi16(static_cast<std::int16_t>(t.stride[1])),
                 _mm256_set1_epi16(static_cast<std::int16_t>(t.stride[2]))},
          // the diagonal corner less the smallest fraction's stride
          pairs{_mm256_set1_epi16(static_cast<std::int16_t>(t.stride[1] + t.stride[2])),
                _mm256_set1_epi16(static_cast<std::int16_t>(t.stride[0] + t.stride[2])),
                _mm256_set1_epi16(static_cast<std::int16_t>(t.stride[0] + t.stride[1]))},
          data(reinterpret_cast<const std::int32_t*>(points)),
          far(reinterpret_cast<const std::int32_t*>(points + t.stride[0] + t.stride[1] + t.stride[2])) {
        std::uint8_t widths[16] = {};
        for (std::int32_t c = 0; c + 1 < t.gridSize[0]; ++c)
            widths[c] = static_cast<std::uint8_t>(t.axis[0][c + 1] - t.axis[0][c]);
        width = byte_table(widths);
    }
    const Axis& axis1() const { return Same ? a0 : a1; }
    const Axis& axis2() const { return Same ? a0 : a2; }

    HWY_INLINE Step locate(__m256i r, __m256i g, __m256i b) const {
        __m256i x, y1, z1;
        const __m256i i0 = a0.find(r, x), i1 = axis1().find(g, y1), i2 = axis2().find(b, z1);
        const __m256i d = _mm256_shuffle_epi8(width, i0);
        // n = a d <= 255 w: its quotient by w is one multiply-high
        const __m256i y = _mm256_mulhi_epu16(_mm256_mullo_epi16(y1, d), axis1().divisor(i1));
        const __m256i z = _mm256_mulhi_epu16(_mm256_mullo_epi16(z1, d), axis2().divisor(i2));
        // 4 ((c0 n1 + c1) n2 + c2) from the indices themselves: their 0x8000s
        // times 4 leave the 16 bits
        const __m256i base = _mm256_slli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_add_epi16(_mm256_mullo_epi16(i0, size1), i1), size2), i2), 2);
        // ties give the tie-dependent vertex weight 0: any order of equals is exact
        const __m256i yx = _mm256_cmpgt_epi16(y, x), zx = _mm256_cmpgt_epi16(z, x), zy = _mm256_cmpgt_epi16(z, y);
        const __m256i second =
            _mm256_blendv_epi8(_mm256_blendv_epi8(stride[0], stride[1], yx), stride[2], _mm256_and_si256(zx, zy));
        const __m256i third =
            _mm256_blendv_epi8(_mm256_blendv_epi8(pairs[2], pairs[1], zy), pairs[0], _mm256_and_si256(yx, zx));
        const __m256i lowXY = _mm256_min_epi16(x, y), highXY = _mm256_max_epi16(x, y);
        const __m256i hi = _mm256_max_epi16(highXY, z), lo = _mm256_min_epi16(lowXY, z);
        const __m256i mid = _mm256_max_epi16(lowXY, _mm256_min_epi16(highXY, z));
        return Step{{base, _mm256_add_epi16(base, second), _mm256_add_epi16(base, third)},
                    {_mm256_sub_epi16(d, hi), _mm256_sub_epi16(hi, mid), _mm256_sub_epi16(mid, lo), lo},
                    a0.divisor(i0)};
    }

    // 8 pixels' C M Y K words: High takes lanes 4-7 of each 128-bit half
    // of the step (the pixels are in that order), else lanes 0-3
    template <bool High>
    HWY_INLINE __m256i weigh(const Step& q) const {
        const __m256i zero = _mm256_setzero_si256();
        const auto widen = [&](__m256i v) {
            return High ? _mm256_unpackhi_epi16(v, zero) : _mm256_unpacklo_epi16(v, zero);
        };
        const auto twice = [](__m256i v) { return High ? _mm256_unpackhi_epi16(v, v) : _mm256_unpacklo_epi16(v, v); };
        const __m256i at0 = widen(q.at[0]);
        const __m256i v[4] = {_mm256_i32gather_epi32(data, at0, 1), _mm256_i32gather_epi32(data, widen(q.at[1]), 1),
                              _mm256_i32gather_epi32(data, widen(q.at[2]), 1), _mm256_i32gather_epi32(far, at0, 1)};
        // as the routine above: the odd channels' sums apart, the even ones
        // from the whole halves' sums less 256 times those
        __m256i both = zero, odd = zero;
        for (int k = 0; k < 4; ++k) {
            const __m256i w = twice(q.w[k]);
            both = _mm256_add_epi16(both, _mm256_mullo_epi16(v[k], w));
            odd = _mm256_add_epi16(odd, _mm256_mullo_epi16(_mm256_srli_epi16(v[k], 8), w));
        }
        const __m256i even = _mm256_sub_epi16(both, _mm256_slli_epi16(odd, 8));
        const __m256i m = twice(q.divisor);
        return _mm256_or_si256(_mm256_mulhi_epu16(even, m), _mm256_slli_epi16(_mm256_mulhi_epu16(odd, m), 8));
    }
};

// The shuffles that take a level of each pixel to a 16-bit lane: pixels
// 0-3 of each 128-bit half to lanes 0-3 (first) or 4-7 (second).
struct Unpack {
    __m256i first[3], second[3];
    explicit Unpack(const PixelLayout& l) {
        const std::int32_t offset[3] = {l.redOffset, l.greenOffset, l.blueOffset};
        for (int k = 0; k < 3; ++k) {
            std::uint8_t lo[16], hi[16];
            std::fill(std::begin(lo), std::end(lo), 0x80);
            std::fill(std::begin(hi), std::end(hi), 0x80);
            for (int i = 0; i < 4; ++i) {
                const auto at = static_cast<std::uint8_t>(i * l.pixelBytes + offset[k]);
                lo[2 * i] = at;
                hi[8 + 2 * i] = at;
            }
            first[k] = byte_table(lo);
            second[k] = byte_table(hi);
        }
    }
};

// Pixels [0, p) of the run with p returned; the rest is the caller's.
template <int Bytes, bool Same>
std::size_t run(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::size_t total,
                const std::uint8_t* src, std::uint8_t* dst) {
    const Translator<Same> translate(t, lut.data);
    const Unpack u(layout);
    // 3-byte pixels are read as 16-byte quarters at 0, 12, 24, 36: 4 bytes past the step's 48
    const std::size_t reach = 16 * Bytes + (Bytes == 3 ? 4 : 0);
    const std::size_t bytes = total * Bytes;
    const auto half = [](const std::uint8_t* p) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * Bytes)), 1);
    };
    const auto locate = [&](const std::uint8_t* px) {
        // pixels 0-3 | 4-7 and 8-11 | 12-15, to lanes in the order 0-3, 8-11 | 4-7, 12-15
        const __m256i front = half(px), back = half(px + 8 * Bytes);
        __m256i level[3];
        for (int k = 0; k < 3; ++k)
            level[k] = _mm256_or_si256(_mm256_shuffle_epi8(front, u.first[k]), _mm256_shuffle_epi8(back, u.second[k]));
        return translate.locate(level[0], level[1], level[2]);
    };
    const auto put = [&](const Step& q, std::uint8_t* out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), translate.template weigh<false>(q));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), translate.template weigh<true>(q));
    };
    std::size_t p = 0;
    // two steps at a time, so that one's arithmetic fills the other's gathers
    for (; (p + 16) * Bytes + reach <= bytes; p += 32) {
        const Step first = locate(src + p * Bytes), second = locate(src + (p + 16) * Bytes);
        put(first, dst + p * 4);
        put(second, dst + (p + 16) * 4);
    }
    for (; p * Bytes + reach <= bytes; p += 16) put(locate(src + p * Bytes), dst + p * 4);
    return p;
}

template <int Bytes>
std::size_t run_axes(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::size_t total,
                     const std::uint8_t* src, std::uint8_t* dst) {
    return t.sameAxes ? run<Bytes, true>(lut, t, layout, total, src, dst)
                      : run<Bytes, false>(lut, t, layout, total, src, dst);
}

bool suits(const CellTables& t, const PixelLayout& l) {
    const auto inside = [&](std::int32_t o) { return o >= 0 && o < l.pixelBytes; };
    return t.shortGuessFound && t.wideUsable && !t.wide.shifted && t.cells <= 16 &&
           (l.pixelBytes == 3 || l.pixelBytes == 4) && inside(l.redOffset) && inside(l.greenOffset) &&
           inside(l.blueOffset);
}

}  // namespace short_cells
#endif

void cell_run_simd(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::int32_t count,
                   const std::uint8_t* src, std::uint8_t* dst) {
#if HWY_TARGET == HWY_AVX2
    if (short_cells::suits(t, layout) && count > 0) {
        const auto total = static_cast<std::size_t>(count);
        const std::size_t done = layout.pixelBytes == 3 ? short_cells::run_axes<3>(lut, t, layout, total, src, dst)
                                                        : short_cells::run_axes<4>(lut, t, layout, total, src, dst);
        const auto bytes = static_cast<std::size_t>(layout.pixelBytes);
        src += done * bytes;
        dst += done * 4;
        count -= static_cast<std::int32_t>(done);
        if (count == 0) return;
    }
#endif
    const auto cells = static_cast<std::size_t>(t.cells);
    if (t.wideUsable && !t.wide.shifted) {
        if (cells <= kLanes) return run_layout<1, true>(lut, t, layout, count, src, dst);
        if (cells <= 2 * kLanes) return run_layout<2, true>(lut, t, layout, count, src, dst);
        return run_layout<(32 + kLanes - 1) / kLanes, true>(lut, t, layout, count, src, dst);
    }
    if (cells <= kLanes) return run_layout<1, false>(lut, t, layout, count, src, dst);
    if (cells <= 2 * kLanes) return run_layout<2, false>(lut, t, layout, count, src, dst);
    run_layout<(32 + kLanes - 1) / kLanes, false>(lut, t, layout, count, src, dst);
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

CellRun cell_run_for(SimdLevel level) {
    constexpr CellRun kByLevel[] = {nullptr, nullptr, HWY_CHOOSE_AVX2(cell_run_simd), HWY_CHOOSE_AVX3(cell_run_simd)};
    return kByLevel[static_cast<std::size_t>(level)];
}

}  // namespace kavrin
#endif
