// The textbook AVX2 job of engine B's colour error diffusion: the
// tetrahedral peer (tetra_peer.h) followed by a four-channel Floyd-Steinberg
// with the channels in int16 lanes.  Written with intrinsics for this
// processor only; rows are skipped where it lacks AVX2.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <array>
#include <cstring>

#include "bench_support.h"
#include "tetra_peer.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kWidth;

using bench::kLinesPerIteration;
using bench::Planes;

// BMI2 is asked for as well because line() packs its dot bits with _pext_u32.
bool have_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"); }

// Floyd-Steinberg with one pixel's four channels in int16 lanes: errors in
// sixteenths, 7 right, 3 down-left, 5 down, 1 down-right.
class Avx2FloydSteinberg {
public:
    Avx2FloydSteinberg() {
        // One spare pixel on either side of the row takes the errors sent to x - 1 at the left
        // edge and x + 1 at the right edge, so the loop needs no edge cases.
        for (auto& row : err_) row.assign((kWidth + 2) * 4, 0);
    }
    __attribute__((target("avx2,bmi2"))) void line(const std::uint8_t* cmyk, std::uint8_t* planes, std::uint32_t stride) {
        std::int16_t* cur = err_[parity_].data() + 4;
        std::int16_t* next = err_[parity_ ^ 1].data() + 4;
        // The row below only accumulates, so the errors left from two lines ago must go first,
        // spare pixels included.
        std::memset(next - 4, 0, (kWidth + 2) * 4 * sizeof(std::int16_t));
        const __m128i half = _mm_set1_epi16(127), full = _mm_set1_epi16(255);
        __m128i carry = _mm_setzero_si128();  // 7/16 of the left neighbour's error
        std::uint32_t acc = 0;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint32_t px;
            std::memcpy(&px, cmyk + 4 * x, 4);
            const __m128i in = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(px)));
            // The shift rounds down, so -1 sixteenth becomes -1. The remaining error e stays
            // within -128 .. 128, so the sixteen sixteenths collected here stay within +-2048 and
            // fit int16.
            const __m128i e16 = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + 4 * x)), carry);
            const __m128i v = _mm_add_epi16(in, _mm_srai_epi16(e16, 4));
            const __m128i dot = _mm_cmpgt_epi16(v, half);
            const __m128i e = _mm_sub_epi16(v, _mm_and_si128(dot, full));
            // The byte mask has two bits per 16-bit lane; 0x55 keeps one of each for the four
            // channels, channel 0 lowest. After eight pixels the first one is in the top nibble.
            acc = acc << 4 | static_cast<std::uint32_t>(_pext_u32(static_cast<std::uint32_t>(_mm_movemask_epi8(dot)), 0x55));
            carry = _mm_mullo_epi16(e, _mm_set1_epi16(7));
            // One unaligned load spans pixels x - 1 and x of the row below, so the 3 and 5 shares
            // are added together.
            auto* n = reinterpret_cast<__m128i*>(next + 4 * x - 4);
            const __m128i below = _mm_loadu_si128(n);  // x-1 and x
            const __m128i add = _mm_unpacklo_epi64(_mm_mullo_epi16(e, _mm_set1_epi16(3)), _mm_mullo_epi16(e, _mm_set1_epi16(5)));
            _mm_storeu_si128(n, _mm_add_epi16(below, add));
            auto* right = reinterpret_cast<__m128i*>(next + 4 * x + 4);
            _mm_storel_epi64(right, _mm_add_epi16(_mm_loadl_epi64(right), e));
            if ((x & 7) == 7) {
                // Taking bit c of each nibble gives channel c's byte with the leftmost pixel in
                // bit 7. Bytes are written only for whole groups of eight pixels.
                for (int c = 0; c < 4; ++c)
                    planes[c * stride + x / 8] = static_cast<std::uint8_t>(_pext_u32(acc, 0x11111111u << c));
                acc = 0;
            }
        }
        // The row just filled becomes the input of the next call, so lines must arrive in page
        // order.
        parity_ ^= 1;
    }

private:
    std::vector<std::int16_t> err_[2];
    int parity_ = 0;
};

void BM_PeerAvx2TetraFloydSteinberg(benchmark::State& state) {
    if (!have_avx2()) return state.SkipWithError("no AVX2");
    const bench::peer::TetraTable& t = bench::peer::table17();
    const Bytes& src = bench::image_rgb();
    Bytes cmyk(static_cast<std::size_t>(kWidth) * 4);
    // The object outlives the iterations, so errors carry on from line to line, also where y wraps
    // to the top of the image.
    Avx2FloydSteinberg fs;
    Planes out;
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kLinesPerIteration; ++row, y = (y + 1) % kHeight) {
            bench::peer::tetra_line_avx2(t, &src[static_cast<std::size_t>(y) * kWidth * 3], kWidth, cmyk.data());
            fs.line(cmyk.data(), out.bytes.data(), out.stride);
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerAvx2TetraFloydSteinberg);

}  // namespace
