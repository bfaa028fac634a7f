// The first pass of the fast colour error diffusion with one dot per 32-bit
// lane: its pixel, grid nodes, table entry, matrix terms and flags.  The
// nearness test compares a dot's nodes with those of the last non-white dot
// before it; in a step without white dots that is the lane before (the
// previous step's last lane for the first), compared as three bytes at once:
// a - b + 1 taken modulo 256 is at most 2 exactly when |a - b| <= 1, for
// nodes up to 32 and the start value -2.  A step with a white dot takes the
// plain pass, which carries the nodes over the white ones.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "halftone_b/color_error_diffusion_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "color_error_diffusion_dots.h"
#include "color_error_diffusion_fast.h"
#include "color_error_diffusion_simd.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<std::uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

inline std::uint32_t packed_nodes(const std::int32_t n[3]) {
    return (static_cast<std::uint32_t>(n[0]) & 0xFF) | (static_cast<std::uint32_t>(n[1]) & 0xFF) << 8 |
           (static_cast<std::uint32_t>(n[2]) & 0xFF) << 16;
}

// x R G B of dots i .. i + N - 1 (i even when pixels are paired).
HWY_INLINE VU load_pixels(const DotSource& s, std::size_t i) {
    const DU du;
    const hn::Repartition<std::uint8_t, DU> d8;
    if (!s.onePixelPerPair) return hn::BitCast(du, hn::LoadU(d8, s.src + 4 * i));
    const hn::Repartition<std::uint64_t, DU> d64;
    const hn::Rebind<std::uint32_t, decltype(d64)> dHalf;
    const hn::Repartition<std::uint8_t, decltype(dHalf)> d8Half;
    const auto wide = hn::PromoteTo(d64, hn::BitCast(dHalf, hn::LoadU(d8Half, s.src + 2 * i)));
    return hn::BitCast(du, hn::Or(wide, hn::ShiftLeft<32>(wide)));  // each pixel twice
}

// Matrix values of columns x .. x + N - 1, wrapping at the row's width.
HWY_INLINE VI load_matrix(const DotSource& s, std::uint32_t x) {
    const DI di;
    const hn::Rebind<std::int16_t, DI> d16;
    const std::uint32_t column = x & s.row.columnMask;
    if (column + hn::Lanes(di) <= s.row.columnMask + 1) return hn::PromoteTo(di, hn::LoadU(d16, s.row.cells + column));
    HWY_ALIGN std::int32_t lanes[hn::MaxLanes(DI())];
    for (std::size_t k = 0; k < hn::Lanes(di); ++k) lanes[k] = s.row.at(x + static_cast<std::uint32_t>(k));
    return hn::Load(di, lanes);
}

void prepare_dots_simd(const DotSource& s, std::uint32_t first, std::uint32_t count, DotInput* dots,
                       std::int32_t previous[3]) {
    const DU du;
    const DI di;
    const hn::Repartition<std::uint8_t, DU> d8;
    const std::size_t N = hn::Lanes(du);
    const VU byte = hn::Set(du, 0xFF);
    const auto* table = reinterpret_cast<const std::int32_t*>(s.table);
    HWY_ALIGN std::uint32_t nodes[hn::MaxLanes(DU()) + 1];  // the lane before, then this step's
    std::uint32_t j = 0;
    for (; j + N <= count; j += static_cast<std::uint32_t>(N)) {
        const std::uint32_t i = first + j;
        const VU pixel = hn::ShiftRight<8>(load_pixels(s, i));
        const auto white = hn::Eq(pixel, hn::Set(du, 0xFFFFFF));
        if (!hn::AllFalse(du, white)) {
            prepare_dots_plain(s, i, static_cast<std::uint32_t>(N), dots + j, previous);
            continue;
        }
        const VU comp0 = hn::And(pixel, byte), comp1 = hn::And(hn::ShiftRight<8>(pixel), byte);
        const VU comp2 = hn::ShiftRight<16>(pixel);
        const VI m = load_matrix(s, s.start + i);
        const VI noise = hn::And(m, hn::Set(di, 0xFE));
        // The lower node, or the upper one where the weight is at most the noise.
        const auto node = [&](VU comp) {
            const VI g = hn::BitCast(di, hn::GatherIndex(du, s.gridWords, hn::BitCast(di, comp)));
            const VI weight = hn::ShiftRight<8>(g);
            return hn::Sub(hn::And(g, hn::Set(di, 0xFF)), hn::VecFromMask(di, hn::Not(hn::Gt(weight, noise))));
        };
        const VI n0 = node(comp0), n1 = node(comp1), n2 = node(comp2);
        const VI at = hn::ShiftLeft<2>(hn::Add(hn::ShiftLeft<10>(n0), hn::Add(hn::ShiftLeft<5>(n1), n2)));
        const VU entry = hn::BitCast(du, hn::GatherOffset(di, table, at));

        const VU packed = hn::BitCast(du, hn::Or(n0, hn::Or(hn::ShiftLeft<8>(n1), hn::ShiftLeft<16>(n2))));
        nodes[0] = packed_nodes(previous);
        hn::StoreU(packed, du, nodes + 1);
        const VU before = hn::LoadU(du, nodes);
        const auto close = hn::VecFromMask(d8, hn::Lt(hn::Add(hn::Sub(hn::BitCast(d8, packed), hn::BitCast(d8, before)),
                                                              hn::Set(d8, 1)),
                                                      hn::Set(d8, 3)));
        const auto near = hn::Eq(hn::And(hn::BitCast(du, close), hn::Set(du, 0xFFFFFF)), hn::Set(du, 0xFFFFFF));
        const std::uint32_t last = nodes[N];
        previous[0] = static_cast<std::int32_t>(last & 0xFF);
        previous[1] = static_cast<std::int32_t>((last >> 8) & 0xFF);
        previous[2] = static_cast<std::int32_t>(last >> 16);

        // As threshold_offset (kernels.h): +24 / +20 at or below 128, -20 / -24 above.
        const VI offset = hn::IfThenElse(hn::Gt(noise, hn::Set(di, 128)),
                                         hn::IfThenElse(hn::Gt(noise, hn::Set(di, 247)), hn::Set(di, -24), hn::Set(di, -20)),
                                         hn::IfThenElse(hn::Lt(noise, hn::Set(di, 8)), hn::Set(di, 24), hn::Set(di, 20)));
        const VU blackOut = s.blackKeepsPlanes01Empty ? hn::VecFromMask(du, hn::Eq(pixel, hn::Zero(du))) : hn::Zero(du);
        const VU zero0 = hn::Or(hn::VecFromMask(du, hn::Eq(comp0, byte)), blackOut);
        const VU zero1 = hn::Or(hn::VecFromMask(du, hn::Eq(comp1, byte)), blackOut);
        const VU flags = hn::Or(hn::Or(hn::And(hn::VecFromMask(du, near), hn::Set(du, kNear)),
                                       hn::And(hn::BitCast(du, hn::ShiftLeft<2>(hn::And(m, hn::Set(di, 1)))), hn::Set(du, kOdd))),
                                hn::Or(hn::And(zero0, hn::Set(du, kZero0)), hn::And(zero1, hn::Set(du, kZero1))));
        const VU terms = hn::Or(hn::And(hn::BitCast(du, m), hn::Set(du, 0xFFFF)),
                                hn::Or(hn::ShiftLeft<16>(hn::And(hn::BitCast(du, offset), byte)), hn::ShiftLeft<24>(flags)));
        hn::StoreInterleaved2(entry, terms, du, reinterpret_cast<std::uint32_t*>(dots + j));
    }
    if (j < count) prepare_dots_plain(s, first + j, count - j, dots + j, previous);
}

ResultCode standard_kernel(EngineBObject& o, const BandArgs& band) {
    return color_error_diffusion_with(o, band, &prepare_dots_simd, false);
}

ResultCode wide_kernel(EngineBObject& o, const BandArgs& band) {
    return color_error_diffusion_with(o, band, &prepare_dots_simd, true);
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

BandKernel color_error_diffusion_simd_for(SimdLevel level, bool wide) {
    constexpr BandKernel kStandard[] = KAVRIN_SIMD_BY_LEVEL(standard_kernel);
    constexpr BandKernel kWide[] = KAVRIN_SIMD_BY_LEVEL(wide_kernel);
    const BandKernel kernel = (wide ? kWide : kStandard)[static_cast<std::size_t>(level)];
    if (kernel != nullptr) return kernel;
    return wide ? &color_error_diffusion_1440_fast : &color_error_diffusion_fast;
}

}  // namespace kavrin
#endif
