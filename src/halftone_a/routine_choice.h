// The routines an engine A object runs its bands with, chosen once when its
// last resource has arrived.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// The halftone function for a type: the fast twin where there is one, else
// the reference (null for a type that has none).
HalftoneFunction choose_halftone_function(std::int32_t halftoneType);

// The conversion for the object's pixel layout and input ratio.
ConversionFunction choose_conversion(const EngineAObject& object);

// Stores both choices in the object and builds the tables they read, which
// depend only on the object's own tables.
void choose_routines(EngineAObject& object);

}  // namespace kavrin
