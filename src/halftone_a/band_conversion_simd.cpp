// The conversion with one converted pixel per 32-bit lane.  One word per
// input level (the object's conversionLevels) holds its lower node (counted
// from white and clamped as the reference clamps it), whether the upper node
// differs, and the fraction that chooses between them, so a lane gathers one
// word an axis and one colour-table entry.  The conversion matrix's
// thresholds along the band are laid out once per band (threshold_run.h),
// so a step's thresholds are one unaligned load.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "halftone_a/band_conversion_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/simd_rgb-inl.h"
#include "halftone_a/band_conversion_fast.h"
#include "halftone_a/band_conversion_simd.h"
#include "halftone_a/threshold_run.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<std::uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;

// The red, green and blue levels of n <= N converted pixels, one per lane;
// Pairs takes the smaller level of two neighbouring input pixels.
template <int Stride, int Red, int Green, int Blue, bool Pairs>
HWY_INLINE void load_levels(const EngineAObject& object, const std::uint8_t* p, std::size_t n, VU& r, VU& g,
                            VU& b) {
    const DU du;
    const bool whole = n == hn::Lanes(du);
    if constexpr (Stride != 0 && !Pairs) {
        if (whole) return load_rgb<Stride, Red, Green, Blue>(du, p, r, g, b);
    } else if constexpr (Stride == 3 && Pairs) {
        if (whole) {
            const hn::Rebind<std::uint16_t, DU> d16;
            const hn::Repartition<std::uint8_t, decltype(d16)> d8;
            hn::Vec<decltype(d8)> c[3];
            hn::LoadInterleaved3(d8, p, c[0], c[1], c[2]);
            const auto low = hn::Set(d16, 0xFF);
            const auto smaller = [&](hn::Vec<decltype(d8)> v) {
                const auto two = hn::BitCast(d16, v);  // an even pixel's level, then the odd one's
                return hn::PromoteTo(du, hn::Min(hn::And(two, low), hn::ShiftRight<8>(two)));
            };
            r = smaller(c[Red]);
            g = smaller(c[Green]);
            b = smaller(c[Blue]);
            return;
        }
    }
    const std::size_t stride = static_cast<std::size_t>(object.pixelStride);
    if constexpr (!Pairs) {
        gather_rgb(du, p, stride, object.channelOffset, n, r, g, b);
    } else {
        const std::int32_t* o = object.channelOffset;
        HWY_ALIGN std::uint32_t lanes[3][hn::MaxLanes(DU())] = {};
        for (std::size_t i = 0; i < n; ++i, p += 2 * stride)
            for (int k = 0; k < 3; ++k) lanes[k][i] = std::min(p[o[k]], p[stride + static_cast<std::size_t>(o[k])]);
        r = hn::Load(du, lanes[0]);
        g = hn::Load(du, lanes[1]);
        b = hn::Load(du, lanes[2]);
    }
}

template <int Stride, int Red, int Green, int Blue, bool Pairs>
void convert(EngineAObject& object, const std::uint8_t* src, std::uint32_t count, std::uint32_t start,
             std::uint32_t line) {
    const DU du;
    const DI di;
    const hn::Rebind<std::uint8_t, DU> dT;
    const hn::Repartition<std::uint8_t, DU> d8;
    const std::size_t N = hn::Lanes(du);
    static_assert(hn::MaxLanes(DU()) <= ThresholdRun::kMaxLanes, "a step's thresholds are laid out");
    const ThresholdMatrix& matrix = object.conversionMatrix;
    const std::uint32_t W = matrix.width;
    const auto offset = static_cast<std::uint16_t>(object.entry->conversionColumnOffset);
    ThresholdRun thresholds;
    lay_out_thresholds(matrix.cells + (line % matrix.height) * W, W, (start + offset) % W,
                       pixel_repeat(object.params.inputRatio), thresholds);
    const std::uint32_t n = scaled_count(object.params.inputRatio, count);

    const std::size_t inputStep = static_cast<std::size_t>(object.pixelStride) * (Pairs ? 2 : 1);
    const VU d = hn::Set(du, object.gridCount);
    const VU byte = hn::Set(du, 0xFF);
    const std::uint32_t* levels = object.conversionLevels;
    const auto* table = reinterpret_cast<const std::int32_t*>(object.colorTable);
    // The node of a level: the lower one less the step where the fraction
    // reaches the threshold.
    const auto node = [&](VU level, VU T) {
        const VU e = hn::GatherIndex(du, levels, hn::BitCast(di, level));
        const VU fraction = hn::And(hn::ShiftRight<8>(e), byte);
        const VU step = hn::ShiftRight<16>(e);
        const auto below = hn::RebindMask(du, hn::Gt(hn::BitCast(di, T), hn::BitCast(di, fraction)));
        return hn::Sub(hn::And(e, byte), hn::IfThenZeroElse(below, step));
    };
    const auto step = [&](const std::uint8_t* p, std::size_t lanes, std::uint32_t phase) {
        VU r, g, b;
        load_levels<Stride, Red, Green, Blue, Pairs>(object, p, lanes, r, g, b);
        const VU T = hn::PromoteTo(du, hn::LoadU(dT, thresholds.cells + phase));
        const VU entry = hn::Add(hn::Mul(hn::Add(hn::Mul(node(r, T), d), node(g, T)), d), node(b, T));
        return hn::GatherOffset(di, table, hn::BitCast(di, hn::ShiftLeft<2>(entry)));
    };
    std::uint8_t* out = object.lineBuffer;
    const std::uint8_t* p = src;
    std::uint32_t phase = 0;
    std::size_t k = 0;
    for (; k + N <= n; k += N, p += N * inputStep, out += 4 * N) {
        hn::StoreU(hn::BitCast(d8, step(p, N, phase)), d8, out);
        phase = thresholds.advance(phase, static_cast<std::uint32_t>(N));
    }
    if (k < n) {  // the last pixels through a full-width step, never past the buffer
        HWY_ALIGN std::uint8_t last[hn::MaxLanes(DU()) * 4];
        hn::Store(hn::BitCast(d8, step(p, n - k, phase)), d8, last);
        std::memcpy(out, last, 4 * (n - k));
    }
}

template <int Stride, int Red, int Green, int Blue>
ConversionFunction for_layout(const EngineAObject& object) {
    if (object.params.inputRatio < 0) return &convert<Stride, Red, Green, Blue, true>;
    return &convert<Stride, Red, Green, Blue, false>;
}

// For the object's pixel layout and input ratio.
ConversionFunction simd_conversion(const EngineAObject& object) {
    const std::int32_t s = object.pixelStride;
    const std::int32_t* o = object.channelOffset;
    if (s == 3 && o[0] == 0 && o[1] == 1 && o[2] == 2) return for_layout<3, 0, 1, 2>(object);
    if (s == 3 && o[0] == 2 && o[1] == 1 && o[2] == 0) return for_layout<3, 2, 1, 0>(object);
    if (s == 4 && o[0] == 1 && o[1] == 2 && o[2] == 3) return for_layout<4, 1, 2, 3>(object);
    return for_layout<0, 0, 0, 0>(object);
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

ConversionFunction conversion_simd_for(SimdLevel level, const EngineAObject& object) {
    using Chooser = ConversionFunction (*)(const EngineAObject&);
    constexpr Chooser kByLevel[] = KAVRIN_SIMD_BY_LEVEL(simd_conversion);
    const Chooser choose = kByLevel[static_cast<std::size_t>(level)];
    // Without a grid there are no nodes: the reference converts.
    if (choose == nullptr || object.gridCount == 0) return conversion_fast_for(object);
    return choose(object);
}

}  // namespace kavrin
#endif
