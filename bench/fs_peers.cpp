// Engine B's peers: the straightforward AVX2 job that a driver would write
// instead of it, RGB in and four dot planes out, one line at a time.  Each
// line is converted to C M Y K by tetrahedral interpolation in a 17-point
// table (eight pixels a step, per-level cell and fraction tables, the
// fractions sorted by compares and blends, four gathers of packed 4-ink
// nodes, the weighted sum in 16-bit lanes), then halftoned by a four-channel
// Floyd-Steinberg with a pixel's channels in int16 lanes (threshold at half
// scale, 7/16 right, 3/16 down-left, 5/16 down, 1/16 down-right).  The
// second row runs four lines in flight, each two pixels behind the one
// before, so that four independent chains share the core.  Before it is
// timed, each row's bytes are compared with its scalar twin over the whole
// image; a row that differs fails.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <array>
#include <cstring>

#include "bench_support.h"
#include "colormatch/cm_object_record.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kLinesPerIteration;
using bench::kWidth;
using bench::Planes;

bool have_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"); }

// ---- the conversion -----------------------------------------------------------

// Per input level: the cell's byte offset along the axis in the low 24 bits,
// the fraction (0..255) in the high 8.
struct Table17 {
    const std::uint8_t* data;
    std::int32_t stride[3];
    std::array<std::uint32_t, 256> level[3];
};

const Table17& table17() {
    static const Table17 t = [] {
        HalftoneParams p = sample::params(1, 1, 720, 720, kWidth);
        p.pixelFormat = 1;
        const CmLut& lut = *bench::make_cm(p, 17)->lut;
        Table17 r{};
        r.data = lut.data;
        const std::int32_t n = lut.gridSize0;
        r.stride[0] = n * n * 4;
        r.stride[1] = n * 4;
        r.stride[2] = 4;
        for (int axis = 0; axis < 3; ++axis)
            for (std::int32_t x = 0; x < 256; ++x) {
                const std::int32_t scaled = x * (n - 1) * 256 / 255;
                std::int32_t cell = scaled >> 8, frac = scaled & 255;
                if (cell == n - 1) cell = n - 2, frac = 255;
                r.level[axis][static_cast<std::size_t>(x)] =
                    static_cast<std::uint32_t>(cell * r.stride[axis]) | static_cast<std::uint32_t>(frac) << 24;
            }
        return r;
    }();
    return t;
}

// One pixel, the scalar twin of convert8.
void convert1(const Table17& t, const std::uint8_t* rgb, std::uint8_t* cmyk) {
    std::uint32_t e[3];
    for (int a = 0; a < 3; ++a) e[a] = t.level[a][rgb[a]];
    const std::uint32_t base = (e[0] & 0xFFFFFF) + (e[1] & 0xFFFFFF) + (e[2] & 0xFFFFFF);
    const std::int32_t fa = static_cast<std::int32_t>(e[0] >> 24), fb = static_cast<std::int32_t>(e[1] >> 24),
                       fc = static_cast<std::int32_t>(e[2] >> 24);
    const std::int32_t s0 = t.stride[0], s1 = t.stride[1], s2 = t.stride[2], diag = s0 + s1 + s2;
    const bool ba = fb > fa, ca = fc > fa, cb = fc > fb;
    const std::int32_t second = ca && cb ? s2 : ba ? s1 : s0;
    const std::int32_t smallest = ba && ca ? s0 : cb ? s1 : s2;
    const std::int32_t hi = std::max(fa, std::max(fb, fc)), lo = std::min(fa, std::min(fb, fc));
    const std::int32_t mid = fa + fb + fc - hi - lo;
    const std::uint8_t* v[4] = {t.data + base, t.data + base + second, t.data + base + diag - smallest,
                                t.data + base + diag};
    const std::int32_t w[4] = {256 - hi, hi - mid, mid - lo, lo};
    for (int c = 0; c < 4; ++c) {
        std::int32_t sum = 128;
        for (int k = 0; k < 4; ++k) sum += w[k] * v[k][c];
        cmyk[c] = static_cast<std::uint8_t>(sum >> 8);
    }
}

__attribute__((target("avx2"))) inline __m256i convert8(const Table17& t, const std::uint8_t* rgb) {
    // R G B of eight pixels, a component a 32-bit lane: pixels 0..3 in the
    // low half, 4..7 in the high one, 12 bytes each
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    std::memcpy(&lo, rgb, 12);
    std::memcpy(&hi, rgb + 12, 12);
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i r = _mm256_shuffle_epi8(both, _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,
                                                                 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1));
    const __m256i g = _mm256_shuffle_epi8(both, _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,
                                                                 1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
    const __m256i b = _mm256_shuffle_epi8(both, _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,
                                                                 2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
    const auto* l0 = reinterpret_cast<const int*>(t.level[0].data());
    const auto* l1 = reinterpret_cast<const int*>(t.level[1].data());
    const auto* l2 = reinterpret_cast<const int*>(t.level[2].data());
    const __m256i e0 = _mm256_i32gather_epi32(l0, r, 4);
    const __m256i e1 = _mm256_i32gather_epi32(l1, g, 4);
    const __m256i e2 = _mm256_i32gather_epi32(l2, b, 4);
    const __m256i low24 = _mm256_set1_epi32(0xFFFFFF);
    const __m256i base = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(e0, low24), _mm256_and_si256(e1, low24)),
                                          _mm256_and_si256(e2, low24));
    const __m256i fa = _mm256_srli_epi32(e0, 24), fb = _mm256_srli_epi32(e1, 24), fc = _mm256_srli_epi32(e2, 24);
    const __m256i s0 = _mm256_set1_epi32(t.stride[0]), s1 = _mm256_set1_epi32(t.stride[1]),
                  s2 = _mm256_set1_epi32(t.stride[2]);
    const __m256i diag = _mm256_add_epi32(s0, _mm256_add_epi32(s1, s2));
    const __m256i ba = _mm256_cmpgt_epi32(fb, fa), ca = _mm256_cmpgt_epi32(fc, fa), cb = _mm256_cmpgt_epi32(fc, fb);
    const __m256i second = _mm256_blendv_epi8(_mm256_blendv_epi8(s0, s1, ba), s2, _mm256_and_si256(ca, cb));
    const __m256i smallest = _mm256_blendv_epi8(_mm256_blendv_epi8(s2, s1, cb), s0, _mm256_and_si256(ba, ca));
    const __m256i hiF = _mm256_max_epi32(fa, _mm256_max_epi32(fb, fc));
    const __m256i loF = _mm256_min_epi32(fa, _mm256_min_epi32(fb, fc));
    const __m256i midF = _mm256_sub_epi32(_mm256_add_epi32(fa, _mm256_add_epi32(fb, fc)), _mm256_add_epi32(hiF, loF));
    const auto* data = reinterpret_cast<const int*>(t.data);
    const __m256i v[4] = {_mm256_i32gather_epi32(data, base, 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, second), 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, _mm256_sub_epi32(diag, smallest)), 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, diag), 1)};
    const __m256i w[4] = {_mm256_sub_epi32(_mm256_set1_epi32(256), hiF), _mm256_sub_epi32(hiF, midF),
                          _mm256_sub_epi32(midF, loF), loF};
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
    __m256i even = _mm256_set1_epi16(128), odd = even;
    for (int k = 0; k < 4; ++k) {
        const __m256i weight = _mm256_or_si256(w[k], _mm256_slli_epi32(w[k], 16));
        even = _mm256_add_epi16(even, _mm256_mullo_epi16(_mm256_and_si256(v[k], pairs), weight));
        odd = _mm256_add_epi16(odd, _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(v[k], 8), pairs), weight));
    }
    return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, _mm256_set1_epi16(-256)));
}

// A line of kWidth pixels, a multiple of 8.
__attribute__((target("avx2"))) void convert_line(const Table17& t, const std::uint8_t* rgb, std::uint8_t* cmyk) {
    for (std::uint32_t x = 0; x < kWidth; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cmyk + 4 * x), convert8(t, rgb + 3 * x));
}

void convert_line_scalar(const Table17& t, const std::uint8_t* rgb, std::uint8_t* cmyk) {
    for (std::uint32_t x = 0; x < kWidth; ++x) convert1(t, rgb + 3 * x, cmyk + 4 * x);
}

// ---- the halftoning -------------------------------------------------------------

// Error rows: a pixel's four channels as int16, one spare pixel each side.
struct ErrorRow {
    std::vector<std::int16_t> cells = std::vector<std::int16_t>((kWidth + 2) * 4, 0);
    std::int16_t* at0() { return cells.data() + 4; }
    void clear() { std::fill(cells.begin(), cells.end(), std::int16_t{0}); }
};

// The plane writer of the peers: eight pixels' dots as nibbles (pixel 0
// highest), a byte a plane.
__attribute__((target("bmi2"))) inline void store_byte(std::uint32_t acc, std::uint8_t* planes, std::uint32_t stride, std::uint32_t x) {
    for (int c = 0; c < 4; ++c)
        planes[c * stride + x / 8] = static_cast<std::uint8_t>(_pext_u32(acc, 0x11111111u << c));
}

// The scalar twin: the same sums in int16, wrapping as the lanes do.
void fs_line_scalar(const std::uint8_t* cmyk, std::int16_t* cur, std::int16_t* next, std::uint8_t* planes,
                    std::uint32_t stride) {
    std::int16_t carry[4] = {0, 0, 0, 0};
    std::uint8_t acc[4] = {0, 0, 0, 0};
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 4; ++c) {
            const auto e16 = static_cast<std::int16_t>(cur[4 * x + c] + carry[c]);
            const auto v = static_cast<std::int16_t>(cmyk[4 * x + c] + (e16 >> 4));
            const bool dot = v > 127;
            const auto e = static_cast<std::int16_t>(v - (dot ? 255 : 0));
            if (dot) acc[c] = static_cast<std::uint8_t>(acc[c] | (0x80u >> (x & 7)));
            carry[c] = static_cast<std::int16_t>(7 * e);
            std::int16_t* n = next + 4 * static_cast<std::ptrdiff_t>(x) + c;
            n[-4] = static_cast<std::int16_t>(n[-4] + 3 * e);
            n[0] = static_cast<std::int16_t>(n[0] + 5 * e);
            n[4] = static_cast<std::int16_t>(n[4] + e);
        }
        if ((x & 7) == 7)
            for (int c = 0; c < 4; ++c) {
                planes[c * stride + x / 8] = acc[c];
                acc[c] = 0;
            }
    }
}

// One pixel of one line: its dots into acc (a nibble), its errors on.
struct Avx2Pixel {
    __m128i carry;
    std::uint32_t acc;
};

__attribute__((target("avx2,bmi2"))) inline void fs_pixel(const std::uint8_t* cmyk, const std::int16_t* cur,
                                                          std::int16_t* next, std::uint32_t x, Avx2Pixel& p) {
    const __m128i half = _mm_set1_epi16(127), full = _mm_set1_epi16(255);
    std::uint32_t px;
    std::memcpy(&px, cmyk + 4 * x, 4);
    const __m128i in = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(px)));
    const __m128i e16 = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + 4 * x)), p.carry);
    const __m128i v = _mm_add_epi16(in, _mm_srai_epi16(e16, 4));
    const __m128i dot = _mm_cmpgt_epi16(v, half);
    const __m128i e = _mm_sub_epi16(v, _mm_and_si128(dot, full));
    p.acc = p.acc << 4 | _pext_u32(static_cast<std::uint32_t>(_mm_movemask_epi8(dot)), 0x55);
    p.carry = _mm_mullo_epi16(e, _mm_set1_epi16(7));
    auto* n = reinterpret_cast<__m128i*>(next + 4 * x - 4);
    const __m128i add = _mm_unpacklo_epi64(_mm_mullo_epi16(e, _mm_set1_epi16(3)), _mm_mullo_epi16(e, _mm_set1_epi16(5)));
    _mm_storeu_si128(n, _mm_add_epi16(_mm_loadu_si128(n), add));
    auto* right = reinterpret_cast<__m128i*>(next + 4 * x + 4);
    _mm_storel_epi64(right, _mm_add_epi16(_mm_loadl_epi64(right), e));
}

__attribute__((target("avx2,bmi2"))) void fs_line(const std::uint8_t* cmyk, std::int16_t* cur, std::int16_t* next,
                                                  std::uint8_t* planes, std::uint32_t stride) {
    Avx2Pixel p{_mm_setzero_si128(), 0};
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        fs_pixel(cmyk, cur, next, x, p);
        if ((x & 7) == 7) {
            store_byte(p.acc, planes, stride, x);
            p.acc = 0;
        }
    }
}

// Four lines in flight: line k handles pixel t - 2k at step t, so its
// cells below-left are final (the line above wrote them a step before).
// rows[k] holds line k's errors, rows[k + 1] receives them; rows[1..4] start
// cleared.
__attribute__((target("avx2,bmi2"))) void fs_four_lines(const std::uint8_t* const cmyk[4], ErrorRow* rows,
                                                        std::uint8_t* const planes[4], std::uint32_t stride) {
    Avx2Pixel p[4];
    for (auto& q : p) q = Avx2Pixel{_mm_setzero_si128(), 0};
    const std::uint32_t steps = kWidth + 6;
    for (std::uint32_t t = 0; t < steps; ++t)
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t x = t - 2 * k;
            if (t < 2 * k || x >= kWidth) continue;
            fs_pixel(cmyk[k], rows[k].at0(), rows[k + 1].at0(), x, p[k]);
            if ((x & 7) == 7) {
                store_byte(p[k].acc, planes[k], stride, x);
                p[k].acc = 0;
            }
        }
}

// The image's lines as the job sees them: converted, then halftoned, one
// plane row set a line.
struct JobOutput {
    std::vector<Bytes> planes;
};

JobOutput run_scalar_twin() {
    const Table17& t = table17();
    const Bytes& rgb = bench::image_rgb();
    Bytes cmyk(std::size_t{kWidth} * 4);
    ErrorRow rows[2];
    Planes out;
    JobOutput r;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        convert_line_scalar(t, &rgb[std::size_t{y} * kWidth * 3], cmyk.data());
        ErrorRow& cur = rows[y & 1];
        ErrorRow& next = rows[(y & 1) ^ 1];
        next.clear();
        fs_line_scalar(cmyk.data(), cur.at0(), next.at0(), out.bytes.data(), out.stride);
        r.planes.push_back(out.bytes);
    }
    return r;
}

const JobOutput& scalar_twin() {
    static const JobOutput r = run_scalar_twin();
    return r;
}

// The one-line job on every line of the image, each through one call.
class OneLineJob {
public:
    void line(std::uint32_t y, std::uint8_t* planes, std::uint32_t stride) {
        convert_line(t_, &bench::image_rgb()[std::size_t{y % kHeight} * kWidth * 3], cmyk_.data());
        ErrorRow& cur = rows_[parity_];
        ErrorRow& next = rows_[parity_ ^ 1];
        next.clear();
        fs_line(cmyk_.data(), cur.at0(), next.at0(), planes, stride);
        parity_ ^= 1;
    }

private:
    const Table17& t_ = table17();
    Bytes cmyk_ = Bytes(std::size_t{kWidth} * 4);
    ErrorRow rows_[2];
    int parity_ = 0;
};

// The four-lines job: lines 4g .. 4g + 3 at once.
class FourLineJob {
public:
    void lines(std::uint32_t y, Planes* out) {
        const std::uint8_t* in[4];
        std::uint8_t* planes[4];
        for (std::uint32_t k = 0; k < 4; ++k) {
            convert_line(t_, &bench::image_rgb()[std::size_t{(y + k) % kHeight} * kWidth * 3], cmyk_[k].data());
            in[k] = cmyk_[k].data();
            planes[k] = out[k].bytes.data();
        }
        for (int k = 1; k <= 4; ++k) rows_[k].clear();
        fs_four_lines(in, rows_, planes, out[0].stride);
        std::swap(rows_[0], rows_[4]);
    }

private:
    const Table17& t_ = table17();
    Bytes cmyk_[4] = {Bytes(std::size_t{kWidth} * 4), Bytes(std::size_t{kWidth} * 4), Bytes(std::size_t{kWidth} * 4),
                      Bytes(std::size_t{kWidth} * 4)};
    ErrorRow rows_[5];
};

bool one_line_exact() {
    OneLineJob job;
    Planes out;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        job.line(y, out.bytes.data(), out.stride);
        if (out.bytes != scalar_twin().planes[y]) return false;
    }
    return true;
}

bool four_lines_exact() {
    FourLineJob job;
    Planes out[4];
    for (std::uint32_t y = 0; y < kHeight; y += 4) {
        job.lines(y, out);
        for (std::uint32_t k = 0; k < 4; ++k)
            if (out[k].bytes != scalar_twin().planes[y + k]) return false;
    }
    return true;
}

// One line a call, as engine B's rows feed it.
void BM_PeerAvx2OneLineJob(benchmark::State& state) {
    if (!have_avx2()) return state.SkipWithError("no AVX2");
    if (!one_line_exact()) return state.SkipWithError("the AVX2 job differs from its scalar twin");
    OneLineJob job;
    Planes out;
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++y) job.line(y, out.bytes.data(), out.stride);
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerAvx2OneLineJob);

void BM_PeerAvx2FourLinesJob(benchmark::State& state) {
    if (!have_avx2()) return state.SkipWithError("no AVX2");
    if (!four_lines_exact()) return state.SkipWithError("the AVX2 job differs from its scalar twin");
    FourLineJob job;
    Planes out[4];
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; i += 4, y += 4) job.lines(y, out);
        benchmark::DoNotOptimize(out[0].bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerAvx2FourLinesJob);

}  // namespace
