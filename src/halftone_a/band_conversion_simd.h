// Dithered nearest-node conversion with the pixels in SIMD lanes: the same
// lineBuffer bytes as convert_band (band_conversion.h), the reference.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "halftone_a/engine_a_object.h"

namespace kavrin {

// The conversion a level runs for the object's pixel layout and input ratio:
// conversion_fast_for's where the level has no kernel of its own.  Needs
// build_conversion_nodes; the caller checks that the processor runs the level.
// At AVX-512 the byte-lookup kernel runs where the processor has VBMI;
// byteLookups false takes the gather kernel even there (so that a test can
// run both on one machine).
ConversionFunction conversion_simd_for(SimdLevel level, const EngineAObject& object, bool byteLookups = true);

}  // namespace kavrin
