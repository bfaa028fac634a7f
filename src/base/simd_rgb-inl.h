// Red, green and blue levels of N pixels into 32-bit lanes, for the SIMD
// kernels that read RGB input.  Included once per Highway target (the
// guard toggles with HWY_TARGET_TOGGLE), like Highway's own -inl headers.
#if defined(KAVRIN_BASE_SIMD_RGB_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVRIN_BASE_SIMD_RGB_INL_H_
#undef KAVRIN_BASE_SIMD_RGB_INL_H_
#else
#define KAVRIN_BASE_SIMD_RGB_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// N whole pixels of Bytes (3 or 4) bytes with the levels at the given
// offsets: 3 * N or 4 * N bytes read, no more.
template <int Bytes, int Red, int Green, int Blue, class D>
HWY_INLINE void load_rgb(D du, const std::uint8_t* p, hn::Vec<D>& r, hn::Vec<D>& g, hn::Vec<D>& b) {
    static_assert(Bytes == 3 || Bytes == 4, "packed RGB or xRGB");
    if constexpr (Bytes == 3) {
        const hn::Rebind<std::uint8_t, D> d8;
        hn::Vec<decltype(d8)> c[3];
        hn::LoadInterleaved3(d8, p, c[0], c[1], c[2]);
        r = hn::PromoteTo(du, c[Red]);
        g = hn::PromoteTo(du, c[Green]);
        b = hn::PromoteTo(du, c[Blue]);
    } else {
        const hn::Repartition<std::uint8_t, D> d8;
        const auto w = hn::BitCast(du, hn::LoadU(d8, p));
        const auto byte = hn::Set(du, 0xFF);
        r = hn::And(hn::ShiftRight<8 * Red>(w), byte);
        g = hn::And(hn::ShiftRight<8 * Green>(w), byte);
        b = hn::And(hn::ShiftRight<8 * Blue>(w), byte);
    }
}

// n <= N pixels of any layout, lanes past n zero.
template <class D>
HWY_INLINE void gather_rgb(D du, const std::uint8_t* p, std::size_t stride, const std::int32_t offset[3],
                           std::size_t n, hn::Vec<D>& r, hn::Vec<D>& g, hn::Vec<D>& b) {
    HWY_ALIGN std::uint32_t lanes[3][hn::MaxLanes(D())] = {};
    for (std::size_t i = 0; i < n; ++i, p += stride)
        for (int k = 0; k < 3; ++k) lanes[k][i] = p[offset[k]];
    r = hn::Load(du, lanes[0]);
    g = hn::Load(du, lanes[1]);
    b = hn::Load(du, lanes[2]);
}

}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#endif
