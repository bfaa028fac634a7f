// Dithered nearest-node conversion with the pixels in SIMD lanes: the same
// lineBuffer bytes as convert_band (band_conversion.h), the reference.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"
#include "simd/simd_level.h"

namespace kavrin {

using ConvertBandFn = ConvertFunction;

// The conversion routine of a level: convert_band_fast for plain and where
// the level has no kernel of its own.  The caller checks that the processor
// runs the level.
ConvertBandFn convert_band_for(SimdLevel level);

}  // namespace kavrin
