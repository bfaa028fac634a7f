// Luminance sharpening.  A pixel is sharpened only where the luminance steps
// by more than the threshold to one of its direct neighbours, so flat areas
// and gentle gradients keep their noise-free look; the first and last two
// pixels of a run have no full neighbourhood and stay as they are.
#include "preview/sharpen.h"

#include <cstddef>

namespace kavrin {

namespace {

constexpr std::int32_t kEdgeThreshold = 20;

std::uint8_t clamp_byte(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

std::int32_t abs32(std::int32_t v) { return v < 0 ? -v : v; }

}  // namespace

void sharpen_run(const PreviewObject& o, std::uint32_t count, std::uint8_t* pixels,
                 std::uint8_t* luma) {
    const std::size_t step = static_cast<std::size_t>(o.pixelBytes);
    for (std::uint32_t p = 0; p < count; ++p) {
        const std::uint8_t* px = pixels + p * step;
        const std::int32_t r = px[o.redOffset], g = px[o.greenOffset], b = px[o.blueOffset];
        luma[p] = static_cast<std::uint8_t>((30 * r + 59 * g + 11 * b) / 100);
    }
    // Pixels 2 .. count-3; p + 3 <= count keeps the bound free of unsigned wrap.
    for (std::uint32_t p = 2; p + 3 <= count; ++p) {
        const std::int32_t l = luma[p];
        if (abs32(l - luma[p - 1]) <= kEdgeThreshold && abs32(l - luma[p + 1]) <= kEdgeThreshold)
            continue;
        std::int32_t gain = 0;
        switch (o.sharpenMode) {
            case 1:
                gain = 2 * l - luma[p - 1] - luma[p + 1];
                break;
            case 2:
                gain = 2 * l - luma[p - 2] - luma[p + 2];
                break;
            default:
                gain = 4 * l - luma[p - 2] - luma[p - 1] - luma[p + 1] - luma[p + 2];
                break;
        }
        std::uint8_t* px = pixels + p * step;
        px[o.redOffset] = clamp_byte(px[o.redOffset] + gain);
        px[o.greenOffset] = clamp_byte(px[o.greenOffset] + gain);
        px[o.blueOffset] = clamp_byte(px[o.blueOffset] + gain);
    }
}

}  // namespace kavrin
