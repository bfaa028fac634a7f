// Tetrahedral translation over the byte-lookup tables (WideTables in
// cell_tables.h), 16 pixels a step in 32-bit lanes, for AVX-512 processors
// with byte permutes (VBMI).  Highway's AVX-512 target leaves VBMI out, so
// this file uses the instructions directly, compiled for them alone and
// taken only where Highway's probe reports them.
//
// Per step: one masked load of the pixels and byte permutes into lanes; the
// cell of every level by two byte permutes over the 256-byte cell table (one
// for all three axes when they are equal); the cell's numbers by lane
// permutes; then everything up to the division in both 16-bit halves of a
// lane at once (levels, fractions, weights are v * 0x10001), so that the
// weighting by channel pairs needs no spreading of the weights:
// - Y = (x1 - lo1) d / w1 and Z likewise: n = a d <= 255 w fits 16 bits, the
//   quotient is (n * mul) >> 16 >> shift (wide_divisor);
// - the tetrahedron and its weights as tetrahedral_simd.cpp has them;
// - the weighted sum of channels 0, 2 and of 1, 3 in 16-bit halves (at most
//   255 d), divided by d as above.
// Steps go in threes, all located before any is weighed, so that the
// arithmetic of some fills the others' gathers.  The last pixels of a run go
// through one masked step: nothing is read or written past the caller's
// bytes.
#include <hwy/cache_control.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "colormatch/cell_tables.h"
#include "colormatch/tetrahedral_simd.h"

#if HWY_ARCH_X86 && (!defined(KAVRIN_SIMD_CAP) || KAVRIN_SIMD_CAP >= 3) && !defined(HWY_COMPILE_ONLY_EMU128) && \
    (defined(__GNUC__) || defined(__clang__))
#define KAVRIN_CELLS_VBMI 1
#include <immintrin.h>
// GCC 12's AVX-512 headers start vectors from _mm512_undefined_*, which it
// then reports as maybe uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif

namespace kavrin {

#ifdef KAVRIN_CELLS_VBMI
namespace {

#define KAVRIN_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A 32-entry per-cell table: one register where the cells fit 16 lanes.
template <bool Wide>
struct CellTable {
    __m512i lo, hi;
    KAVRIN_VBMI_TARGET explicit CellTable(const std::uint32_t* entries)
        : lo(_mm512_loadu_si512(entries)), hi(_mm512_loadu_si512(entries + 16)) {}
    // the cell in the low 4 (5) bits of each lane, the bits above ignored
    KAVRIN_VBMI_TARGET __m512i operator()(__m512i cell) const {
        if constexpr (Wide) return _mm512_permutex2var_epi32(lo, cell, hi);
        return _mm512_permutexvar_epi32(cell, lo);
    }
};

// The 256-byte cell table of an axis.
struct LevelCells {
    __m512i part[4];
    KAVRIN_VBMI_TARGET explicit LevelCells(const std::uint8_t* cells) {
        for (int k = 0; k < 4; ++k) part[k] = _mm512_loadu_si512(cells + 64 * k);
    }
    // byte i of the result: the cell of byte i of levels; high: bytes >= 128
    KAVRIN_VBMI_TARGET __m512i operator()(__m512i levels, __mmask64 high) const {
        const __m512i low = _mm512_permutex2var_epi8(part[0], levels, part[1]);
        const __m512i top = _mm512_permutex2var_epi8(part[2], levels, part[3]);
        return _mm512_mask_blend_epi8(high, low, top);
    }
};

// Pixel i's first byte, i * pixelBytes, in every byte of lane i (pixelBytes
// 1 to 4).
struct PixelStarts {
    alignas(64) std::uint8_t at[4][64];
};
constexpr PixelStarts kPixelStarts = [] {
    PixelStarts s{};
    for (int b = 0; b < 4; ++b)
        for (int j = 0; j < 64; ++j) s.at[b][j] = static_cast<std::uint8_t>((j / 4) * (b + 1));
    return s;
}();

// The byte permutes that take 16 pixels to lanes: levels r, g, b in bytes 0,
// 1, 2 of a lane, and each level alone in bytes 0 and 2.
struct Unpack {
    __m512i rgb, twice[3];
    KAVRIN_VBMI_TARGET explicit Unpack(const PixelLayout& l) {
        const __m512i start = _mm512_load_si512(kPixelStarts.at[l.pixelBytes - 1]);
        const auto r = static_cast<std::uint32_t>(l.redOffset), g = static_cast<std::uint32_t>(l.greenOffset),
                   b = static_cast<std::uint32_t>(l.blueOffset);
        // bytes the masks leave out may point anywhere in the 64
        rgb = _mm512_add_epi8(start, _mm512_set1_epi32(static_cast<int>(r | g << 8 | b << 16)));
        twice[0] = _mm512_add_epi8(start, _mm512_set1_epi32(static_cast<int>(r * 0x10001u)));
        twice[1] = _mm512_add_epi8(start, _mm512_set1_epi32(static_cast<int>(g * 0x10001u)));
        twice[2] = _mm512_add_epi8(start, _mm512_set1_epi32(static_cast<int>(b * 0x10001u)));
    }
};

// The pixels are read by masked loads, which the processor's stream
// prefetch seems to follow less well than plain ones (plain loads won back
// part of the loss): with other work on the machine the loop waited on its
// source lines, and its speed moved by a fifth from one process to the next.  Fetched this far ahead (longer
// distances measured slower), they are in the first-level cache in time.
constexpr std::size_t kSourceAhead = 384;

// The lines of src[at + kSourceAhead, at + kSourceAhead + span) inside the
// caller's size bytes.
inline void prefetch_source(const std::uint8_t* src, std::size_t size, std::size_t at, std::size_t span) {
    const std::size_t end = std::min(at + kSourceAhead + span, size);
    for (std::size_t b = at + kSourceAhead; b < end; b += 64) hwy::Prefetch(src + b);
}

constexpr __mmask64 kBytes012 = 0x7777777777777777ull;
constexpr __mmask64 kBytes02 = 0x5555555555555555ull;

inline __mmask64 first_bytes(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// A located step: the byte offsets of its first and second vertex and of the
// third from the diagonal corner (the fourth is that corner), the four
// weights (in both halves) and the divisor of its axis-0 widths.
struct Step {
    __m512i at[3], w[4], mul, shift;
};

// Shifted false: every width's divisor has shift 0 (as the even grids'
// widths do), so no shift is looked up or applied.
template <bool Wide, bool Same, bool Shifted>
struct Translator {
    LevelCells cells0, cells1, cells2;
    CellTable<Wide> low0, low1, low2, mul0, mul1, mul2, shift0, shift1, shift2, width;
    const std::uint8_t* data;
    const std::uint8_t* far;  // the cell's diagonal corner from its first
    __m512i stride0, stride1, stride2;
    __m512i sizes, strides;  // bytes (n1, 1, 1, 0) and words (4 n2, 4)

    // equal axes share their tables, so that they take one register each
    static constexpr int kAxis1 = Same ? 0 : 1, kAxis2 = Same ? 0 : 2;
    KAVRIN_VBMI_TARGET Translator(const CellTables& t, const std::uint8_t* points)
        : cells0(t.wide.cell[0]), cells1(t.wide.cell[kAxis1]), cells2(t.wide.cell[kAxis2]), low0(t.wide.low[0]),
          low1(t.wide.low[kAxis1]), low2(t.wide.low[kAxis2]), mul0(t.wide.mul[0]), mul1(t.wide.mul[kAxis1]),
          mul2(t.wide.mul[kAxis2]), shift0(t.wide.shift[0]), shift1(t.wide.shift[kAxis1]),
          shift2(t.wide.shift[kAxis2]), width(t.wide.width), data(points),
          far(points + t.stride[0] + t.stride[1] + t.stride[2]), stride0(_mm512_set1_epi32(t.stride[0])),
          stride1(_mm512_set1_epi32(t.stride[1])), stride2(_mm512_set1_epi32(t.stride[2])),
          sizes(_mm512_set1_epi32(t.gridSize[1] | 1 << 8 | 1 << 16)),
          strides(_mm512_set1_epi32(4 * t.gridSize[2] | 4 << 16)) {}

    // n / w in each 16-bit half, n <= 255 w, for the widths' divisors
    KAVRIN_VBMI_TARGET __m512i quotient(__m512i n, __m512i mul, const CellTable<Wide>& shift, __m512i cell) const {
        const __m512i q = _mm512_mulhi_epu16(n, mul);
        if constexpr (Shifted) return _mm512_srlv_epi16(q, shift(cell));
        return q;
    }

    // 16 pixels' bytes (pixel i at i * pixelBytes) to their vertices and weights
    KAVRIN_VBMI_TARGET Step locate(const Unpack& u, __m512i bytes) const {
        const __m512i rgb = _mm512_maskz_permutexvar_epi8(kBytes012, u.rgb, bytes);
        const __m512i r = _mm512_maskz_permutexvar_epi8(kBytes02, u.twice[0], bytes);
        const __m512i g = _mm512_maskz_permutexvar_epi8(kBytes02, u.twice[1], bytes);
        const __m512i b = _mm512_maskz_permutexvar_epi8(kBytes02, u.twice[2], bytes);
        const __mmask64 high = _mm512_movepi8_mask(rgb);
        // the three cells in bytes 0, 1, 2 of a lane (byte 3 is level 0's cell, 0)
        __m512i cells = cells0(rgb, high);
        if constexpr (!Same) {
            cells = _mm512_mask_blend_epi8(0x2222222222222222ull, cells, cells1(rgb, high));
            cells = _mm512_mask_blend_epi8(0x4444444444444444ull, cells, cells2(rgb, high));
        }
        // each axis' cell in the low bits of its lane
        const __m512i c0 = cells, c1 = _mm512_srli_epi32(cells, 8), c2 = _mm512_srli_epi32(cells, 16);
        // the first vertex: 4 ((c0 n1 + c1) n2 + c2), in byte then word products
        const __m512i base = _mm512_madd_epi16(_mm512_maddubs_epi16(cells, sizes), strides);
        const __m512i d = width(c0);
        const __m512i x = _mm512_sub_epi32(r, low0(c0));
        const __m512i y = quotient(_mm512_mullo_epi16(_mm512_sub_epi32(g, low1(c1)), d), mul1(c1), shift1, c1);
        const __m512i z = quotient(_mm512_mullo_epi16(_mm512_sub_epi32(b, low2(c2)), d), mul2(c2), shift2, c2);
        // ties give the tie-dependent vertex weight 0: any order of equals is exact
        const __mmask16 yx = _mm512_cmpgt_epi32_mask(y, x), zx = _mm512_cmpgt_epi32_mask(z, x),
                        zy = _mm512_cmpgt_epi32_mask(z, y);
        const __m512i second =
            _mm512_mask_blend_epi32(zx & zy, _mm512_mask_blend_epi32(yx, stride0, stride1), stride2);
        const __m512i smallest =
            _mm512_mask_blend_epi32(yx & zx, _mm512_mask_blend_epi32(zy, stride2, stride1), stride0);
        const __m512i lowXY = _mm512_min_epi32(x, y), highXY = _mm512_max_epi32(x, y);
        const __m512i hi = _mm512_max_epi32(highXY, z), lo = _mm512_min_epi32(lowXY, z);
        const __m512i mid = _mm512_max_epi32(lowXY, _mm512_min_epi32(highXY, z));
        return Step{{base, _mm512_add_epi32(base, second), _mm512_sub_epi32(base, smallest)},
                    {_mm512_sub_epi32(d, hi), _mm512_sub_epi32(hi, mid), _mm512_sub_epi32(mid, lo), lo},
                    mul0(c0),
                    Shifted ? shift0(c0) : _mm512_setzero_si512()};
    }

    // the 16 C M Y K words of a located step
    KAVRIN_VBMI_TARGET __m512i weigh(const Step& q) const {
        // the last two vertices from the diagonal corner back
        const __m512i v[4] = {_mm512_i32gather_epi32(q.at[0], data, 1), _mm512_i32gather_epi32(q.at[1], data, 1),
                              _mm512_i32gather_epi32(q.at[2], far, 1), _mm512_i32gather_epi32(q.at[0], far, 1)};
        const __m512i* w = q.w;
        // whole 16-bit halves times the weights sum to channel 0 (2) plus 256
        // times channel 1 (3), modulo 2^16; taking 256 times the odd sums
        // off leaves the even ones, each below 2^16
        __m512i both = _mm512_mullo_epi16(v[0], w[0]);
        __m512i odd = _mm512_mullo_epi16(_mm512_srli_epi16(v[0], 8), w[0]);
        for (int k = 1; k < 4; ++k) {
            both = _mm512_add_epi16(both, _mm512_mullo_epi16(v[k], w[k]));
            odd = _mm512_add_epi16(odd, _mm512_mullo_epi16(_mm512_srli_epi16(v[k], 8), w[k]));
        }
        const __m512i even = _mm512_sub_epi16(both, _mm512_slli_epi16(odd, 8));
        __m512i q02 = _mm512_mulhi_epu16(even, q.mul), q13 = _mm512_mulhi_epu16(odd, q.mul);
        if constexpr (Shifted) {
            q02 = _mm512_srlv_epi16(q02, q.shift);
            q13 = _mm512_srlv_epi16(q13, q.shift);
        }
        return _mm512_or_si512(q02, _mm512_slli_epi16(q13, 8));
    }
};

template <bool Wide, bool Same, bool Shifted>
KAVRIN_VBMI_TARGET void run(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::int32_t count,
                            const std::uint8_t* src, std::uint8_t* dst) {
    const Translator<Wide, Same, Shifted> translate(t, lut.data);
    const Unpack unpack(layout);
    const auto step = static_cast<std::size_t>(layout.pixelBytes);
    const auto total = static_cast<std::size_t>(count);
    const __mmask64 whole = first_bytes(16 * step);
    std::size_t p = 0;
    // a few steps located before they are weighed, so that the arithmetic
    // of some fills the others' gathers (three: more spill)
    for (; p + 48 <= total; p += 48) {
        prefetch_source(src, total * step, p * step, 48 * step);
        const Step a = translate.locate(unpack, _mm512_maskz_loadu_epi8(whole, src + p * step));
        const Step b = translate.locate(unpack, _mm512_maskz_loadu_epi8(whole, src + (p + 16) * step));
        const Step c = translate.locate(unpack, _mm512_maskz_loadu_epi8(whole, src + (p + 32) * step));
        _mm512_storeu_si512(dst + 4 * p, translate.weigh(a));
        _mm512_storeu_si512(dst + 4 * p + 64, translate.weigh(b));
        _mm512_storeu_si512(dst + 4 * p + 128, translate.weigh(c));
    }
    for (; p + 16 <= total; p += 16)
        _mm512_storeu_si512(dst + 4 * p,
                            translate.weigh(translate.locate(unpack, _mm512_maskz_loadu_epi8(whole, src + p * step))));
    if (p < total) {
        const std::size_t n = total - p;
        const Step a = translate.locate(unpack, _mm512_maskz_loadu_epi8(first_bytes(n * step), src + p * step));
        _mm512_mask_storeu_epi8(dst + 4 * p, first_bytes(4 * n), translate.weigh(a));
    }
}

void cell_run_wide(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::int32_t count,
                   const std::uint8_t* src, std::uint8_t* dst) {
    const bool fits = layout.pixelBytes >= 1 && layout.pixelBytes <= 4 && layout.redOffset >= 0 &&
                      layout.greenOffset >= 0 && layout.blueOffset >= 0 && layout.redOffset < layout.pixelBytes &&
                      layout.greenOffset < layout.pixelBytes && layout.blueOffset < layout.pixelBytes;
    if (!t.wideUsable || !fits) {
        const CellRun other = t.usable ? cell_run_for(SimdLevel::avx3) : nullptr;
        if (other != nullptr) return other(lut, t, layout, count, src, dst);
        return tetra_run_for(SimdLevel::avx3)(lut, layout, count, src, dst);
    }
    using Run = void (*)(const CmLut&, const CellTables&, const PixelLayout&, std::int32_t, const std::uint8_t*,
                         std::uint8_t*);
    constexpr Run kRuns[8] = {run<false, false, false>, run<false, false, true>, run<false, true, false>,
                              run<false, true, true>,   run<true, false, false>, run<true, false, true>,
                              run<true, true, false>,   run<true, true, true>};
    const int which = (t.cells > 16 ? 4 : 0) + (t.sameAxes ? 2 : 0) + (t.wide.shifted ? 1 : 0);
    kRuns[which](lut, t, layout, count, src, dst);
}

}  // namespace

CellRun cell_run_vbmi() {
    // Highway's AVX-512 level with the later additions (VBMI among them)
    const bool have = (hwy::SupportedTargets() & HWY_AVX3_DL) != 0 && simd_supported(SimdLevel::avx3);
    return have ? &cell_run_wide : nullptr;
}

#else

CellRun cell_run_vbmi() { return nullptr; }

#endif

}  // namespace kavrin
