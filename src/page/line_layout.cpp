#include "line_layout.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

LineLayout line_layout(const JobSettings& s) {
    LineLayout l;
    l.sampleBytes = s.mono ? 1 : 3;
    // engine A makes inputRatio + 1 dots of a pixel; for a negative ratio a
    // count of c makes 2c dots, so bands come in pairs of dots
    if (s.kind == 2 && s.inputRatio > 0) l.dotUnit = static_cast<std::uint32_t>(s.inputRatio) + 1;
    if (s.kind == 2 && s.inputRatio < 0) l.dotUnit = 2;
    // two pixels a dot: engine A's colour conversion takes the smaller of a
    // pair, engine B's grey kernels read two bytes a dot
    if (s.inputRatio < 0 && (s.kind == 2) != s.mono) l.samplesPerDot = 2;
    return l;
}

HalftoneParams job_params(const JobSettings& s, std::uint32_t lineWidth) {
    HalftoneParams p{};
    p.kind = s.kind;
    p.variant = s.variant;
    // engine B reads 4-byte pixels in colour whatever the format says, and
    // needs one grey byte together with colour mode 0
    p.pixelFormat = s.mono ? 0 : 3;
    p.colorMode = s.mono ? 0 : s.colorMode;
    p.xResolution = s.xResolution;
    p.yResolution = s.yResolution;
    p.inputRatio = s.inputRatio;
    p.lineWidth = lineWidth;
    return p;
}

namespace page {

BandFeed band_feed(const JobSettings& s, std::uint32_t start, std::uint32_t d) {
    const std::uint32_t sub = line_layout(s).samplesPerDot;
    if (s.kind != 2) {  // engine B: count is dots
        if (s.inputRatio == 1) return {(d + 1) / 2, start, 2, 0, d};  // a pixel for two dots
        return {sub * d, sub * start, 1, 0, d};
    }
    if (s.inputRatio > 0) {  // a pixel for reps dots, sampled at its middle
        const auto reps = static_cast<std::uint32_t>(s.inputRatio) + 1;
        return {d / reps, start, reps, reps / 2, d};
    }
    if (s.inputRatio < 0) return {sub * d, sub * start, 1, 0, d / 2};
    return {d, start, 1, 0, d};
}

std::uint32_t band_dots(const JobSettings& s, std::uint32_t width) {
    const std::uint32_t unit = line_layout(s).dotUnit;
    const std::uint32_t band = s.bandWidth > 0 ? std::min(s.bandWidth, width) : width;
    return std::max(unit, band / unit * unit);
}

namespace {

// x, R, G, B from R, G, B, a pixel at a time: the compiler vectorises it,
// for AVX2 too where the processor has it (this runs for every dot).  Not
// under the sanitizers: the clones' resolver runs before their runtime.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVRIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KAVRIN_SANITIZED 1
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KAVRIN_SANITIZED)
__attribute__((target_clones("avx2", "default")))
#endif
void pack_xrgb(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[4 * i] = 0;
        out[4 * i + 1] = in[3 * i];
        out[4 * i + 2] = in[3 * i + 1];
        out[4 * i + 3] = in[3 * i + 2];
    }
}

}  // namespace

void pack_line(const JobSettings& s, std::span<const std::uint8_t> samples,
               std::span<std::uint8_t> dst) {
    if (packed_as_given(s)) {
        std::copy(samples.begin(), samples.end(), dst.begin());
        return;
    }
    pack_xrgb(samples.data(), dst.data(), std::min(samples.size() / 3, dst.size() / 4));
}

}  // namespace page
}  // namespace kavrin
