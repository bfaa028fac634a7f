// Dithered nearest-node conversion of RGB input to C, M, Y, K ink bytes.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// Writes scaled_count(count) converted pixels of 4 bytes into lineBuffer.
// Needs the conversion matrix, the grid split table and the colour table.
void convert_band(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                  std::uint32_t start, std::uint32_t line);

}  // namespace kavrin
