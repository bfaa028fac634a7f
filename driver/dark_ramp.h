// A ramp of dark greys, for whether a print keeps its shadows apart: input
// L* 0, 2, ..., 30 as patches in a row, and what their prints show.
#pragma once

#include <vector>

#include "chart.h"
#include "image.h"

namespace kavrin::driver {

inline constexpr int kDarkRampSteps = 16;
inline constexpr double kDarkRampSpacing = 2.0;   // input L* between steps
// A step whose print is at least this much lighter (L*) than the one below
// stands apart from it.
inline constexpr double kDistinctRise = 0.5;

// The sRGB grey level of each step (nearest to its L*), dark first.
std::vector<int> dark_ramp_levels();
RgbImage make_dark_ramp();
// The steps' measured areas in make_dark_ramp().
std::vector<ChartPatch> dark_ramp_patches();

struct ShadowDetail {
    int distinct = 0;       // steps that rise at least kDistinctRise above the one below, the first counted
    double darkestL = 0;    // the first step's print
    double lightestL = 0;   // the last step's
};
// printL: the steps' printed L*, dark first.
ShadowDetail shadow_detail(const std::vector<double>& printL);

}  // namespace kavrin::driver
