/*
 * Builds a row of grey squares whose L* rises in even steps, and judges from the measured prints
 * how many of them stay apart. The picture and the list of measured areas use the same step size
 * and order, and shadow_detail() expects its readings in that order too.
 */
#include "dark_ramp.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lab_measure.h"

namespace kavrin::driver {

namespace {
constexpr int kStepPixels = 32, kStepMargin = 6;
}

std::vector<int> dark_ramp_levels() {
    const LabConverter lab;
    std::vector<int> out;
    for (int i = 0; i < kDarkRampSteps; ++i) {
        const double want = i * kDarkRampSpacing;
        int best = 0;
        double miss = 1e9;
        for (int v = 0; v < 256; ++v) {
            const std::uint8_t g[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                       static_cast<std::uint8_t>(v)};
            const double d = std::abs(lab.lab(g)[0] - want);
            // The strict comparison keeps the darker level when two are equally near.
            if (d < miss) {
                miss = d;
                best = v;
            }
        }
        out.push_back(best);
    }
    return out;
}

RgbImage make_dark_ramp() {
    const std::vector<int> levels = dark_ramp_levels();
    RgbImage img(kDarkRampSteps * kStepPixels, kStepPixels);
    for (int i = 0; i < kDarkRampSteps; ++i)
        for (int y = 0; y < kStepPixels; ++y)
            for (int x = 0; x < kStepPixels; ++x) {
                std::uint8_t* p = img.at(i * kStepPixels + x, y);
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(levels[static_cast<std::size_t>(i)]);
            }
    return img;
}

// The margin leaves 20 x 20 pixels of each square: step 5, "L*10", is measured over x 166..185.
std::vector<ChartPatch> dark_ramp_patches() {
    std::vector<ChartPatch> out;
    for (int i = 0; i < kDarkRampSteps; ++i)
        out.push_back({"L*" + std::to_string(static_cast<int>(i * kDarkRampSpacing)), i * kStepPixels + kStepMargin,
                       kStepMargin, (i + 1) * kStepPixels - kStepMargin, kStepPixels - kStepMargin});
    return out;
}

ShadowDetail shadow_detail(const std::vector<double>& printL) {
    ShadowDetail d;
    if (printL.empty()) return d;
    d.darkestL = printL.front();
    d.lightestL = printL.back();
    d.distinct = 1;
    for (std::size_t i = 1; i < printL.size(); ++i)
        if (printL[i] >= printL[i - 1] + kDistinctRise) ++d.distinct;
    return d;
}

}  // namespace kavrin::driver
