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
#include <array>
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

#if HWY_TARGET == HWY_AVX3
// Where the processor has AVX-512 VBMI: the three level words of a step by
// byte permutes of the object's 256-entry byte tables held in registers (a
// permute looks up 64 bytes in 128), red, green and blue of 16 pixels in one
// vector, instead of three gathers.  The same nodes, so the same bytes.
#define KAVRIN_VBMI __attribute__((target(HWY_TARGET_STR_AVX3 ",avx512vbmi")))

struct ByteTable {
    __m512i quarter[4];
};

KAVRIN_VBMI inline ByteTable load_byte_table(const std::uint8_t* t) {
    return ByteTable{{_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
                      _mm512_loadu_si512(t + 192)}};
}

KAVRIN_VBMI inline __m512i look_up(const ByteTable& t, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], index, t.quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], index, t.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// The levels of 16 pixels as bytes: red in 0..15, green in 16..31, blue in 32..47.
KAVRIN_VBMI inline __m512i level_bytes(VU r, VU g, VU b) {
    __m512i index = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(r.raw));
    index = _mm512_inserti32x4(index, _mm512_cvtepi32_epi8(g.raw), 1);
    return _mm512_inserti32x4(index, _mm512_cvtepi32_epi8(b.raw), 2);
}

// The same straight from 16 whole pixels of Stride bytes: one load and one
// byte permute; the load reads 64 bytes only where roomy says the band has
// them, else exactly the pixels'.
template <int Stride, int Red, int Green, int Blue>
KAVRIN_VBMI inline __m512i load_level_bytes(const std::uint8_t* p, bool roomy) {
    alignas(64) static constexpr auto kOrder = [] {
        std::array<std::uint8_t, 64> o{};
        for (int j = 0; j < 48; ++j)
            o[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(
                (j % 16) * Stride + (j < 16 ? Red : j < 32 ? Green : Blue));
        return o;
    }();
    constexpr __mmask64 kBytes = Stride == 4 ? ~__mmask64{0} : (__mmask64{1} << 48) - 1;
    // 64 bytes where the band has them (a masked load is slower)
    const __m512i bytes = roomy ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(kBytes, p);
    return _mm512_permutexvar_epi8(_mm512_load_si512(kOrder.data()), bytes);
}

// The colour-table entries of 16 pixels with level bytes `index` and thresholds T.
KAVRIN_VBMI inline VU entries_vbmi(const ByteTable (&t)[3], __m512i index, const std::uint8_t* T, VU d) {
    const __m512i thresholds = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(T)));
    const __m512i low = look_up(t[0], index), fraction = look_up(t[1], index), step = look_up(t[2], index);
    // the lower node less the step where the fraction reaches the threshold
    const __m512i node = _mm512_mask_sub_epi8(low, _mm512_cmpge_epu8_mask(fraction, thresholds), low, step);
    const VU nr{_mm512_cvtepu8_epi32(_mm512_castsi512_si128(node))};
    const VU ng{_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(node, 1))};
    const VU nb{_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(node, 2))};
    return hn::Add(hn::Mul(hn::Add(hn::Mul(nr, d), ng), d), nb);
}

template <int Stride, int Red, int Green, int Blue, bool Pairs>
KAVRIN_VBMI void convert_vbmi(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                              std::uint32_t start, std::uint32_t line) {
    const DU du;
    const DI di;
    const hn::Repartition<std::uint8_t, DU> d8;
    constexpr std::size_t N = hn::MaxLanes(DU());
    static_assert(N == 16, "16 pixels a step");
    const ThresholdMatrix& matrix = object.conversionMatrix;
    const std::uint32_t W = matrix.width;
    const auto offset = static_cast<std::uint16_t>(object.entry->conversionColumnOffset);
    ThresholdRun thresholds;
    lay_out_thresholds(matrix.cells + (line % matrix.height) * W, W, (start + offset) % W,
                       pixel_repeat(object.params.inputRatio), thresholds);
    const std::uint32_t n = scaled_count(object.params.inputRatio, count);
    const std::size_t inputStep = static_cast<std::size_t>(object.pixelStride) * (Pairs ? 2 : 1);
    const VU d = hn::Set(du, object.gridCount);
    const auto* table = reinterpret_cast<const std::int32_t*>(object.colorTable);
    const ByteTable tables[3] = {load_byte_table(object.conversionBytes[0]),
                                 load_byte_table(object.conversionBytes[1]),
                                 load_byte_table(object.conversionBytes[2])};
    std::uint8_t* out = object.lineBuffer;
    const std::uint8_t* p = src;
    std::uint32_t phase = 0;
    std::size_t k = 0;
    VU r, g, b;
    for (; k + N <= n; k += N, p += N * inputStep, out += 4 * N) {
        __m512i index;
        if constexpr (Stride != 0 && !Pairs) {
            index = load_level_bytes<Stride, Red, Green, Blue>(p, (k + N) * Stride + 64 <= std::size_t{n} * Stride);
        } else {
            load_levels<Stride, Red, Green, Blue, Pairs>(object, p, N, r, g, b);
            index = level_bytes(r, g, b);
        }
        const VU entry = entries_vbmi(tables, index, thresholds.cells + phase, d);
        hn::StoreU(hn::BitCast(d8, hn::GatherOffset(di, table, hn::BitCast(di, hn::ShiftLeft<2>(entry)))), d8, out);
        phase = thresholds.advance(phase, static_cast<std::uint32_t>(N));
    }
    if (k < n) {  // the last pixels through a full-width step, never past the buffer
        HWY_ALIGN std::uint8_t last[N * 4];
        load_levels<Stride, Red, Green, Blue, Pairs>(object, p, n - k, r, g, b);
        const VU entry = entries_vbmi(tables, level_bytes(r, g, b), thresholds.cells + phase, d);
        hn::Store(hn::BitCast(d8, hn::GatherOffset(di, table, hn::BitCast(di, hn::ShiftLeft<2>(entry)))), d8, last);
        std::memcpy(out, last, 4 * (n - k));
    }
}
#endif

template <int Stride, int Red, int Green, int Blue>
ConversionFunction for_layout(const EngineAObject& object, bool byteLookups) {
#if HWY_TARGET == HWY_AVX3
    if (byteLookups && __builtin_cpu_supports("avx512vbmi")) {
        if (object.params.inputRatio < 0) return &convert_vbmi<Stride, Red, Green, Blue, true>;
        return &convert_vbmi<Stride, Red, Green, Blue, false>;
    }
#else
    (void)byteLookups;
#endif
    if (object.params.inputRatio < 0) return &convert<Stride, Red, Green, Blue, true>;
    return &convert<Stride, Red, Green, Blue, false>;
}

// For the object's pixel layout and input ratio; byteLookups allows the
// VBMI kernel where the processor has it.
ConversionFunction choose_conversion(const EngineAObject& object, bool byteLookups) {
    const std::int32_t s = object.pixelStride;
    const std::int32_t* o = object.channelOffset;
    if (s == 3 && o[0] == 0 && o[1] == 1 && o[2] == 2) return for_layout<3, 0, 1, 2>(object, byteLookups);
    if (s == 3 && o[0] == 2 && o[1] == 1 && o[2] == 0) return for_layout<3, 2, 1, 0>(object, byteLookups);
    if (s == 4 && o[0] == 1 && o[1] == 2 && o[2] == 3) return for_layout<4, 1, 2, 3>(object, byteLookups);
    return for_layout<0, 0, 0, 0>(object, byteLookups);
}
ConversionFunction simd_conversion(const EngineAObject& object) { return choose_conversion(object, true); }
ConversionFunction simd_conversion_gathers(const EngineAObject& object) { return choose_conversion(object, false); }
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

ConversionFunction conversion_simd_for(SimdLevel level, const EngineAObject& object, bool byteLookups) {
    using Chooser = ConversionFunction (*)(const EngineAObject&);
    constexpr Chooser kByLevel[] = KAVRIN_SIMD_BY_LEVEL(simd_conversion);
    constexpr Chooser kGathersByLevel[] = KAVRIN_SIMD_BY_LEVEL(simd_conversion_gathers);
    const Chooser choose = (byteLookups ? kByLevel : kGathersByLevel)[static_cast<std::size_t>(level)];
    // Without a grid there are no nodes: the reference converts.
    if (choose == nullptr || object.gridCount == 0) return conversion_fast_for(object);
    return choose(object);
}

}  // namespace kavrin
#endif
