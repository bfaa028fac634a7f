// The built-in test chart: grey and colour ramps, saturated patches, a
// skin-tone ramp, fine lines, text-like detail and a smooth photographic
// area, so a print needs no input file.
#pragma once

#include <string>
#include <vector>

#include "image.h"

namespace kavrin::driver {

inline constexpr int kChartWidth = 512;
inline constexpr int kChartHeight = 384;

RgbImage make_chart();

// A measured area of the chart: its inside, clear of the edges an
// instrument (and error diffusion settling in) would skip.
struct ChartPatch {
    std::string name;
    int x0, y0, x1, y1;
};
// The sixteen grey steps, black to white.
std::vector<ChartPatch> chart_grey_steps();
// The eight saturated patches and their half tints.
std::vector<ChartPatch> chart_colour_patches();

}  // namespace kavrin::driver
