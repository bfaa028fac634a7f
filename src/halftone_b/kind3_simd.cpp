// The first pass of the fast kind-3 kernel (kind3_fast.h) in SIMD lanes, a
// dot a 32-bit lane: pixel, white and lookup flags, matrix value, grid nodes
// and table entry of every dot (entries of dots that reuse a lookup are
// computed and not read).  Pairs start at even lanes: a second dot looks up
// when its pixel differs from its pair's first.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "halftone_b/kind3_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>

#include "base/simd_level.h"
#include "dot_source_loads-inl.h"
#include "kind3_fast.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

void kind3_prepare_simd(const DotSource& s, std::uint32_t first, std::uint32_t count, Kind3Dot* dots) {
    const DU du;
    const DI di;
    const std::size_t N = hn::Lanes(du);
    const VU byte = hn::Set(du, 0xFF);
    // lane parity is dot parity: first and N are even
    HWY_ALIGN std::uint32_t evenLanes[hn::MaxLanes(DU())];
    for (std::size_t k = 0; k < N; ++k) evenLanes[k] = k % 2 == 0 ? ~0u : 0u;
    const VU even = hn::Load(du, evenLanes);
    std::uint32_t j = 0;
    for (; j + N <= count; j += static_cast<std::uint32_t>(N)) {
        const std::uint32_t i = first + j;
        const VU pixel = hn::ShiftRight<8>(load_pixels(s, i));
        const VU white = hn::VecFromMask(du, hn::Eq(pixel, hn::Set(du, 0xFFFFFF)));
        const VU lookUp = hn::Or(even, hn::VecFromMask(du, hn::Ne(pixel, hn::DupEven(pixel))));
        const VU comp0 = hn::And(pixel, byte), comp1 = hn::And(hn::ShiftRight<8>(pixel), byte);
        const VU comp2 = hn::ShiftRight<16>(pixel);
        const VI m = load_matrix(s, s.start + i);
        const VI noise = hn::And(m, hn::Set(di, 0xFE));
        const DotNodes looked = look_up_nodes(s, comp0, comp1, comp2, noise);
        const VU entry = looked.entry, nodes = looked.nodes;
        // a white dot carries kDotWhite alone
        const VU flags = hn::IfVecThenElse(white, hn::Set(du, kDotWhite << 16),
                                           hn::Or(hn::And(hn::BitCast(du, m), hn::Set(du, 0xFFFF)),
                                                  hn::And(lookUp, hn::Set(du, kDotLookup << 16))));
        hn::StoreInterleaved3(entry, nodes, flags, du, reinterpret_cast<std::uint32_t*>(dots + j));
    }
    if (j < count) kind3_prepare_plain(s, first + j, count - j, dots + j);
}

ResultCode kind3_kernel(EngineBObject& o, const BandArgs& band) {
    return kind3_one_channel_with(o, band, &kind3_prepare_simd, nullptr);
}
ResultCode kind3_wave_kernel(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return kind3_one_channel_with(o, band, &kind3_prepare_simd, wave);
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

BandKernel kind3_one_channel_simd_for(SimdLevel level) {
    constexpr BandKernel kKernels[] = KAVRIN_SIMD_BY_LEVEL(kind3_kernel);
    const BandKernel kernel = kKernels[static_cast<std::size_t>(level)];
    return kernel != nullptr ? kernel : &kind3_color_one_channel_fast;
}

WaveKernel kind3_one_channel_simd_wave_for(SimdLevel level) {
    constexpr WaveKernel kKernels[] = KAVRIN_SIMD_BY_LEVEL(kind3_wave_kernel);
    const WaveKernel kernel = kKernels[static_cast<std::size_t>(level)];
    return kernel != nullptr ? kernel : &kind3_color_one_channel_fast_wave;
}

}  // namespace kavrin
#endif
