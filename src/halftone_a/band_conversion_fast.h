// Fast dithered nearest-node conversion: the same lineBuffer bytes as
// convert_band (band_conversion.h), which stays the reference.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

void convert_band_fast(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                       std::uint32_t start, std::uint32_t line);

}  // namespace kavrin
