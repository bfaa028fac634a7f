// Types 1 and 2 (black substitution, black priority) at one dot per pixel,
// eight pixels a step: the four ink bytes of each pixel compared with its
// screen threshold at once, the rule applied to the compare bits as in the
// packed rules of halftone_functions_fast.cpp, and the eight dots of each
// plane gathered into one byte.  Shifting pixel i's dot word left by 7 - i
// puts plane k's dot at bit 8k + 7 - i, so the eight words add without
// carries into the four plane bytes.  The band's first bits up to a byte
// boundary and its last ones go through the packed plane writer.  Types 3
// and 6 to 8 have their own kernels (ink_limited_stacked_simd.h); other
// types, and pixel repeats above one, take the fast routines.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "halftone_a/halftone_functions_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "halftone/packed_planes.h"
#include "halftone_a/halftone_functions_fast.h"
#include "halftone_a/halftone_functions_simd.h"
#include "halftone_a/ink_limited_stacked_simd.h"
#include "halftone_a/threshold_run.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::CappedTag<std::uint32_t, 8>;  // at most one plane byte of pixels
using V8 = hn::Vec<D8>;

// Compare bits: bit 8k set where ink byte k is at least the threshold.
HWY_INLINE V8 at_least(V8 inks, V8 T) {
    const D8 du;
    const hn::Repartition<std::uint8_t, D8> db;
    const auto bytes = hn::BitCast(db, inks);
    const auto thresholds = hn::BitCast(db, hn::Mul(T, hn::Set(du, 0x01010101u)));
    const auto ge = hn::VecFromMask(db, hn::Eq(hn::Max(bytes, thresholds), bytes));
    return hn::And(hn::BitCast(du, ge), hn::Set(du, 0x01010101u));
}

// Black substitution: black alone where all three colours reach the
// threshold, else the colours (black's byte is not read).
struct BlackSubstitution {
    static constexpr std::int32_t kType = 1;
    static HWY_INLINE V8 dots(V8 at) {
        const D8 du;
        const V8 colours = hn::And(at, hn::Set(du, 0x00010101u));
        const V8 black = hn::And(hn::Add(colours, hn::Set(du, 0x00FEFEFFu)), hn::Set(du, 0x01000000u));
        return hn::Or(black, hn::AndNot(hn::Sub(hn::Zero(du), hn::ShiftRight<24>(black)), colours));
    }
};

// Black priority: black alone where it reaches the threshold, else the colours.
struct BlackPriority {
    static constexpr std::int32_t kType = 2;
    static HWY_INLINE V8 dots(V8 at) {
        const D8 du;
        const V8 black = hn::ShiftRight<24>(at);
        const V8 colours = hn::And(at, hn::Set(du, 0x00010101u));
        return hn::Or(hn::And(at, hn::Set(du, 0x01000000u)),
                      hn::AndNot(hn::Sub(hn::Zero(du), black), colours));
    }
};

template <class Rule>
void run(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band) {
    if (pixel_repeat(object.params.inputRatio) != 1) {
        halftone_function_fast_for(Rule::kType)(object, pixels, band);
        return;
    }
    const D8 du;
    const hn::Rebind<std::uint8_t, D8> dT;
    const hn::Repartition<std::uint8_t, D8> db;
    const std::size_t L = hn::Lanes(du);
    const std::uint32_t n = scaled_count(object.params.inputRatio, band.count);
    const ThresholdMatrix& screen = object.screenMatrix;
    ThresholdRun thresholds;
    lay_out_thresholds(screen.cells + (band.line % screen.height) * screen.width, screen.width,
                       band.start % screen.width, 1, thresholds);
    const auto dots_of = [&](const std::uint8_t* p, std::uint32_t phase) {
        const V8 inks = hn::BitCast(du, hn::LoadU(db, p));
        return Rule::dots(at_least(inks, hn::PromoteTo(du, hn::LoadU(dT, thresholds.cells + phase))));
    };
    HWY_ALIGN std::uint32_t words[8];
    std::uint8_t last[4 * 8] = {};
    std::uint32_t k = 0, phase = 0;
    // Dots one at a time through the plane writer, never reading past the
    // band's pixels.
    const auto put_dots = [&](PackedPlanes& bits, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; i += static_cast<std::uint32_t>(L)) {
            const std::uint32_t lanes = count - i < L ? count - i : static_cast<std::uint32_t>(L);
            const std::uint8_t* p = pixels + 4 * static_cast<std::size_t>(k);
            if (lanes < L) p = static_cast<const std::uint8_t*>(std::memcpy(last, p, 4 * lanes));
            hn::Store(dots_of(p, phase), du, words);
            for (std::uint32_t j = 0; j < lanes; ++j) bits.put_packed(words[j]);
            k += lanes;
            phase = thresholds.advance(phase, lanes);
        }
    };

    // Up to the first byte boundary.
    const std::uint32_t head = band.bitOffset == 0 ? 0 : 8 - static_cast<std::uint32_t>(band.bitOffset);
    std::uint8_t* planes = band.planes;
    if (head > 0) {
        PackedPlanes bits(planes, band.planeStride, band.bitOffset);
        put_dots(bits, head < n ? head : n);
        if (n <= head) {
            bits.finish();
            return;
        }
        ++planes;
    }
    // Whole bytes.
    HWY_ALIGN static constexpr std::uint32_t kShift[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    const std::size_t stride = band.planeStride;
    for (; k + 8 <= n; k += 8, ++planes) {
        V8 sum = hn::Zero(du);
        for (std::size_t i = 0; i < 8; i += L) {
            const V8 dots = dots_of(pixels + 4 * (static_cast<std::size_t>(k) + i), phase);
            sum = hn::Add(sum, hn::Shl(dots, hn::Load(du, kShift + i)));
            phase = thresholds.advance(phase, static_cast<std::uint32_t>(L));
        }
        const std::uint32_t bytes = hn::GetLane(hn::SumOfLanes(du, sum));
        for (std::size_t plane = 0; plane < 4; ++plane)
            planes[plane * stride] = static_cast<std::uint8_t>(bytes >> (8 * plane));
    }
    // The last bits, with zeros after them.
    if (k < n) {
        PackedPlanes bits(planes, band.planeStride, 0);
        put_dots(bits, n - k);
        bits.finish();
    }
}

HalftoneFunction simd_twin(std::int32_t halftoneType) {
    switch (halftoneType) {
        case BlackSubstitution::kType: return &run<BlackSubstitution>;
        case BlackPriority::kType: return &run<BlackPriority>;
        default: return nullptr;
    }
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

HalftoneFunction halftone_function_simd_for(SimdLevel level, std::int32_t halftoneType) {
    if (const HalftoneFunction lanes = ink_limited_stacked_simd_for(level, halftoneType)) return lanes;
    using Twin = HalftoneFunction (*)(std::int32_t);
    constexpr Twin kByLevel[] = KAVRIN_SIMD_BY_LEVEL(simd_twin);
    const Twin twin = kByLevel[static_cast<std::size_t>(level)];
    const HalftoneFunction simd = twin != nullptr ? twin(halftoneType) : nullptr;
    return simd != nullptr ? simd : halftone_function_fast_for(halftoneType);
}

}  // namespace kavrin
#endif
