// Preview translation with one pixel per 32-bit lane.  The saturation step
// needs no case split per pixel: every channel moves away from the base (the
// smallest channel, blue's factor where blue alone is smallest), and the
// base channel itself, a grey pixel and a saturation of 0 come out unchanged
// by the same formula.  The quotient by 100 of a product below 2^16 is
// (n * 5243) >> 19.  Whole steps of the three layouts only; the last pixels
// take the plain routine.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "preview/preview_translate_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>

#include "base/simd_rgb-inl.h"
#include "preview/preview_run.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using DI = hn::ScalableTag<std::int32_t>;
using VI = hn::Vec<DI>;

template <int Bytes, int Red, int Green, int Blue>
void run(const PreviewObject& o, std::uint32_t count, const std::uint8_t* src, std::uint8_t* dst) {
    const DI di;
    const hn::RebindToUnsigned<DI> du;
    const hn::Rebind<std::uint8_t, DI> d8;
    const std::size_t N = hn::Lanes(di);
    const VI s1 = hn::Set(di, 100 + o.saturation), s2 = hn::Set(di, 100 + (o.saturation * 80) / 100);
    const VI top = hn::Set(di, 255);
    const auto* words = reinterpret_cast<const std::int32_t*>(o.tableWords);
    std::size_t p = 0;
    for (; p + N <= count; p += N) {
        hn::Vec<decltype(du)> ur, ug, ub;
        load_rgb<Bytes, Red, Green, Blue>(du, src + p * Bytes, ur, ug, ub);
        const VI r = hn::BitCast(di, ur), g = hn::BitCast(di, ug), b = hn::BitCast(di, ub);
        const auto redSmallest = hn::Not(hn::Or(hn::Gt(r, g), hn::Gt(r, b)));  // r <= g and r <= b
        const auto blueSmallest = hn::AndNot(redSmallest, hn::And(hn::Lt(b, r), hn::Lt(b, g)));
        const VI base = hn::IfThenElse(redSmallest, r, hn::IfThenElse(blueSmallest, b, g));
        const VI s = hn::IfThenElse(blueSmallest, s2, s1);
        const auto spread = [&](VI v) {
            const VI n = hn::Mul(hn::Sub(v, base), s);  // 0 .. 255 * 150
            return hn::Min(hn::Add(base, hn::ShiftRight<19>(hn::Mul(n, hn::Set(di, 5243)))), top);
        };
        const VI outR = hn::GatherIndex(di, words, spread(r));
        const VI outG = hn::GatherIndex(di, words + 256, spread(g));
        const VI outB = hn::GatherIndex(di, words + 512, spread(b));
        std::uint8_t* out = dst + p * Bytes;
        if constexpr (Bytes == 3) {
            const hn::Vec<decltype(d8)> c[3] = {hn::DemoteTo(d8, outR), hn::DemoteTo(d8, outG), hn::DemoteTo(d8, outB)};
            // Channel k of the layout is the one whose offset is k.
            hn::StoreInterleaved3(c[Red == 0 ? 0 : Green == 0 ? 1 : 2], c[Red == 1 ? 0 : Green == 1 ? 1 : 2],
                                  c[Red == 2 ? 0 : Green == 2 ? 1 : 2], d8, out);
        } else {
            // Byte 0 of x R G B is left as it is in dst.
            const hn::Repartition<std::uint8_t, DI> dBytes;
            const VI kept = hn::And(hn::BitCast(di, hn::LoadU(dBytes, out)), hn::Set(di, 0xFF));
            const VI word = hn::Or(kept, hn::Or(hn::ShiftLeft<8 * Red>(outR),
                                                hn::Or(hn::ShiftLeft<8 * Green>(outG), hn::ShiftLeft<8 * Blue>(outB))));
            hn::StoreU(hn::BitCast(dBytes, word), dBytes, out);
        }
    }
    if (p < count)
        preview_run_plain(o, count - static_cast<std::uint32_t>(p), src + p * Bytes, dst + p * Bytes);
}

void preview_run_simd(const PreviewObject& o, std::uint32_t count, const std::uint8_t* src, std::uint8_t* dst) {
    switch (o.pixelType) {
        case 1: return run<3, 0, 1, 2>(o, count, src, dst);
        case 2: return run<3, 2, 1, 0>(o, count, src, dst);
        case 3: return run<4, 1, 2, 3>(o, count, src, dst);
        default: return preview_run_plain(o, count, src, dst);
    }
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

PreviewRun preview_run_for(SimdLevel level) {
    constexpr PreviewRun kByLevel[] = KAVRIN_SIMD_BY_LEVEL(preview_run_simd);
    const PreviewRun run = kByLevel[static_cast<std::size_t>(level)];
    return run != nullptr ? run : &preview_run_plain;
}

}  // namespace kavrin
#endif
