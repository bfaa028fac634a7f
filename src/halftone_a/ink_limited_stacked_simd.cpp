// Types 3 and 6 to 8 at one dot per pixel, a vector of pixels a step with
// one pixel in each byte lane: the step splits the pixels' C, M, Y and K
// bytes into four vectors, compares them with the screen's (and the
// thinning matrix's) thresholds as bytes, and stores each plane's compare
// mask as whole plane bytes, the lanes of every eight reversed first so
// that a byte's first dot is its top bit.
//
// Stacked: black up to K, both inks up to K + over, cyan up to K + C,
// magenta up to K + min(C + M, 256), yellow where T is above 255 - Y; the
// bounds only rise, so cyan and magenta are exclusive ors of "T <= bound"
// masks, and with every bound saturated at 255 (no threshold exceeds it)
// the bounds are bytes.
//
// Ink-limited: the keep levels of a chunk of pixels are looked up first
// (by byte permutes of the tone table in registers where the processor has
// AVX-512 VBMI, else by gathers), then compared with the thinning
// thresholds in the step.
//
// The band's first bits up to a byte boundary and its last ones come from a
// step on a zero-padded copy of their pixels, masked to theirs.  A pixel
// repeat above one runs as a band of that many copies of each pixel.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "halftone_a/ink_limited_stacked_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "halftone_a/derived_tables.h"
#include "halftone_a/halftone_functions_fast.h"
#include "halftone_a/ink_limited_stacked_simd.h"
#include "halftone_a/threshold_run.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<std::uint8_t>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
constexpr std::size_t kLanes = hn::MaxLanes(D());
using Run = ThresholdRunOf<static_cast<std::uint32_t>(kLanes)>;
// Pixels whose keep levels are looked up at once: whole steps.
constexpr std::uint32_t kKeepChunk = 512;
static_assert(kKeepChunk % kLanes == 0, "whole steps a chunk");

// The keep level of each of count pixels, as the reference reads the tone
// table: the ink sum C + M + Y - 2K, below 0 read as 0.
void keep_levels(const std::uint8_t* tone, const std::uint8_t* p, std::size_t count, std::uint8_t* keep) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        int sum = p[0] + p[1] + p[2] - 2 * p[3];
        if (sum < 0) sum = 0;
        if (sum > kToneTableSize - 1) sum = kToneTableSize - 1;
        keep[i] = tone[sum];
    }
}

// SSE4 has no gather: Highway's stand-in costs more than loads of the sums.
constexpr bool kGathers = HWY_TARGET != HWY_SSE4;

// The same a vector of pixels at a time, the sums one pixel a 32-bit lane,
// then each lane's level loaded, or gathered: the four table bytes that end
// at its sum (that start at 0 below sum 3, so no read leaves the table),
// its byte shifted down.
void keep_levels_vector(const std::uint8_t* tone, const std::uint8_t* p, std::size_t count, std::uint8_t* keep) {
    const hn::ScalableTag<std::int32_t> di;
    const hn::RebindToUnsigned<decltype(di)> du;
    const hn::Rebind<std::uint8_t, decltype(di)> d8;
    const std::size_t L = hn::Lanes(di);
    const auto byte = hn::Set(di, 0xFF);
    const auto three = hn::Set(di, 3);
    const auto zero = hn::Zero(di);
    const auto* words = reinterpret_cast<const std::int32_t*>(tone);
    std::size_t i = 0;
    for (; i + L <= count; i += L, p += 4 * L) {
        const auto inks = hn::BitCast(di, hn::LoadU(hn::Repartition<std::uint8_t, decltype(di)>(), p));
        const auto C = hn::And(inks, byte), M = hn::And(hn::ShiftRight<8>(inks), byte);
        const auto Y = hn::And(hn::ShiftRight<16>(inks), byte);
        const auto K = hn::BitCast(di, hn::ShiftRight<24>(hn::BitCast(du, inks)));
        const auto sum = hn::Max(hn::Sub(hn::Add(hn::Add(C, M), Y), hn::Add(K, K)), zero);  // at most 765
        if constexpr (kGathers) {
            const auto offset = hn::Max(hn::Sub(sum, three), zero);
            const auto word = hn::GatherOffset(di, words, offset);
            const auto shift = hn::BitCast(du, hn::ShiftLeft<3>(hn::Sub(sum, offset)));
            const auto level = hn::And(hn::BitCast(di, hn::BitCast(du, word) >> shift), byte);
            hn::StoreU(hn::DemoteTo(d8, level), d8, keep + i);
        } else {
            HWY_ALIGN std::int32_t sums[hn::MaxLanes(di)];
            hn::Store(sum, di, sums);
            for (std::size_t j = 0; j < L; ++j) keep[i + j] = tone[sums[j]];
        }
    }
    keep_levels(tone, p, count - i, keep + i);
}

#if HWY_TARGET == HWY_AVX3
#define KAVRIN_KEEP_VBMI __attribute__((target(HWY_TARGET_STR_AVX3 ",avx512vbmi")))

// The same for 64 pixels a step: the sums by two multiply-adds of the ink
// bytes, their low and high bytes packed into two vectors, the low byte
// looked up in each 256-byte third of the table by byte permutes, the high
// byte choosing the third.  The packs leave the pixels in an order the last
// permute undoes.
KAVRIN_KEEP_VBMI void keep_levels_vbmi(const std::uint8_t* tone, const std::uint8_t* p, std::size_t count,
                                       std::uint8_t* keep) {
    static_assert(kToneTableSize == 12 * 64, "the tone table in twelve registers");
    __m512i table[12];
    for (int i = 0; i < 12; ++i) table[i] = _mm512_loadu_si512(tone + 64 * i);
    alignas(64) static constexpr auto kOrder = [] {
        // byte 16j + 4q + r of the packed vector is pixel 16q + 4j + r
        std::array<std::uint8_t, 64> o{};
        for (int q = 0; q < 4; ++q)
            for (int j = 0; j < 4; ++j)
                for (int r = 0; r < 4; ++r)
                    o[static_cast<std::size_t>(16 * q + 4 * j + r)] = static_cast<std::uint8_t>(16 * j + 4 * q + r);
        return o;
    }();
    const __m512i order = _mm512_load_si512(kOrder.data());
    const __m512i weights = _mm512_set1_epi32(static_cast<int>(0xFE010101u));  // 1, 1, 1, -2
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low = _mm512_set1_epi16(0xFF);
    const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64, p += 256) {
        __m512i sums[4];
        for (int j = 0; j < 4; ++j) {
            const __m512i inks = _mm512_loadu_si512(p + 64 * j);
            sums[j] = _mm512_max_epi32(_mm512_madd_epi16(_mm512_maddubs_epi16(inks, weights), ones), zero);
        }
        const __m512i w0 = _mm512_packus_epi32(sums[0], sums[1]);
        const __m512i w1 = _mm512_packus_epi32(sums[2], sums[3]);
        const __m512i lo = _mm512_packus_epi16(_mm512_and_si512(w0, low), _mm512_and_si512(w1, low));
        const __m512i hi = _mm512_packus_epi16(_mm512_srli_epi16(w0, 8), _mm512_srli_epi16(w1, 8));
        const __mmask64 upper = _mm512_movepi8_mask(lo);
        __m512i third[3];
        for (int t = 0; t < 3; ++t)
            third[t] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[4 * t], lo, table[4 * t + 1]),
                                              _mm512_permutex2var_epi8(table[4 * t + 2], lo, table[4 * t + 3]));
        __m512i v = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(hi, one), third[0], third[1]);
        v = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(hi, two), v, third[2]);
        _mm512_storeu_si512(keep + i, _mm512_permutexvar_epi8(order, v));
    }
    keep_levels(tone, p, count - i, keep + i);
}
#endif

using KeepLevels = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);

// Where a <= b, as unsigned bytes.
HWY_INLINE M at_most(V a, V b) { return hn::Eq(hn::Min(a, b), a); }

struct Dots {
    M plane[4];  // cyan, magenta, yellow, black
};

struct Stacked {
    static constexpr std::int32_t kType = 6;
    static constexpr bool kThinning = false;
    static HWY_INLINE Dots dots(V C, V Mg, V Y, V K, V T, V, V) {
        const D d;
        const V over = hn::SaturatedSub(hn::SaturatedSub(C, hn::Not(Mg)), hn::Set(d, 1));  // max(C + M - 256, 0)
        const M black = at_most(T, K);
        const M both = at_most(T, hn::SaturatedAdd(K, over));
        const M cyan = at_most(T, hn::SaturatedAdd(K, C));
        const M magenta = at_most(T, hn::SaturatedAdd(K, hn::SaturatedAdd(C, Mg)));
        return Dots{{hn::Xor(black, cyan), hn::Or(hn::Xor(black, both), hn::Xor(cyan, magenta)),
                     hn::Not(at_most(T, hn::Not(Y))), black}};
    }
};

struct InkLimited {
    static constexpr std::int32_t kType = 3;
    static constexpr bool kThinning = true;
    static HWY_INLINE Dots dots(V C, V Mg, V Y, V K, V T, V T1, V keep) {
        const M black = at_most(T, K);
        const M kept = at_most(T1, keep);
        const M keptMagenta = hn::Not(at_most(T1, hn::Not(keep)));  // 256 - T1 <= keep
        return Dots{{hn::AndNot(black, hn::And(at_most(T, C), kept)),
                     hn::AndNot(black, hn::And(at_most(T, Mg), keptMagenta)),
                     hn::AndNot(black, hn::And(at_most(T, Y), kept)), hn::And(black, kept)}};
    }
};

// Each plane's dots as bytes, the first dot in the top bit: the lanes of
// every eight reversed, then the mask's bits.
HWY_INLINE void store_dots(const Dots& dots, std::uint8_t* out, std::size_t stride) {
    const D d;
    alignas(64) static constexpr auto kReverse = [] {
        std::array<std::uint8_t, kLanes> r{};
        for (std::size_t i = 0; i < kLanes; ++i) r[i] = static_cast<std::uint8_t>((i & 8) | (7 - (i & 7)));
        return r;
    }();
    const V reverse = hn::Load(d, kReverse.data());
    for (std::size_t plane = 0; plane < 4; ++plane)
        hn::StoreMaskBits(d, hn::MaskFromVec(hn::TableLookupBytes(hn::VecFromMask(d, dots.plane[plane]), reverse)),
                          out + plane * stride);
}

// Repeat: each pixel makes pixel_repeat dots with consecutive thresholds,
// which run through the steps as a band of as many copies of the pixel.
template <class Rule, bool Repeat>
HWY_INLINE void run_lanes(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band,
                          KeepLevels keep_of) {
    const D d;
    const std::size_t N = hn::Lanes(d);
    const std::uint32_t reps = Repeat ? pixel_repeat(object.params.inputRatio) : 1u;
    const std::uint32_t n = scaled_count(object.params.inputRatio, band.count) * reps;  // the dots
    const ThresholdMatrix& screen = object.screenMatrix;
    Run thresholds;
    lay_out_thresholds(screen.cells + (band.line % screen.height) * screen.width, screen.width,
                       band.start % screen.width, 1, thresholds);
    Run thinning;
    if constexpr (Rule::kThinning) {
        const ThresholdMatrix& thin = object.thinningMatrix;
        lay_out_thresholds(thin.cells + (band.line % thin.height) * thin.width, thin.width,
                           band.start % thin.width, 1, thinning);
    }
    HWY_ALIGN std::uint8_t keep[kKeepChunk];
    HWY_ALIGN std::uint8_t copies[Repeat ? 4 * kKeepChunk : 1];
    // The pixels of dots from to from + count, four bytes a dot.
    const auto dot_pixels = [&](std::uint32_t from, std::uint32_t count, std::uint8_t* out) {
        if (count == 0) return;  // an empty band may come without pixels
        if constexpr (!Repeat) {
            std::memcpy(out, pixels + 4 * static_cast<std::size_t>(from), 4 * static_cast<std::size_t>(count));
        } else {
            std::uint32_t pixel = from / reps, left = reps - from % reps;
            for (std::uint32_t j = 0; j < count; ++j) {
                std::memcpy(out + 4 * static_cast<std::size_t>(j), pixels + 4 * static_cast<std::size_t>(pixel), 4);
                if (--left == 0) {
                    ++pixel;
                    left = reps;
                }
            }
        }
    };
    const auto step = [&](const std::uint8_t* p, const std::uint8_t* keepLevels, std::uint32_t phase,
                          std::uint32_t phase1) {
        V C, Mg, Y, K;
        hn::LoadInterleaved4(d, p, C, Mg, Y, K);
        const V T = hn::LoadU(d, thresholds.cells + phase);
        V T1 = T, kept = T;
        if constexpr (Rule::kThinning) {
            T1 = hn::LoadU(d, thinning.cells + phase1);
            kept = hn::LoadU(d, keepLevels);
        }
        return Rule::dots(C, Mg, Y, K, T, T1, kept);
    };
    // Fewer than N pixels through a zero-padded copy, never reading past the
    // band's; their plane bytes, first dot in the top bit, into bytes.
    const auto step_few = [&](std::uint32_t from, std::uint32_t count, std::uint32_t phase, std::uint32_t phase1,
                              std::uint8_t (*bytes)[kLanes / 8]) {
        HWY_ALIGN std::uint8_t few[4 * kLanes] = {};
        HWY_ALIGN std::uint8_t fewKeep[kLanes];
        dot_pixels(from, count, few);
        if constexpr (Rule::kThinning) keep_of(object.toneTable, few, N, fewKeep);
        store_dots(step(few, fewKeep, phase, phase1), bytes[0], kLanes / 8);
    };

    std::uint8_t* planes = band.planes;
    const std::size_t stride = band.planeStride;
    std::uint32_t k = 0, phase = 0, phase1 = 0;
    std::uint8_t bytes[4][kLanes / 8];
    // Up to the first byte boundary: the first byte keeps its top bitOffset bits.
    if (band.bitOffset != 0) {
        const auto offset = static_cast<std::uint32_t>(band.bitOffset);
        const std::uint32_t head = 8 - offset;
        const std::uint32_t m = head < n ? head : n;
        step_few(0, m, 0, 0, bytes);
        const unsigned ours = (0xFFu >> offset) & ~(0xFFu >> (offset + m));
        for (std::size_t plane = 0; plane < 4; ++plane) {
            std::uint8_t& b = planes[plane * stride];
            b = static_cast<std::uint8_t>((b & ~(0xFFu >> offset)) | ((bytes[plane][0] >> offset) & ours));
        }
        if (n <= head) return;
        k = head;
        ++planes;
        phase = thresholds.advance(0, head);
        if constexpr (Rule::kThinning) phase1 = thinning.advance(0, head);
    }
    // Whole steps, the keep levels (and the copies of repeated pixels) a
    // chunk at a time.
    std::uint32_t chunkFrom = k, chunkTo = k;
    for (; k + N <= n; k += static_cast<std::uint32_t>(N), planes += N / 8) {
        if constexpr (Rule::kThinning || Repeat) {
            if (k + N > chunkTo) {
                const std::uint32_t whole = static_cast<std::uint32_t>((n - k) / N * N);
                chunkFrom = k;
                chunkTo = k + (whole < kKeepChunk ? whole : kKeepChunk);
                const std::uint8_t* chunk = pixels + 4 * static_cast<std::size_t>(k);
                if constexpr (Repeat) {
                    dot_pixels(k, chunkTo - k, copies);
                    chunk = copies;
                }
                if constexpr (Rule::kThinning) keep_of(object.toneTable, chunk, chunkTo - k, keep);
            }
        }
        const std::uint8_t* p =
            Repeat ? copies + 4 * static_cast<std::size_t>(k - chunkFrom) : pixels + 4 * static_cast<std::size_t>(k);
        store_dots(step(p, keep + (k - chunkFrom), phase, phase1), planes, stride);
        phase = thresholds.advance(phase, static_cast<std::uint32_t>(N));
        if constexpr (Rule::kThinning) phase1 = thinning.advance(phase1, static_cast<std::uint32_t>(N));
    }
    // The last bits, with zeros after them.
    if (k < n) {
        const std::uint32_t r = n - k;
        step_few(k, r, phase, phase1, bytes);
        for (std::size_t plane = 0; plane < 4; ++plane) {
            std::memcpy(planes + plane * stride, bytes[plane], r / 8);
            if (r % 8 != 0)
                planes[plane * stride + r / 8] = static_cast<std::uint8_t>(bytes[plane][r / 8] & (0xFF00u >> (r % 8)));
        }
    }
}

// Whether the band's dots are too many to count in 32 bits (a huge pixel
// repeat): the fast routine, which counts pixels and repeats apart, takes it.
inline bool dots_overflow(const EngineAObject& object, const BandArgs& band) {
    return std::uint64_t{scaled_count(object.params.inputRatio, band.count)} * pixel_repeat(object.params.inputRatio) >
           0xFFFFFFFFu;
}

template <class Rule, KeepLevels keep_of>
void run(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band) {
    if (pixel_repeat(object.params.inputRatio) == 1) return run_lanes<Rule, false>(object, pixels, band, keep_of);
    if (dots_overflow(object, band)) return halftone_function_fast_for(Rule::kType)(object, pixels, band);
    run_lanes<Rule, true>(object, pixels, band, keep_of);
}


HalftoneFunction lanes_twin(std::int32_t halftoneType, bool byteLookups) {
    switch (halftoneType) {
        case 3:
#if HWY_TARGET == HWY_AVX3
            if (byteLookups && __builtin_cpu_supports("avx512vbmi")) return &run<InkLimited, &keep_levels_vbmi>;
#else
            (void)byteLookups;
#endif
            return &run<InkLimited, &keep_levels_vector>;
        case 6:
        case 7:
        case 8: return &run<Stacked, &keep_levels>;  // no keep levels read
        default: return nullptr;
    }
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

HalftoneFunction ink_limited_stacked_simd_for(SimdLevel level, std::int32_t halftoneType, bool byteLookups) {
    using Twin = HalftoneFunction (*)(std::int32_t, bool);
    constexpr Twin kByLevel[] = KAVRIN_SIMD_BY_LEVEL(lanes_twin);
    const Twin twin = kByLevel[static_cast<std::size_t>(level)];
    return twin != nullptr ? twin(halftoneType, byteLookups) : nullptr;
}

}  // namespace kavrin
#endif
