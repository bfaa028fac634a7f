// Fast dithered nearest-node conversion: the same lineBuffer bytes as
// convert_band (band_conversion.h), which stays the reference.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// Fills the object's conversionNodes from its grid split table and grid;
// the fast conversion reads them.
void build_conversion_nodes(EngineAObject& object);

// The fast conversion for the object's pixel layout and input ratio (the
// reference where it has no grid).
ConversionFunction conversion_fast_for(const EngineAObject& object);

// conversion_fast_for(object) applied once; needs build_conversion_nodes.
void convert_band_fast(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                       std::uint32_t start, std::uint32_t line);

}  // namespace kavrin
