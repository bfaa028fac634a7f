// The built-in test chart: grey and colour ramps, saturated patches, a
// skin-tone ramp, fine lines, text-like detail and a smooth photographic
// area, so a print needs no input file.
#pragma once

#include "image.h"

namespace kavrin::tool {

inline constexpr int kChartWidth = 512;
inline constexpr int kChartHeight = 384;

RgbImage make_chart();

}  // namespace kavrin::tool
