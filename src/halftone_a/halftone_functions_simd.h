// The four-ink halftone rules with the pixels in SIMD lanes: the same dots
// as the functions of halftone_functions.h, the reference.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "halftone_a/engine_a_object.h"

namespace kavrin {

// The function a level runs for a halftone type: the SIMD twin where the
// level has one, else halftone_function_fast_for's.  The caller checks that
// the processor runs the level.
HalftoneFunction halftone_function_simd_for(SimdLevel level, std::int32_t halftoneType);

}  // namespace kavrin
