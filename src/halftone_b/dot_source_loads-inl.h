// A band's pixels, matrix values, grid nodes and table entries in 32-bit
// lanes, a dot a lane, for the SIMD first passes of the colour error
// diffusion and of kind 3.  Included once per Highway target (the guard
// toggles with HWY_TARGET_TOGGLE), like Highway's own -inl headers.
#if defined(KAVRIN_HALFTONE_B_DOT_SOURCE_LOADS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVRIN_HALFTONE_B_DOT_SOURCE_LOADS_INL_H_
#undef KAVRIN_HALFTONE_B_DOT_SOURCE_LOADS_INL_H_
#else
#define KAVRIN_HALFTONE_B_DOT_SOURCE_LOADS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "color_error_diffusion_dots.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

// a dot a lane
using DU = hn::ScalableTag<std::uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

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

// The grid nodes of N dots from their levels on the three axes (the lower
// node, or the upper one where its weight is at most the noise), packed as
// n0 | n1 << 8 | n2 << 16, and the table entries at those nodes.
struct DotNodes {
    VU entry, nodes;
};
HWY_INLINE DotNodes look_up_nodes(const DotSource& s, VU comp0, VU comp1, VU comp2, VI noise) {
    const DU du;
    const DI di;
    const auto node = [&](VU comp) {
        const VI g = hn::BitCast(di, hn::GatherIndex(du, s.gridWords, hn::BitCast(di, comp)));
        const VI weight = hn::ShiftRight<8>(g);
        return hn::Sub(hn::And(g, hn::Set(di, 0xFF)), hn::VecFromMask(di, hn::Not(hn::Gt(weight, noise))));
    };
    const VI n0 = node(comp0), n1 = node(comp1), n2 = node(comp2);
    const VI at = hn::ShiftLeft<2>(hn::Add(hn::ShiftLeft<10>(n0), hn::Add(hn::ShiftLeft<5>(n1), n2)));
    const auto* table = reinterpret_cast<const std::int32_t*>(s.table);
    return DotNodes{hn::BitCast(du, hn::GatherOffset(di, table, at)),
                    hn::BitCast(du, hn::Or(n0, hn::Or(hn::ShiftLeft<8>(n1), hn::ShiftLeft<16>(n2))))};
}

#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#endif
