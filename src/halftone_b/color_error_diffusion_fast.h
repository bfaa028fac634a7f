// The colour error-diffusion kernels with the spreads inlined as weight
// rows; the same dots and error cells as color_error_diffusion and
// color_error_diffusion_1440 (kernels.h), which stay the reference.
#pragma once

#include "kernels.h"

namespace kavrin {

ResultCode color_error_diffusion_fast(EngineBObject& o, const BandArgs& band);
ResultCode color_error_diffusion_1440_fast(EngineBObject& o, const BandArgs& band);
ResultCode color_error_diffusion_fast_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);
ResultCode color_error_diffusion_1440_fast_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);

}  // namespace kavrin
