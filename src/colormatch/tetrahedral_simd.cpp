// Tetrahedral translation with one pixel per 32-bit lane.  The per-run
// tables of tetrahedral_fast.cpp are repacked into one word per level and
// axis (one gather each, two for axis 0), the tetrahedron is chosen by
// comparisons instead of the case table, and the four channels are weighted
// two per lane in 16-bit halves (a byte times a weight and the sum over the
// four vertices stay below 2^16, at most 255 * d), then divided by the
// reciprocal in 32-bit lanes as in the plain path.  Four-channel tables only;
// others take the plain path.
//
// The fractions of axes 1 and 2 shrink to 16 bits: with G = ceil(2^16 a / w)
// = ceil(F / 2^8) for F = ceil(2^24 a / w), (G * d) >> 16 = a * d / w still,
// since G overshoots 2^16 a / w by less than 1 and d * w < 2^16 (the argument
// of tetrahedral_fast.cpp with 16 bits for 24).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colormatch/tetrahedral_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "base/simd_rgb-inl.h"
#include "colormatch/tetrahedral_fast.h"
#include "colormatch/tetrahedral_simd.h"
#include "colormatch/tetrahedral_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<std::uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

// The red, green and blue levels of n <= N pixels, one per lane.  Bytes 0
// takes the layout at run time, as does a partial last step (n < N).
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

// C M Y K of N pixels as one 32-bit word each, channel 0 in the low byte.
struct Translator {
    const LaneTables* t;
    const std::int32_t* data;  // the grid points, read 4 bytes at a byte offset
    VI stride0, stride1, stride2, diagonal;

    HWY_INLINE VU operator()(VU r, VU g, VU b) const {
        const DU du;
        const DI di;
        const hn::Repartition<std::uint16_t, DU> d16;
        const VU a0 = hn::GatherIndex(du, t->axis0Reciprocal, hn::BitCast(di, r));
        const VU b0 = hn::GatherIndex(du, t->axis0Offset, hn::BitCast(di, r));
        const VU e1 = hn::GatherIndex(du, t->axis1, hn::BitCast(di, g));
        const VU e2 = hn::GatherIndex(du, t->axis2, hn::BitCast(di, b));

        const VU low24 = hn::Set(du, 0xFFFFFF), low17 = hn::Set(du, 0x1FFFF);
        const VU reciprocal = hn::Add(hn::And(a0, low24), hn::Set(du, 1));
        const VU d = hn::ShiftRight<24>(b0);
        const VI base = hn::BitCast(di, hn::Add(hn::Add(hn::And(b0, low24), hn::ShiftRight<17>(e1)), hn::ShiftRight<17>(e2)));
        const VI a = hn::BitCast(di, hn::ShiftRight<24>(a0));
        const VI bf = hn::BitCast(di, hn::ShiftRight<16>(hn::Mul(hn::And(e1, low17), d)));
        const VI cf = hn::BitCast(di, hn::ShiftRight<16>(hn::Mul(hn::And(e2, low17), d)));
        // The vertices after the first: towards the largest fraction's axis,
        // then the other two axes but the smallest's.  Ties give the
        // tie-dependent vertex weight 0, so any order of equals is exact.
        const auto ba = hn::Gt(bf, a), ca = hn::Gt(cf, a), cb = hn::Gt(cf, bf);
        const VI second = hn::IfThenElse(hn::And(ca, cb), stride2, hn::IfThenElse(ba, stride1, stride0));
        const VI smallest = hn::IfThenElse(hn::And(ba, ca), stride0, hn::IfThenElse(cb, stride1, stride2));
        const VI hi = hn::Max(a, hn::Max(bf, cf));
        const VI lo = hn::Min(a, hn::Min(bf, cf));
        const VI mid = hn::Sub(hn::Add(a, hn::Add(bf, cf)), hn::Add(hi, lo));

        const VU v[4] = {hn::BitCast(du, hn::GatherOffset(di, data, base)),
                         hn::BitCast(du, hn::GatherOffset(di, data, hn::Add(base, second))),
                         hn::BitCast(du, hn::GatherOffset(di, data, hn::Add(base, hn::Sub(diagonal, smallest)))),
                         hn::BitCast(du, hn::GatherOffset(di, data, hn::Add(base, diagonal)))};
        const VI w[4] = {hn::Sub(hn::BitCast(di, d), hi), hn::Sub(hi, mid), hn::Sub(mid, lo), lo};
        const VU pairs = hn::Set(du, 0x00FF00FFu);
        VU even = hn::Zero(du), odd = hn::Zero(du);
        for (int k = 0; k < 4; ++k) {
            const auto weight = hn::BitCast(d16, hn::Or(w[k], hn::ShiftLeft<16>(w[k])));
            even = hn::Add(even, hn::BitCast(du, hn::Mul(hn::BitCast(d16, hn::And(v[k], pairs)), weight)));
            odd = hn::Add(odd, hn::BitCast(du, hn::Mul(hn::BitCast(d16, hn::And(hn::ShiftRight<8>(v[k]), pairs)), weight)));
        }
        const VU low = hn::Set(du, 0xFFFF);
        const VU q0 = hn::ShiftRight<24>(hn::Mul(hn::And(even, low), reciprocal));
        const VU q2 = hn::ShiftRight<24>(hn::Mul(hn::ShiftRight<16>(even), reciprocal));
        const VU q1 = hn::ShiftRight<24>(hn::Mul(hn::And(odd, low), reciprocal));
        const VU q3 = hn::ShiftRight<24>(hn::Mul(hn::ShiftRight<16>(odd), reciprocal));
        return hn::Or(hn::Or(q0, hn::ShiftLeft<8>(q1)), hn::Or(hn::ShiftLeft<16>(q2), hn::ShiftLeft<24>(q3)));
    }
};

template <int Bytes, int Red, int Green, int Blue>
void run4(const CmLut& lut, const PixelLayout& layout, std::int32_t count, const std::uint8_t* src,
          std::uint8_t* dst, const RunTables& t, const LaneTables& lanes) {
    const DU du;
    const DI di;
    const hn::Repartition<std::uint8_t, DU> d8;
    const std::size_t N = hn::Lanes(du);
    const std::size_t step = static_cast<std::size_t>(layout.pixelBytes);
    const Translator translate{&lanes, reinterpret_cast<const std::int32_t*>(lut.data),
                               hn::Set(di, t.stride[0]),
                               hn::Set(di, t.stride[1]),
                               hn::Set(di, t.stride[2]),
                               hn::Set(di, t.diagonal)};
    const std::size_t total = static_cast<std::size_t>(count);
    std::size_t p = 0;
    VU r, g, b;
    for (; p + N <= total; p += N) {
        load_pixels<Bytes, Red, Green, Blue>(layout, src + p * step, N, r, g, b);
        hn::StoreU(hn::BitCast(d8, translate(r, g, b)), d8, dst + p * 4);
    }
    if (p < total) {  // the last pixels through a full-width step, never past the caller's bytes
        HWY_ALIGN std::uint8_t out[hn::MaxLanes(DU()) * 4];
        load_pixels<0, 0, 0, 0>(layout, src + p * step, total - p, r, g, b);
        hn::Store(hn::BitCast(d8, translate(r, g, b)), d8, out);
        std::memcpy(dst + p * 4, out, (total - p) * 4);
    }
}

void tetra_run_simd(const CmLut& lut, const PixelLayout& layout, std::int32_t count, const std::uint8_t* src,
                    std::uint8_t* dst) {
    if (lut.channelCount != 4) {
        tetra_run_fast(lut, layout, count, src, dst);
        return;
    }
    RunTables t;
    if (count < kFastRunMinimum || !build_run_tables(lut, t)) {
        tetra_run(lut, layout, count, src, dst);
        return;
    }
    LaneTables lanes;
    pack_lane_tables(t, lanes);
    const PixelLayout& l = layout;
    if (l.pixelBytes == 3 && l.redOffset == 0 && l.greenOffset == 1 && l.blueOffset == 2)
        run4<3, 0, 1, 2>(lut, layout, count, src, dst, t, lanes);
    else if (l.pixelBytes == 3 && l.redOffset == 2 && l.greenOffset == 1 && l.blueOffset == 0)
        run4<3, 2, 1, 0>(lut, layout, count, src, dst, t, lanes);
    else if (l.pixelBytes == 4 && l.redOffset == 1 && l.greenOffset == 2 && l.blueOffset == 3)
        run4<4, 1, 2, 3>(lut, layout, count, src, dst, t, lanes);
    else
        run4<0, 0, 0, 0>(lut, layout, count, src, dst, t, lanes);
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

TetraRun tetra_run_for(SimdLevel level) {
    constexpr TetraRun kByLevel[] = KAVRIN_SIMD_BY_LEVEL(tetra_run_simd);
    const TetraRun fn = kByLevel[static_cast<std::size_t>(level)];
    return fn != nullptr ? fn : &tetra_run_fast;
}

}  // namespace kavrin
#endif
