#include "simulate.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "builtin_resources.h"

namespace kavrin::tool {
namespace {

double to_linear(double v) {
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t to_srgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// Reflectance (linear light) of paper under each combination of the four
// inks, bit k set for ink k: the solid overprints of the profile the
// built-in tables come from.
std::array<std::array<double, 3>, 16> ink_mixtures() {
    std::array<std::array<double, 3>, 16> table{};
    for (int mask = 0; mask < 16; ++mask)
        for (int c = 0; c < 3; ++c) table[mask][c] = to_linear(kSolidInkColours[mask][c]);
    return table;
}

// An ink-jet dot is wider than its cell: each dot also covers this share of
// each of its four neighbouring cells (a lone dot covers 1.5 cells).
constexpr double kInkSpread = 0.125;

}  // namespace

RgbImage simulate_print(const PrintResult& print, int width, int height) {
    RgbImage out(width, height);
    const auto mix = ink_mixtures();
    const int planes = static_cast<int>(print.planes.size());
    const bool mono = planes == 1;
    std::vector<int> column(static_cast<std::size_t>(print.width));
    for (int x = 0; x < print.width; ++x)
        column[x] = static_cast<int>(static_cast<long long>(x) * width / print.width);
    std::vector<double> sum(static_cast<std::size_t>(width) * 3);
    std::vector<long long> count(static_cast<std::size_t>(width));

    auto dot = [&](int k, int x, int y) {
        return x >= 0 && y >= 0 && x < print.width && y < print.height && print.planes[k].dot(x, y);
    };
    int y = 0;
    for (int oy = 0; oy < height; ++oy) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0);
        const int yEnd = static_cast<int>(static_cast<long long>(oy + 1) * print.height / height);
        const int rowEnd = std::min(print.height, std::max(yEnd, y + 1));
        for (; y < rowEnd; ++y) {
            for (int x = 0; x < print.width; ++x) {
                // Coverage of each ink at this position: 1 under its own
                // dot, else the share its neighbours' dots spread into it.
                double cover[4] = {0, 0, 0, 0};
                bool partial = false;
                int mask = 0;
                for (int k = 0; k < planes; ++k) {
                    const int ink = mono ? 3 : k;
                    if (dot(k, x, y)) {
                        cover[ink] = 1;
                        mask |= 1 << ink;
                        continue;
                    }
                    const int around = dot(k, x - 1, y) + dot(k, x + 1, y) + dot(k, x, y - 1) + dot(k, x, y + 1);
                    if (around) {
                        cover[ink] = std::min(1.0, around * kInkSpread);
                        partial = true;
                    }
                }
                const int ox = column[x];
                if (!partial) {
                    for (int c = 0; c < 3; ++c) sum[ox * 3 + c] += mix[mask][c];
                } else {
                    for (int m = 0; m < 16; ++m) {
                        double w = 1;
                        for (int k = 0; k < 4 && w > 0; ++k) w *= (m & (1 << k)) ? cover[k] : 1 - cover[k];
                        if (w > 0)
                            for (int c = 0; c < 3; ++c) sum[ox * 3 + c] += w * mix[m][c];
                    }
                }
                ++count[ox];
            }
        }
        for (int ox = 0; ox < width; ++ox) {
            std::uint8_t* p = out.at(ox, oy);
            for (int c = 0; c < 3; ++c)
                p[c] = count[ox] ? to_srgb(sum[ox * 3 + c] / count[ox]) : 255;
        }
    }
    return out;
}

}  // namespace kavrin::tool
