// Colour corrections: dominant-ink reduction, pair reduction and hue shift.
// All divisions truncate toward zero.
#include "colormatch/color_corrections.h"

#include <algorithm>
#include <cstdlib>

namespace kavrin {
namespace {

std::int32_t clamp_byte(std::int32_t v) { return std::clamp(v, 0, 255); }

}  // namespace

// Works on the gap to the second-largest ink: c 200, m 100, y 50 at 30 percent lowers c by 30 to
// 170. A tie for the largest ink changes nothing.
void dominant_reduction(Inks& ink, const std::int32_t percent[3]) {
    std::int32_t& c = ink.c;
    std::int32_t& m = ink.m;
    std::int32_t& y = ink.y;
    if (c > m && c > y) {
        c -= percent[0] * (c - std::max(m, y)) / 100;
        if (c < 0) c = 0;
    } else if (m > c && m > y) {
        m -= percent[1] * (m - std::max(c, y)) / 100;
        if (m < 0) m = 0;
    } else if (y > c && y > m) {
        y -= percent[2] * (y - std::max(c, m)) / 100;
        if (y < 0) y = 0;
    }
}

void pair_reduction(Inks& ink, const std::int32_t percent[3]) {
    std::int32_t& c = ink.c;
    std::int32_t& m = ink.m;
    std::int32_t& y = ink.y;
    if (m > c && y > c) {
        // Both inks move by the same amount, so their difference is kept. With c 20, m 120, y 100
        // and 50 percent, t is -40, giving m 80 and y 60; at -50 percent they rise to 160 and 140.
        const std::int32_t t = -(percent[0] * (std::min(m, y) - c) / 100);
        m += t;
        y += t;
    } else if (c > m && y > m) {
        const std::int32_t t = -(percent[1] * (std::min(c, y) - m) / 100);
        c += t;
        y += t;
    } else if (c > y && m > y) {
        const std::int32_t t = -(percent[2] * (std::min(c, m) - y) / 100);
        c += t;
        m += t;
    }
    // Only the lower bound is enforced here; a negative percentage can leave inks above 255 until
    // hue_shift clamps them.
    c = std::max(c, 0);
    m = std::max(m, 0);
    y = std::max(y, 0);
}

void hue_shift(Inks& ink, const std::int32_t percent[3]) {
    std::int32_t& c = ink.c;
    std::int32_t& m = ink.m;
    // The sign only picks the ink, so the size uses the absolute value: -25 percent of a gap of 30
    // is (750 + 50) / 100 = 8.
    std::int32_t& y = ink.y;
    // |h| * d / 100 rounded half up.
    auto reduction = [](std::int32_t h, std::int32_t d) { return (std::abs(h) * d + 50) / 100; };
    if (y > c && m > c) {
        const std::int32_t h = percent[0];
        const std::int32_t r = reduction(h, std::min(m, y) - c);
        (h >= 0 ? m : y) -= r;
    } else if (y > m && c > m) {
        const std::int32_t h = percent[1];
        const std::int32_t r = reduction(h, std::min(c, y) - m);
        (h >= 0 ? y : c) -= r;
    } else if (m > y && c > y) {
        const std::int32_t h = percent[2];
        const std::int32_t r = reduction(h, std::min(c, m) - y);
        (h >= 0 ? c : m) -= r;
    }
    c = clamp_byte(c);
    m = clamp_byte(m);
    y = clamp_byte(y);
}

// hue_shift must run last, since its clamp makes the narrowing back to bytes lossless. Byte 0 of
// the pixel is left alone.
void apply_corrections(const Corrections& corr, std::uint8_t* pixel) {
    Inks ink{255 - pixel[1], 255 - pixel[2], 255 - pixel[3]};
    dominant_reduction(ink, corr.dominantReduction);
    pair_reduction(ink, corr.pairReduction);
    hue_shift(ink, corr.hueShift);
    pixel[1] = static_cast<std::uint8_t>(255 - ink.c);
    pixel[2] = static_cast<std::uint8_t>(255 - ink.m);
    pixel[3] = static_cast<std::uint8_t>(255 - ink.y);
}

}  // namespace kavrin
