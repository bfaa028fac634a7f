// Types 3 (ink-limited) and 6 to 8 (stacked cyan and magenta) with a pixel
// in each byte lane: the same dots as the functions of halftone_functions.h,
// the reference.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "halftone_a/engine_a_object.h"

namespace kavrin {

// The byte-lane function a level runs for a halftone type, or null where
// the level or the type has none.  byteLookups lets type 3 look its keep
// levels up by AVX-512 VBMI byte permutes where the processor has them.
// The caller checks that the processor runs the level.
HalftoneFunction ink_limited_stacked_simd_for(SimdLevel level, std::int32_t halftoneType, bool byteLookups = true);

}  // namespace kavrin
