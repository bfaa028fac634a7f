// The colour error-diffusion kernels in SIMD lanes: the table lookups and
// matrix terms across dots, the smoothing and the diffusion with a dot's
// channels side by side.  The same dots and error cells as
// color_error_diffusion and color_error_diffusion_1440 (kernels.h), the
// reference.
#pragma once

#include "base/simd_level.h"
#include "kernels.h"

namespace kavrin {

// The kernel of a level for the standard or the wide (1440 x 720) spread:
// the fast one where the level has no first pass of its own.  The caller
// checks that the processor runs the level.
BandKernel color_error_diffusion_simd_for(SimdLevel level, bool wide);
// The same kernel as a band of a wave.
WaveKernel color_error_diffusion_simd_wave_for(SimdLevel level, bool wide);

}  // namespace kavrin
