// Fast halftone functions for the four-ink types 1, 2, 3 and 6 to 8: the
// same dots as the functions of halftone_functions.h, which stay the
// reference and serve every other type.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// The fast function for a halftone type, or the reference function where
// there is no fast one (null where the type has none at all).
HalftoneFunction halftone_function_fast_for(std::int32_t halftoneType);

}  // namespace kavrin
