// Tone curve of brightness and contrast.
//
// Each curve is piecewise: straight lines of slope k/100 joined to cubic
// segments that meet 0 or 256 with zero slope.  The segment of entry i is
// chosen by i; its formula is applied to the entry's current value, so
// contrast bends the brightness-adjusted curve.  The cubic terms (up to
// 256^3 times the scale factor) do not fit in 32 bits for strong settings,
// so they are computed in 64 bits; where they fit the result is identical.
// Cubic results are clamped at once: the whole curve is clamped next anyway.
#include "preview/tone_curve.h"

namespace kavrin {

namespace {

constexpr std::int64_t kCubicScale = 6553600;  // 100 * 65536

std::int32_t clamp_level(std::int64_t v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<std::int32_t>(v);
}

std::int64_t cube(std::int64_t x) { return x * x * x; }

void apply_brightness(std::int32_t b, std::int32_t t[256]) {
    if (b > 0) {
        const std::int32_t k = 10000 / (100 - b);
        const std::int32_t c = (256 * (300 - k)) / (2 * k);
        const std::int32_t d = (65536 * k) / (3 * (c - 256) * (c - 256));
        for (std::int32_t i = 0; i < 256; ++i) {
            if (i < c) {
                t[i] = t[i] * k / 100;
            } else {
                const std::int64_t dv = t[i] - 256;
                t[i] = clamp_level(cube(dv) * d / kCubicScale + 256);
            }
        }
    } else {
        const std::int32_t k = 10000 / (100 + b);
        const std::int32_t c = (768 * (k - 100)) / (2 * k);
        const std::int32_t d = (65536 * k) / (3 * c * c);
        for (std::int32_t i = 0; i < 256; ++i) {
            if (i < c) {
                t[i] = clamp_level(cube(t[i]) * d / kCubicScale);
            } else {
                t[i] = ((t[i] - 256) * k + 25600) / 100;
            }
        }
    }
    for (std::int32_t i = 0; i < 256; ++i) t[i] = clamp_level(t[i]);
}

void apply_contrast(std::int32_t c, std::int32_t t[256]) {
    if (c < 0) {
        for (std::int32_t i = 0; i < 256; ++i) t[i] = ((c + 100) * (t[i] - 128) + 12800) / 100;
    } else {
        const std::int32_t k = 10000 / (100 - c);
        const std::int32_t c1 = (384 * (k - 100)) / (2 * k);
        const std::int32_t d1 = (65536 * k) / (3 * c1 * c1);
        const std::int32_t c2 = (128 * (k + 300)) / (2 * k);
        const std::int32_t d2 = (65536 * k) / (3 * (c2 - 256) * (c2 - 256));
        for (std::int32_t i = 0; i < 256; ++i) {
            if (i < c1) {
                t[i] = clamp_level(cube(t[i]) * d1 / kCubicScale);
            } else if (i < c2) {
                t[i] = ((t[i] - 128) * k + 12800) / 100;
            } else {
                const std::int64_t dv = t[i] - 256;
                t[i] = clamp_level(cube(dv) * d2 / kCubicScale + 256);
            }
        }
    }
    for (std::int32_t i = 0; i < 256; ++i) t[i] = clamp_level(t[i]);
}

}  // namespace

void build_tone_curve(std::int32_t brightness, std::int32_t contrast, std::int32_t curve[256]) {
    for (std::int32_t i = 0; i < 256; ++i) curve[i] = i;
    if (brightness != 0) apply_brightness(brightness, curve);
    if (contrast != 0) apply_contrast(contrast, curve);
}

void build_channel_table(const std::int32_t curve[256], std::int32_t shift,
                         std::uint8_t table[256]) {
    for (std::int32_t i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(clamp_level(curve[i] + shift));
}

}  // namespace kavrin
