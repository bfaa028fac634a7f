// Fuzzes band calls on valid objects of every kind, colour mode, resolution
// and input ratio: fuzzed band arguments and pixels, buffers sized exactly
// for the band the arguments describe.
#include <map>
#include <tuple>
#include <vector>

#include "kavrin.hpp"
#include "support/sample_chain.h"

namespace {

std::uint32_t read_u16(sample::Tail& t) {
    const std::uint32_t lo = t.take();
    return lo | (static_cast<std::uint32_t>(t.take()) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sample::Tail tail{data, size};
    const std::uint8_t opt = tail.take();
    static const std::int32_t xs[] = {720, 720, 1440, 360};
    static const std::int32_t ys[] = {720, 360, 720, 360};
    static const std::uint32_t widths[] = {1, 2, 7, 31, 64, 133};
    const std::uint32_t lineWidth = widths[tail.take() % 6];
    HalftoneParams p = sample::params(opt & 3, (opt >> 2) & 1, xs[(opt >> 3) & 3], ys[(opt >> 3) & 3],
                                     lineWidth);
    p.variant = (opt >> 5) & 3;
    p.inputRatio = static_cast<std::int32_t>((opt >> 7) & 1) - (tail.take() & 1);
    if (p.kind == 2 && p.colorMode != 0) p.pixelFormat = 1 + tail.take() % 4;

    const std::uint32_t count = read_u16(tail) % (lineWidth + 2);
    const std::uint32_t start = read_u16(tail) % (lineWidth + 2);
    const std::int32_t bitOffset = static_cast<std::int32_t>(tail.take() % 9);
    const std::uint32_t line = read_u16(tail);
    const std::int32_t argument10 = (tail.take() & 0x0F) == 0 ? 1 : 0;
    const std::uint32_t bands = 1 + tail.take() % 4;

    const kavrin::BandExtent extent = kavrin::band_extent(p, count, bitOffset);
    std::vector<std::uint8_t> src(extent.inputBytes);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = i < tail.size ? tail.data[i] : 0;
    const auto stride = static_cast<std::uint32_t>(extent.planeBytes);
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(stride) * 4 + 1);

    // Complete halftone objects are made once per job and kept: band calls
    // change only their error lines and line history, which any later band
    // must accept anyway.
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, std::uint32_t>;
    static auto* objects = new std::map<Key, HalftoneObject*>;  // never destroyed
    const Key key{p.kind, p.variant, p.pixelFormat, p.colorMode, p.xResolution, p.yResolution,
                  p.inputRatio, p.lineWidth};
    auto it = objects->find(key);
    if (it == objects->end()) {
        HalftoneObject* ht = nullptr;
        CmObject* cm = sample::cached_cm(p);
        if (cm != nullptr && !sample::make_halftone(p, CmGetLutThk(cm), sample::resource, &ht) &&
            ht != nullptr) {
            HalftoneDeleteThk(ht);
            ht = nullptr;
        }
        it = objects->emplace(key, ht).first;
    }
    if (it->second == nullptr) return 0;
    for (std::uint32_t b = 0; b < bands; ++b)
        HalftoneThk(it->second, src.data(), planes.data(), stride, bitOffset, count, start, 0,
                    line + b / 2, argument10, nullptr);
    return 0;
}
