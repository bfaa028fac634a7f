// Textbook AVX2 jobs, the peers of the SIMD paths: 8-bit tetrahedral
// interpolation of RGB to CMYK through a 17-point table (eight pixels a
// step, per-level cell and fraction tables, 16-bit weighting, rounding by
// 256), the same conversion followed by a four-channel Floyd-Steinberg with
// the channels in int16 lanes, and followed by a threshold compare against a
// 64 x 64 matrix.  Written with intrinsics for this processor only; rows are
// skipped where it lacks AVX2.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <array>
#include <cstring>

#include "bench_support.h"
#include "colormatch/cm_object_record.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kWidth;

using bench::kLinesPerIteration;
using bench::Planes;

// A uniform-grid table: per input level, the cell's byte offset along the
// axis in the low 24 bits and the fraction (0..255) in the high 8.
struct TextbookTable {
    // Borrowed from the colour-matching table, not copied, so that table must outlive this struct.
    const std::uint8_t* data;
    std::int32_t stride[3];
    std::array<std::uint32_t, 256> level[3];
};

// Built once, on the first call. The benchmarks call it before their timing loops, so the
// construction isn't measured.
const TextbookTable& table17() {
    static const TextbookTable t = [] {
        HalftoneParams p = sample::params(1, 1, 720, 720, kWidth);
        p.pixelFormat = 1;
        // The object made here is never deleted, which keeps the data pointer taken below valid
        // for the rest of the run.
        const CmLut& lut = *bench::make_cm(p, 17)->lut;
        TextbookTable r{};
        r.data = lut.data;
        // The size of the first axis is used for all three, so the grid must be a cube.
        const std::int32_t n = lut.gridSize0;
        // Byte strides with four bytes per node and the third axis varying fastest: for n = 17
        // they are 1156, 68 and 4.
        r.stride[0] = n * n * 4;
        r.stride[1] = n * 4;
        r.stride[2] = 4;
        for (int axis = 0; axis < 3; ++axis)
            for (std::int32_t x = 0; x < 256; ++x) {
                // Position on the axis in 1/256 of a cell. With n = 17, x = 128 gives 2056, which
                // is cell 8 with fraction 8.
                const std::int32_t scaled = x * (n - 1) * 256 / 255;
                std::int32_t cell = scaled >> 8, frac = scaled & 255;
                // Level 255 lands on the last grid point, which has no cell beyond it. It becomes
                // cell 15 with fraction 255 for n = 17, so the far corner of the cell never lies
                // outside the table.
                if (cell == n - 1) cell = n - 2, frac = 255;
                r.level[axis][static_cast<std::size_t>(x)] =
                    static_cast<std::uint32_t>(cell * r.stride[axis]) | static_cast<std::uint32_t>(frac) << 24;
            }
        return r;
    }();
    return t;
}

// AVX2 covers the interpolation; BMI2 is needed for the _pext_u32 calls that pack the dots. The
// functions are compiled for these instructions whatever the build flags, so each benchmark has to
// ask here before calling them.
bool have_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"); }

// Eight pixels of R G B to eight C M Y K words.
__attribute__((target("avx2"))) inline __m256i tetra8(const TextbookTable& t, const std::uint8_t* rgb) {
    alignas(32) std::int32_t r[8], g[8], b[8];
    for (int i = 0; i < 8; ++i) r[i] = rgb[3 * i], g[i] = rgb[3 * i + 1], b[i] = rgb[3 * i + 2];
    const auto* l0 = reinterpret_cast<const int*>(t.level[0].data());
    const auto* l1 = reinterpret_cast<const int*>(t.level[1].data());
    const auto* l2 = reinterpret_cast<const int*>(t.level[2].data());
    // The scale of 4 indexes whole 32-bit entries, one per input level.
    const __m256i e0 = _mm256_i32gather_epi32(l0, _mm256_load_si256(reinterpret_cast<const __m256i*>(r)), 4);
    const __m256i e1 = _mm256_i32gather_epi32(l1, _mm256_load_si256(reinterpret_cast<const __m256i*>(g)), 4);
    const __m256i e2 = _mm256_i32gather_epi32(l2, _mm256_load_si256(reinterpret_cast<const __m256i*>(b)), 4);
    const __m256i low24 = _mm256_set1_epi32(0xFFFFFF);
    // The three offsets can be added without touching the fraction bits: for 17 points the largest
    // sum is 15 * (1156 + 68 + 4) = 18420.
    const __m256i base = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(e0, low24), _mm256_and_si256(e1, low24)),
                                          _mm256_and_si256(e2, low24));
    // The shift must be logical, since a fraction of 128 or more sets the sign bit of the entry.
    const __m256i fa = _mm256_srli_epi32(e0, 24), fb = _mm256_srli_epi32(e1, 24), fc = _mm256_srli_epi32(e2, 24);
    const __m256i s0 = _mm256_set1_epi32(t.stride[0]), s1 = _mm256_set1_epi32(t.stride[1]),
                  s2 = _mm256_set1_epi32(t.stride[2]);
    const __m256i diag = _mm256_add_epi32(s0, _mm256_add_epi32(s1, s2));
    // The comparisons are strict, so equal fractions resolve to the earlier axis as larger. The
    // two selections below rely on the same masks and thus never name one axis as both largest and
    // smallest.
    const __m256i ba = _mm256_cmpgt_epi32(fb, fa), ca = _mm256_cmpgt_epi32(fc, fa), cb = _mm256_cmpgt_epi32(fc, fb);
    // Stride of the axis with the largest fraction. For fractions 200, 50 and 120 this is s0, and
    // the smallest below is s1.
    const __m256i second = _mm256_blendv_epi8(_mm256_blendv_epi8(s0, s1, ba), s2, _mm256_and_si256(ca, cb));
    const __m256i smallest = _mm256_blendv_epi8(_mm256_blendv_epi8(s2, s1, cb), s0, _mm256_and_si256(ba, ca));
    const __m256i hi = _mm256_max_epi32(fa, _mm256_max_epi32(fb, fc));
    const __m256i lo = _mm256_min_epi32(fa, _mm256_min_epi32(fb, fc));
    const __m256i mid = _mm256_sub_epi32(_mm256_add_epi32(fa, _mm256_add_epi32(fb, fc)), _mm256_add_epi32(hi, lo));
    const auto* data = reinterpret_cast<const int*>(t.data);
    // Byte offsets, hence the scale of 1; each gather fetches all four inks of a node. The third
    // node is reached by leaving the smallest axis out of the full diagonal.
    const __m256i v[4] = {_mm256_i32gather_epi32(data, base, 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, second), 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, _mm256_sub_epi32(diag, smallest)), 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, diag), 1)};
    // The weights always add up to 256. Fractions 200, 50 and 120 give 56, 80, 70 and 50.
    const __m256i w[4] = {_mm256_sub_epi32(_mm256_set1_epi32(256), hi), _mm256_sub_epi32(hi, mid),
                          _mm256_sub_epi32(mid, lo), lo};
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
    // Starts at 128 so that the later division by 256 rounds to nearest. The largest possible sum,
    // 255 * 256 + 128 = 65408, still fits an unsigned 16-bit lane.
    __m256i even = _mm256_set1_epi16(128), odd = even;
    for (int k = 0; k < 4; ++k) {
        // Copies the weight into both halves of the 32-bit lane, because each half holds one ink
        // byte widened to 16 bits.
        const __m256i weight = _mm256_or_si256(w[k], _mm256_slli_epi32(w[k], 16));
        even = _mm256_add_epi16(even, _mm256_mullo_epi16(_mm256_and_si256(v[k], pairs), weight));
        odd = _mm256_add_epi16(odd, _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(v[k], 8), pairs), weight));
    }
    // The even results move down to the low byte, while the odd ones already sit in the high byte
    // and only need their low byte cleared.
    return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, _mm256_set1_epi16(-256)));
}

// Works in whole groups of eight pixels, so kWidth must be a multiple of 8; otherwise the last
// step would run past the row.
__attribute__((target("avx2"))) void tetra_line(const TextbookTable& t, const std::uint8_t* rgb, std::uint8_t* cmyk) {
    for (std::uint32_t x = 0; x < kWidth; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cmyk + 4 * x), tetra8(t, rgb + 3 * x));
}

void BM_PeerAvx2Tetrahedral(benchmark::State& state) {
    if (!have_avx2()) return state.SkipWithError("no AVX2");
    const TextbookTable& t = table17();
    const Bytes& src = bench::image_rgb();
    Bytes dst(static_cast<std::size_t>(kWidth) * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kLinesPerIteration; ++row, y = (y + 1) % kHeight)
            tetra_line(t, &src[static_cast<std::size_t>(y) * kWidth * 3], dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerAvx2Tetrahedral);

// Floyd-Steinberg with one pixel's four channels in int16 lanes: errors in
// sixteenths, 7 right, 3 down-left, 5 down, 1 down-right.
class Avx2FloydSteinberg {
public:
    // One spare pixel at each end of a row takes the errors pushed past the edges, so the loop
    // needs no edge tests.
    Avx2FloydSteinberg() {
        for (auto& row : err_) row.assign((kWidth + 2) * 4, 0);
    }
    // Turns one CMYK row into four bit planes, stride bytes apart. Rows must come in order,
    // because each call uses the errors left by the one before.
    __attribute__((target("avx2,bmi2"))) void line(const std::uint8_t* cmyk, std::uint8_t* planes, std::uint32_t stride) {
        std::int16_t* cur = err_[parity_].data() + 4;
        std::int16_t* next = err_[parity_ ^ 1].data() + 4;
        // This buffer still holds the errors of the row just finished with, and the loop below
        // adds to it, so it is cleared first, margins included.
        std::memset(next - 4, 0, (kWidth + 2) * 4 * sizeof(std::int16_t));
        const __m128i half = _mm_set1_epi16(127), full = _mm_set1_epi16(255);
        __m128i carry = _mm_setzero_si128();  // 7/16 of the left neighbour's error
        std::uint32_t acc = 0;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint32_t px;
            std::memcpy(&px, cmyk + 4 * x, 4);
            const __m128i in = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(px)));
            const __m128i e16 = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + 4 * x)), carry);
            // Adds the collected sixteenths, divided by 16 and rounded down. An ink of 100 with 80
            // sixteenths becomes 105.
            const __m128i v = _mm_add_epi16(in, _mm_srai_epi16(e16, 4));
            const __m128i dot = _mm_cmpgt_epi16(v, half);
            // A value above 127 prints and leaves v - 255; otherwise v itself is left. The error
            // stays within -127 to 127, so the sixteenths fit int16 easily.
            const __m128i e = _mm_sub_epi16(v, _mm_and_si128(dot, full));
            // Each 16-bit lane yields two equal mask bits, and 0x55 keeps one per channel. The
            // four bits enter at the bottom of acc, so the first of eight pixels ends up in the
            // top nibble.
            acc = acc << 4 | static_cast<std::uint32_t>(_pext_u32(static_cast<std::uint32_t>(_mm_movemask_epi8(dot)), 0x55));
            carry = _mm_mullo_epi16(e, _mm_set1_epi16(7));
            // Starts one pixel to the left, so a single load and store covers the down-left and
            // down shares. At x = 0 the left part falls into the margin.
            auto* n = reinterpret_cast<__m128i*>(next + 4 * x - 4);
            const __m128i below = _mm_loadu_si128(n);  // x-1 and x
            const __m128i add = _mm_unpacklo_epi64(_mm_mullo_epi16(e, _mm_set1_epi16(3)), _mm_mullo_epi16(e, _mm_set1_epi16(5)));
            _mm_storeu_si128(n, _mm_add_epi16(below, add));
            auto* right = reinterpret_cast<__m128i*>(next + 4 * x + 4);
            // The down-right share is the error times 1. Together with 7, 3 and 5 the shares make
            // 16, so no error is lost.
            _mm_storel_epi64(right, _mm_add_epi16(_mm_loadl_epi64(right), e));
            // Gathers one channel's bit from each of the eight nibbles, with the first pixel as
            // the high bit. Bytes are written only for complete groups of eight.
            if ((x & 7) == 7) {
                for (int c = 0; c < 4; ++c)
                    planes[c * stride + x / 8] = static_cast<std::uint8_t>(_pext_u32(acc, 0x11111111u << c));
                acc = 0;
            }
        }
        // Swaps the roles of the two rows, so the errors just collected are read by the next call.
        parity_ ^= 1;
    }

private:
    std::vector<std::int16_t> err_[2];
    int parity_ = 0;
};

void BM_PeerAvx2TetraFloydSteinberg(benchmark::State& state) {
    if (!have_avx2()) return state.SkipWithError("no AVX2");
    const TextbookTable& t = table17();
    const Bytes& src = bench::image_rgb();
    Bytes cmyk(static_cast<std::size_t>(kWidth) * 4);
    // Lives outside the loop, so errors keep flowing from row to row across iterations.
    Avx2FloydSteinberg fs;
    Planes out;
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kLinesPerIteration; ++row, y = (y + 1) % kHeight) {
            tetra_line(t, &src[static_cast<std::size_t>(y) * kWidth * 3], cmyk.data());
            fs.line(cmyk.data(), out.bytes.data(), out.stride);
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerAvx2TetraFloydSteinberg);

// Bit-reversed bytes, computed at compile time: 0x06 becomes 0x60.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i)
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit)) r[static_cast<std::size_t>(i)] |= static_cast<std::uint8_t>(0x80 >> bit);
    return r;
}();

// Ordered dither: 32 ink bytes (eight pixels) against their thresholds at
// once, the plane bits taken from the comparison mask.
__attribute__((target("avx2,bmi2"))) void threshold_line(const std::uint8_t* cmyk, const std::uint8_t* thresholds,
                                                         std::uint8_t* planes, std::uint32_t stride) {
    // AVX2 compares bytes only as signed. Flipping the top bit maps 0..255 to -128..127 in the
    // same order, so the signed compare gives the unsigned result.
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    for (std::uint32_t x = 0; x < kWidth; x += 8) {
        const __m256i px = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cmyk + 4 * x)), flip);
        // The thresholds repeat every 64 pixels. As x moves in steps of 8, the last load begins at
        // pixel 56 and ends exactly at the row's 256 bytes.
        const __m256i th = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(thresholds + 4 * (x & 63))), flip);
        // The test is strictly greater, so an ink of 0 never prints.
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(px, th)));
        for (int c = 0; c < 4; ++c) {
            // Pixel 0 in the low bit of the extract; the plane's first dot is its high bit.
            const std::uint32_t bits = _pext_u32(mask, 0x11111111u << c);
            planes[c * stride + x / 8] = kReversed[bits];
        }
    }
}

void BM_PeerAvx2TetraThreshold(benchmark::State& state) {
    if (!have_avx2()) return state.SkipWithError("no AVX2");
    const TextbookTable& t = table17();
    const Bytes& src = bench::image_rgb();
    // Each matrix row repeated for the four channels of a pixel.
    Bytes thresholds(64 * 64 * 4);
    // Scales matrix values to bytes: 4095 becomes 254, which full ink of 255 still exceeds.
    for (std::size_t i = 0; i < 64 * 64; ++i)
        for (int c = 0; c < 4; ++c) thresholds[4 * i + c] = static_cast<std::uint8_t>(bench::bayer64()[i] * 255 / 4096);
    Bytes cmyk(static_cast<std::size_t>(kWidth) * 4);
    Planes out;
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kLinesPerIteration; ++row, y = (y + 1) % kHeight) {
            tetra_line(t, &src[static_cast<std::size_t>(y) * kWidth * 3], cmyk.data());
            // The image row modulo 64 picks the matrix row, 256 bytes each: y = 70 uses row 6 at
            // offset 1536.
            threshold_line(cmyk.data(), &thresholds[(y & 63) * 64 * 4], out.bytes.data(), out.stride);
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerAvx2TetraThreshold);

}  // namespace
