// The four-ink halftone rules with the pixels in SIMD lanes: the same dots
// as the functions of halftone_functions.h, the reference.
#pragma once

#include "halftone_a/engine_a_object.h"
#include "simd/simd_level.h"

namespace kavrin {

// The function a level runs for a reference function the object chose (one
// of halftone_function_for's): its SIMD twin where the level has one, else
// the fast twin (fast_equivalent).  The caller checks that the processor
// runs the level.
HalftoneFunction halftone_function_simd_for(SimdLevel level, HalftoneFunction reference);

}  // namespace kavrin
