// The ten threshold rules of engine A and their common frame.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// The function for a halftone type, or null for a type that has none (4,
// negative, above 10).
HalftoneFunction halftone_function_for(std::int32_t halftoneType);

// True for the types that also read the thinning matrix (3 and 5).
bool halftone_type_uses_thinning(std::int32_t halftoneType);

// Planes a type writes: 1 for the monochrome types 9 and 10, else 4.
int halftone_type_planes(std::int32_t halftoneType);

}  // namespace kavrin
