// The straightforward tetrahedral peer (tetra_peer.h) in scalar C++, AVX2
// (8 pixels a step) and AVX-512 (16), written with intrinsics for this
// processor only.
//
// Arithmetic, the same in every twin: level x of an n-point axis scales to
// s = x (n - 1) 257 >> 8, below 256 (n - 1), so the cell s >> 8 is at most
// n - 2 and the fraction s & 255; the weights of the tetrahedron sum to 256
// and a node byte times a weight summed over four nodes, plus 128 to round,
// stays below 2^16.
#include "tetra_peer.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "colormatch/cm_object_record.h"

// GCC 12's AVX-512 headers start vectors from _mm512_undefined_*, which it
// then reports as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace bench::peer {
namespace {

// The four corners of the tetrahedron around a colour, from the cell's low corner to its opposite
// one, with w[i] weighting the i-th of them.
struct Pixel {
    std::int32_t base, second, third, fourth;  // node byte offsets
    std::int32_t w[4];
};

// Finds cell and fractions per axis, then orders the fractions to choose one of six tetrahedra.
// With 17 points k is 4112, so level 128 scales to 2056, which is cell 8 and fraction 8, and level
// 255 scales to 4095, cell 15 and fraction 255. The upper corner therefore stays inside the table.
inline Pixel locate(const TetraTable& t, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const std::uint32_t k = static_cast<std::uint32_t>(t.points - 1) * 257;
    const std::uint32_t sr = (r * k) >> 8, sg = (g * k) >> 8, sb = (b * k) >> 8;
    const std::int32_t fa = static_cast<std::int32_t>(sr & 255), fb = static_cast<std::int32_t>(sg & 255),
                       fc = static_cast<std::int32_t>(sb & 255);
    const std::int32_t base = static_cast<std::int32_t>(sr >> 8) * t.stride[0] +
                              static_cast<std::int32_t>(sg >> 8) * t.stride[1] +
                              static_cast<std::int32_t>(sb >> 8) * t.stride[2];
    // Strict comparisons settle ties in the order red, green, blue. With equal fractions second is
    // the red step and smallest the blue one, so the two never name the same axis. The vector
    // twins must compare the same way to choose the same corners.
    const bool ba = fb > fa, ca = fc > fa, cb = fc > fb;
    const std::int32_t second = ca && cb ? t.stride[2] : ba ? t.stride[1] : t.stride[0];
    const std::int32_t smallest = ba && ca ? t.stride[0] : cb ? t.stride[1] : t.stride[2];
    const std::int32_t diag = t.stride[0] + t.stride[1] + t.stride[2];
    const std::int32_t hi = std::max(fa, std::max(fb, fc)), lo = std::min(fa, std::min(fb, fc));
    const std::int32_t mid = fa + fb + fc - hi - lo;
    // The path goes from the base along the axis of the largest fraction, then to the corner
    // lacking only the smallest one's axis, then to the far corner. Fractions 10, 200, 50 step
    // green, then green and blue, then all three, with weights 56, 150, 40 and 10, which sum to
    // 256.
    return Pixel{base, base + second, base + diag - smallest, base + diag, {256 - hi, hi - mid, mid - lo, lo}};
}

// The reference for the vector twins and also their tail: from and to index both buffers, so a
// caller can pass its line pointers unchanged and continue where its vector loop stopped.
void tetra_scalar(const TetraTable& t, const std::uint8_t* rgb, std::uint32_t from, std::uint32_t to,
                  std::uint8_t* cmyk) {
    for (std::uint32_t x = from; x < to; ++x) {
        const Pixel p = locate(t, rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
        const std::uint8_t* v[4] = {t.nodes + p.base, t.nodes + p.second, t.nodes + p.third, t.nodes + p.fourth};
        for (int c = 0; c < 4; ++c)
            cmyk[4 * x + c] = static_cast<std::uint8_t>(
                (128 + v[0][c] * p.w[0] + v[1][c] * p.w[1] + v[2][c] * p.w[2] + v[3][c] * p.w[3]) >> 8);
    }
}

// ---- AVX2 -------------------------------------------------------------------

struct Avx2Consts {
    // Values broadcast once per line. pairStride holds the red stride in the low and the green
    // stride in the high 16 bits of a lane, ready for a multiply-add of two cells at once.
    __m256i k, pairStride, blueStride, s0, s1, s2, diag;
};

// The multiply-adds read these as signed 16-bit numbers, so (points - 1) * 257 and the strides
// must stay below 32768. With strides laid out as in table17() that holds up to 90 points per
// axis; 17 points give 4112 and 1156.
__attribute__((target("avx2"))) inline Avx2Consts avx2_consts(const TetraTable& t) {
    return Avx2Consts{_mm256_set1_epi32((t.points - 1) * 257),
                      _mm256_set1_epi32(t.stride[0] | t.stride[1] << 16),
                      _mm256_set1_epi32(t.stride[2]),
                      _mm256_set1_epi32(t.stride[0]),
                      _mm256_set1_epi32(t.stride[1]),
                      _mm256_set1_epi32(t.stride[2]),
                      _mm256_set1_epi32(t.stride[0] + t.stride[1] + t.stride[2])};
}

// Byte j of every 32-bit lane from byte 3 i + j of its 128-bit half (i the
// lane), the others zero.
#define PEER_TAKE(j)                                                                                            \
    j, -1, -1, -1, 3 + (j), -1, -1, -1, 6 + (j), -1, -1, -1, 9 + (j), -1, -1, -1

// Pixels x .. x + 7 (24 bytes; reads 28) to eight C M Y K words.
__attribute__((target("avx2"))) inline __m256i tetra8(const Avx2Consts& k, const std::uint8_t* nodes,
                                                      const std::uint8_t* rgb) {
    // The byte shuffle cannot cross 128-bit halves, so the second load starts at byte 12 to give
    // each half four whole pixels at its start.
    const __m256i px = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12)), 1);
    const __m256i r = _mm256_shuffle_epi8(px, _mm256_setr_epi8(PEER_TAKE(0), PEER_TAKE(0)));
    const __m256i g = _mm256_shuffle_epi8(px, _mm256_setr_epi8(PEER_TAKE(1), PEER_TAKE(1)));
    const __m256i b = _mm256_shuffle_epi8(px, _mm256_setr_epi8(PEER_TAKE(2), PEER_TAKE(2)));
    // The upper 16 bits of both factors are zero, so the multiply-add yields the plain 32-bit
    // product.
    const __m256i sr = _mm256_srli_epi32(_mm256_madd_epi16(r, k.k), 8);
    const __m256i sg = _mm256_srli_epi32(_mm256_madd_epi16(g, k.k), 8);
    const __m256i sb = _mm256_srli_epi32(_mm256_madd_epi16(b, k.k), 8);
    const __m256i low = _mm256_set1_epi32(255);
    const __m256i fa = _mm256_and_si256(sr, low), fb = _mm256_and_si256(sg, low), fc = _mm256_and_si256(sb, low);
    // Red cell low and green cell high match pairStride, so one multiply-add gives both offsets
    // already summed.
    const __m256i cells = _mm256_or_si256(_mm256_srli_epi32(sr, 8), _mm256_slli_epi32(_mm256_srli_epi32(sg, 8), 16));
    const __m256i base = _mm256_add_epi32(_mm256_madd_epi16(cells, k.pairStride),
                                          _mm256_madd_epi16(_mm256_srli_epi32(sb, 8), k.blueStride));
    const __m256i ba = _mm256_cmpgt_epi32(fb, fa), ca = _mm256_cmpgt_epi32(fc, fa), cb = _mm256_cmpgt_epi32(fc, fb);
    // The outer blend wins over the inner one, which reproduces the order of the conditions in
    // locate(), ties included.
    const __m256i second = _mm256_blendv_epi8(_mm256_blendv_epi8(k.s0, k.s1, ba), k.s2, _mm256_and_si256(ca, cb));
    const __m256i smallest = _mm256_blendv_epi8(_mm256_blendv_epi8(k.s2, k.s1, cb), k.s0, _mm256_and_si256(ba, ca));
    const __m256i hi = _mm256_max_epi32(fa, _mm256_max_epi32(fb, fc));
    const __m256i lo = _mm256_min_epi32(fa, _mm256_min_epi32(fb, fc));
    const __m256i mid = _mm256_sub_epi32(_mm256_add_epi32(fa, _mm256_add_epi32(fb, fc)), _mm256_add_epi32(hi, lo));
    // Offsets are in bytes (scale 1), and a 32-bit gather fetches exactly the four ink bytes of
    // one node.
    const auto* data = reinterpret_cast<const int*>(nodes);
    const __m256i v[4] = {_mm256_i32gather_epi32(data, base, 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, second), 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, _mm256_sub_epi32(k.diag, smallest)), 1),
                          _mm256_i32gather_epi32(data, _mm256_add_epi32(base, k.diag), 1)};
    const __m256i w[4] = {_mm256_sub_epi32(_mm256_set1_epi32(256), hi), _mm256_sub_epi32(hi, mid),
                          _mm256_sub_epi32(mid, lo), lo};
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
    __m256i even = _mm256_set1_epi16(128), odd = even;  // channels 0, 2 and 1, 3 in 16-bit halves
    for (int i = 0; i < 4; ++i) {
        // The weight is copied into both halves of the lane so that one 16-bit multiply serves two
        // channels. The largest product, 255 * 256 = 65280, still fits when read as unsigned.
        const __m256i weight = _mm256_or_si256(w[i], _mm256_slli_epi32(w[i], 16));
        even = _mm256_add_epi16(even, _mm256_mullo_epi16(_mm256_and_si256(v[i], pairs), weight));
        odd = _mm256_add_epi16(odd, _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(v[i], 8), pairs), weight));
    }
    // The results are the high bytes of the 16-bit sums: those of channels 0 and 2 move down,
    // those of 1 and 3 are already in place.
    return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, _mm256_set1_epi16(-256)));
}

// The 16-byte load of the second four pixels ends 4 bytes past them.
constexpr std::uint32_t kAvx2Reach = 10;
// Pixels that must remain for a full step: the 52 bytes read reach into the 18th pixel, as the 28
// bytes of the AVX2 step reach into the 10th.
constexpr std::uint32_t kAvx512Reach = 18;

// Eight C M Y K words to the four plane bytes of the dots over their
// thresholds: C in the low byte of the result.  Bytes go to channel-major
// order with the last pixel first, so that the mask's bit 7 is pixel 0.
__attribute__((target("avx2"))) inline std::uint32_t dither8(__m256i cmyk, const std::uint8_t* grouped) {
    // Within each half this gathers the bytes by ink, pixels in falling order; the permutation
    // after it joins the halves, pixels 7..4 before 3..0 for each ink.
    const __m256i transpose = _mm256_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3,
                                               12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3);
    const __m256i t = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(cmyk, transpose),
                                                  _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3));
    // AVX2 compares bytes only as signed. Flipping the top bit keeps the unsigned order, and the
    // grouped8 thresholds from dither_row() already carry the same flip.
    const __m256i v = _mm256_xor_si256(t, _mm256_set1_epi8(static_cast<char>(0x80)));
    // This load needs a 32-byte boundary. The callers' offset 4 * (x & 63) is a multiple of 32 as
    // long as x is a multiple of 8.
    const __m256i th = _mm256_load_si256(reinterpret_cast<const __m256i*>(grouped));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, th)));
}

// Byte c of the mask belongs to ink c, whose plane starts c * stride bytes into the buffer.
inline void put_plane_bytes(std::uint32_t mask, std::uint8_t* planes, std::uint32_t stride, std::uint32_t at) {
    for (std::uint32_t c = 0; c < 4; ++c) planes[c * stride + at] = static_cast<std::uint8_t>(mask >> (8 * c));
}

// ---- AVX-512 ----------------------------------------------------------------

#define PEER_AVX512 "avx512f,avx512bw,avx512vbmi"

struct Avx512Consts {
    __m512i k, pairStride, blueStride, s0, s1, s2, diag;
};

// The same 16-bit limits apply as in avx2_consts().
__attribute__((target(PEER_AVX512))) inline Avx512Consts avx512_consts(const TetraTable& t) {
    return Avx512Consts{_mm512_set1_epi32((t.points - 1) * 257),
                        _mm512_set1_epi32(t.stride[0] | t.stride[1] << 16),
                        _mm512_set1_epi32(t.stride[2]),
                        _mm512_set1_epi32(t.stride[0]),
                        _mm512_set1_epi32(t.stride[1]),
                        _mm512_set1_epi32(t.stride[2]),
                        _mm512_set1_epi32(t.stride[0] + t.stride[1] + t.stride[2])};
}

// Pixels x .. x + 15 (48 bytes; reads 52) to sixteen C M Y K words.
__attribute__((target(PEER_AVX512))) inline __m512i tetra16(const Avx512Consts& k, const std::uint8_t* nodes,
                                                            const std::uint8_t* rgb) {
    // Four overlapping loads, 12 bytes apart, put four whole pixels at the start of each 128-bit
    // lane, since the byte shuffle works within lanes here too.
    __m512i px = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb)));
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12)), 1);
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 24)), 2);
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 36)), 3);
    const __m512i r = _mm512_shuffle_epi8(px, _mm512_broadcast_i32x4(_mm_setr_epi8(PEER_TAKE(0))));
    const __m512i g = _mm512_shuffle_epi8(px, _mm512_broadcast_i32x4(_mm_setr_epi8(PEER_TAKE(1))));
    const __m512i b = _mm512_shuffle_epi8(px, _mm512_broadcast_i32x4(_mm_setr_epi8(PEER_TAKE(2))));
    const __m512i sr = _mm512_srli_epi32(_mm512_madd_epi16(r, k.k), 8);
    const __m512i sg = _mm512_srli_epi32(_mm512_madd_epi16(g, k.k), 8);
    const __m512i sb = _mm512_srli_epi32(_mm512_madd_epi16(b, k.k), 8);
    const __m512i low = _mm512_set1_epi32(255);
    const __m512i fa = _mm512_and_si512(sr, low), fb = _mm512_and_si512(sg, low), fc = _mm512_and_si512(sb, low);
    const __m512i cells = _mm512_or_si512(_mm512_srli_epi32(sr, 8), _mm512_slli_epi32(_mm512_srli_epi32(sg, 8), 16));
    const __m512i base = _mm512_add_epi32(_mm512_madd_epi16(cells, k.pairStride),
                                          _mm512_madd_epi16(_mm512_srli_epi32(sb, 8), k.blueStride));
    // Comparisons give bit masks here, and the blends take their last operand where the bit is
    // set, so the choices and ties match locate().
    const __mmask16 ba = _mm512_cmpgt_epi32_mask(fb, fa), ca = _mm512_cmpgt_epi32_mask(fc, fa),
                    cb = _mm512_cmpgt_epi32_mask(fc, fb);
    const __m512i second = _mm512_mask_blend_epi32(ca & cb, _mm512_mask_blend_epi32(ba, k.s0, k.s1), k.s2);
    const __m512i smallest = _mm512_mask_blend_epi32(ba & ca, _mm512_mask_blend_epi32(cb, k.s2, k.s1), k.s0);
    const __m512i hi = _mm512_max_epi32(fa, _mm512_max_epi32(fb, fc));
    const __m512i lo = _mm512_min_epi32(fa, _mm512_min_epi32(fb, fc));
    const __m512i mid = _mm512_sub_epi32(_mm512_add_epi32(fa, _mm512_add_epi32(fb, fc)), _mm512_add_epi32(hi, lo));
    const __m512i v[4] = {_mm512_i32gather_epi32(base, nodes, 1),
                          _mm512_i32gather_epi32(_mm512_add_epi32(base, second), nodes, 1),
                          _mm512_i32gather_epi32(_mm512_add_epi32(base, _mm512_sub_epi32(k.diag, smallest)), nodes, 1),
                          _mm512_i32gather_epi32(_mm512_add_epi32(base, k.diag), nodes, 1)};
    const __m512i w[4] = {_mm512_sub_epi32(_mm512_set1_epi32(256), hi), _mm512_sub_epi32(hi, mid),
                          _mm512_sub_epi32(mid, lo), lo};
    const __m512i pairs = _mm512_set1_epi32(0x00FF00FF);
    // As in tetra8(), 128 rounds the sum before its high byte is taken.
    __m512i even = _mm512_set1_epi16(128), odd = even;
    for (int i = 0; i < 4; ++i) {
        const __m512i weight = _mm512_or_si512(w[i], _mm512_slli_epi32(w[i], 16));
        even = _mm512_add_epi16(even, _mm512_mullo_epi16(_mm512_and_si512(v[i], pairs), weight));
        odd = _mm512_add_epi16(odd, _mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi32(v[i], 8), pairs), weight));
    }
    return _mm512_or_si512(_mm512_srli_epi16(even, 8), _mm512_and_si512(odd, _mm512_set1_epi16(-256)));
}

// Sixteen C M Y K words to two plane bytes per ink: bits 16 c .. 16 c + 15
// of the mask are ink c's, pixels 7..0 then 15..8 in byte order.
__attribute__((target(PEER_AVX512))) inline std::uint64_t dither16(__m512i cmyk, const std::uint8_t* grouped) {
    alignas(64) static constexpr std::array<std::uint8_t, 64> kOrder = [] {
        std::array<std::uint8_t, 64> o{};
        for (int j = 0; j < 64; ++j) {
            // Byte 0 takes pixel 7 of ink 0 (source byte 28), byte 8 pixel 15 (source byte 60) and
            // byte 16 pixel 7 of ink 1 (source byte 29). dither_row() must lay out grouped16 in
            // the same pixel order.
            const int q = j % 16, pixel = q < 8 ? 7 - q : 23 - q;
            o[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(4 * pixel + j / 16);
        }
        return o;
    }();
    // The VBMI permutation crosses lanes, so a single step does the reordering that takes
    // dither8() two.
    const __m512i t = _mm512_permutexvar_epi8(_mm512_load_si512(kOrder.data()), cmyk);
    // An unsigned compare exists here, so these thresholds are stored without the flipped top bit.
    // The load needs a 64-byte boundary.
    return _mm512_cmpgt_epu8_mask(t, _mm512_load_si512(grouped));
}

inline void put_plane_pairs(std::uint64_t mask, std::uint8_t* planes, std::uint32_t stride, std::uint32_t at) {
    for (std::uint32_t c = 0; c < 4; ++c) {
        // On this little-endian processor the low byte, pixels 0..7, is stored first. The copy
        // goes through memcpy because the address need not be even.
        const auto pair = static_cast<std::uint16_t>(mask >> (16 * c));
        std::memcpy(planes + c * stride + at, &pair, 2);
    }
}

}  // namespace

// Built on the first call and shared afterwards. One grid size serves all three axes, so the table
// must be a cube; 17 points give strides of 1156, 68 and 4 bytes for red, green and blue.
const TetraTable& table17() {
    static const TetraTable t = [] {
        HalftoneParams p = sample::params(1, 1, 720, 720, kWidth);
        p.pixelFormat = 1;
        const CmLut& lut = *make_cm(p, 17)->lut;
        const std::int32_t n = lut.gridSize0;
        return TetraTable{lut.data, n, {n * n * 4, n * 4, 4}};
    }();
    return t;
}

// To be asked before the AVX2 functions are called, since they are compiled for that target
// whatever processor runs them.
bool have_avx2() { return __builtin_cpu_supports("avx2") != 0; }
bool have_avx512() {
    // These three features are the ones named in PEER_AVX512, and the two lists must stay in step.
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
}

void tetra_line_scalar(const TetraTable& t, const std::uint8_t* rgb, std::uint32_t width, std::uint8_t* cmyk) {
    tetra_scalar(t, rgb, 0, width, cmyk);
}

__attribute__((target("avx2"))) void tetra_line_avx2(const TetraTable& t, const std::uint8_t* rgb,
                                                     std::uint32_t width, std::uint8_t* cmyk) {
    const Avx2Consts k = avx2_consts(t);
    std::uint32_t x = 0;
    // Adding to x, not subtracting from width, keeps the unsigned test right for lines under ten
    // pixels, which go wholly to the scalar loop. Otherwise it gets the last 2 to 9 pixels; a
    // width of 17 leaves 9.
    for (; x + kAvx2Reach <= width; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cmyk + 4 * x), tetra8(k, t.nodes, rgb + 3 * x));
    tetra_scalar(t, rgb, x, width, cmyk);
}

__attribute__((target(PEER_AVX512))) void tetra_line_avx512(const TetraTable& t, const std::uint8_t* rgb,
                                                            std::uint32_t width, std::uint8_t* cmyk) {
    const Avx512Consts k = avx512_consts(t);
    std::uint32_t x = 0;
    // Here 2 to 17 pixels are left for the scalar loop once the line has at least 18.
    for (; x + kAvx512Reach <= width; x += 16)
        _mm512_storeu_si512(cmyk + 4 * x, tetra16(k, t.nodes, rgb + 3 * x));
    tetra_scalar(t, rgb, x, width, cmyk);
}

// Prepares the thresholds of line y in three layouts, one per twin, so that the dither loops only
// load them. The matrix repeats every 64 lines and every 64 pixels, and all four inks share the
// same thresholds.
DitherRow dither_row(std::uint32_t y) {
    DitherRow row{};
    const std::int32_t* m = &bayer64()[static_cast<std::size_t>(y & 63) * 64];
    // Scales the matrix to byte levels, rounding down: 2048 becomes 127 and 4095 becomes 254, so a
    // full ink byte of 255 still exceeds it.
    for (int x = 0; x < 64; ++x) row.scalar[x] = static_cast<std::uint8_t>(m[x] * 255 / 4096);
    // AVX2 groups of 8: byte j of ink j / 8 holds pixel 7 - j % 8, offset for signed compares
    for (int g = 0; g < 8; ++g)
        for (int j = 0; j < 32; ++j)
            row.grouped8[32 * g + j] = static_cast<std::uint8_t>(row.scalar[8 * g + 7 - j % 8] ^ 0x80);
    for (int g = 0; g < 4; ++g)
        for (int j = 0; j < 64; ++j) {
            // The ink, j / 16, does not enter; the 16 thresholds of a group are simply repeated
            // for each ink in the order of dither16()'s kOrder.
            const int q = j % 16;
            row.grouped16[64 * g + j] = row.scalar[16 * g + (q < 8 ? 7 - q : 23 - q)];
        }
    return row;
}

// The reference for the dithering twins. A dot needs a value strictly above its threshold, so ink
// 0 prints nothing; the leftmost pixel goes to bit 7, and unused low bits of a last partial byte
// stay zero.
void dither_line_scalar(const DitherRow& row, const std::uint8_t* cmyk, std::uint32_t width, std::uint8_t* planes,
                        std::uint32_t stride) {
    for (std::uint32_t x = 0; x < width; x += 8)
        for (std::uint32_t c = 0; c < 4; ++c) {
            std::uint32_t bits = 0;
            for (std::uint32_t i = 0; i < 8 && x + i < width; ++i)
                bits |= static_cast<std::uint32_t>(cmyk[4 * (x + i) + c] > row.scalar[(x + i) & 63]) << (7 - i);
            planes[c * stride + x / 8] = static_cast<std::uint8_t>(bits);
        }
}

namespace {

// Pixels from .. width - 1, from a multiple of 8.
__attribute__((target("avx2"))) void tetra_dither_avx2(const TetraTable& t, const DitherRow& row,
                                                       const std::uint8_t* rgb, std::uint32_t x, std::uint32_t width,
                                                       std::uint8_t* planes, std::uint32_t stride) {
    const Avx2Consts k = avx2_consts(t);
    // The threshold group is (x & 63) / 8 and a group is 32 bytes, hence the offset 4 * (x & 63):
    // x = 72 gives 32, the second group.
    for (; x + kAvx2Reach <= width; x += 8)
        put_plane_bytes(dither8(tetra8(k, t.nodes, rgb + 3 * x), &row.grouped8[4 * (x & 63)]), planes, stride, x / 8);
    // the last pixels through the scalar twin's tetrahedral
    alignas(32) std::uint8_t tail[32];
    // Up to 9 pixels can remain, so this may run twice, with 8 pixels and then 1.
    for (; x < width; x += 8) {
        const std::uint32_t n = std::min(8u, width - x);
        std::memset(tail, 0, sizeof tail);
        // The source pointer is advanced instead of the index, since tail holds just these n
        // pixels from its start.
        tetra_scalar(t, rgb + 3 * x, 0, n, tail);
        const std::uint32_t mask = dither8(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)),
                                           &row.grouped8[4 * (x & 63)]);
        // Keeps the top n bits of each ink's byte: for n = 3 the pattern is 0xE0, repeated over
        // the four bytes by the multiplication.
        put_plane_bytes(mask & (0x01010101u * (0xFFu << (8 - n) & 0xFFu)), planes, stride, x / 8);
    }
}

}  // namespace

void tetra_dither_line_avx2(const TetraTable& t, const DitherRow& row, const std::uint8_t* rgb, std::uint32_t width,
                            std::uint8_t* planes, std::uint32_t stride) {
    tetra_dither_avx2(t, row, rgb, 0, width, planes, stride);
}

__attribute__((target(PEER_AVX512))) void tetra_dither_line_avx512(const TetraTable& t, const DitherRow& row,
                                                                   const std::uint8_t* rgb, std::uint32_t width,
                                                                   std::uint8_t* planes, std::uint32_t stride) {
    const Avx512Consts k = avx512_consts(t);
    std::uint32_t x = 0;
    // A group of 16 thresholds for four inks takes 64 bytes, so 4 * (x & 63) steps from group to
    // group as x grows by 16.
    for (; x + kAvx512Reach <= width; x += 16)
        put_plane_pairs(dither16(tetra16(k, t.nodes, rgb + 3 * x), &row.grouped16[4 * (x & 63)]), planes, stride,
                        x / 8);
    // x is a multiple of 16 here, which meets the AVX2 loop's need for a multiple of 8; that loop
    // also finishes the partial byte.
    tetra_dither_avx2(t, row, rgb, x, width, planes, stride);
}

namespace {

// Runs check(y, rgb) down the benchmark image and stops at the first line that fails.
template <class Check>
bool every_line(Check check) {
    const Bytes& src = image_rgb();
    for (std::uint32_t y = 0; y < kHeight; ++y)
        if (!check(y, &src[static_cast<std::size_t>(y) * kWidth * 3])) return false;
    return true;
}

}  // namespace

// Checks a twin byte for byte against the scalar version on the whole image. Only the first 4 *
// width bytes are compared.
bool tetra_exact(void (*line)(const TetraTable&, const std::uint8_t*, std::uint32_t, std::uint8_t*)) {
    const TetraTable& t = table17();
    Bytes a(std::size_t{kWidth} * 4), b(a.size());
    return every_line([&](std::uint32_t, const std::uint8_t* rgb) {
        // odd widths too, so that the tails are compared
        for (std::uint32_t width : {kWidth, kWidth - 5}) {
            tetra_line_scalar(t, rgb, width, a.data());
            line(t, rgb, width, b.data());
            if (!std::equal(a.begin(), a.begin() + 4 * width, b.begin())) return false;
        }
        return true;
    });
}

// Checks a combined twin against the scalar conversion followed by the scalar dither, which keep
// the CMYK line between them.
bool tetra_dither_exact(void (*line)(const TetraTable&, const DitherRow&, const std::uint8_t*, std::uint32_t,
                                     std::uint8_t*, std::uint32_t)) {
    const TetraTable& t = table17();
    Bytes cmyk(std::size_t{kWidth} * 4);
    Planes a, b;
    return every_line([&](std::uint32_t y, const std::uint8_t* rgb) {
        const DitherRow row = dither_row(y);
        // kWidth and kWidth - 13 differ modulo 8, so at least one of these widths ends inside a
        // plane byte.
        for (std::uint32_t width : {kWidth, kWidth - 8, kWidth - 13}) {
            // Both buffers start from zero because they are compared whole: a nonzero byte written
            // past the line's end also counts as a difference, and nothing remains from the wider
            // run.
            std::fill(a.bytes.begin(), a.bytes.end(), 0);
            std::fill(b.bytes.begin(), b.bytes.end(), 0);
            tetra_line_scalar(t, rgb, width, cmyk.data());
            dither_line_scalar(row, cmyk.data(), width, a.bytes.data(), a.stride);
            line(t, row, rgb, width, b.bytes.data(), b.stride);
            if (a.bytes != b.bytes) return false;
        }
        return true;
    });
}

}  // namespace bench::peer
