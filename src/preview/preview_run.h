// The per-pixel part of preview translation (saturation, then the channel
// tables) as a routine an object chooses once, when it is created.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "preview/preview_object.h"

namespace kavrin {

// Translates count pixels of the object's layout; src and dst are the same
// run or do not overlap.
void preview_run_plain(const PreviewObject& o, std::uint32_t count, const std::uint8_t* src, std::uint8_t* dst);

// The routine of a level, the same bytes as preview_run_plain (itself where
// the level has none).  The caller checks that the processor runs the level.
PreviewRun preview_run_for(SimdLevel level);

}  // namespace kavrin
