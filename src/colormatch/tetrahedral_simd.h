// Tetrahedral translation of long runs with the pixels in SIMD lanes,
// identical in every byte to tetra_run_fast and tetra_run.
#pragma once

#include <cstdint>

#include "colormatch/tetrahedral.h"
#include "kavrin32.h"
#include "simd/simd_level.h"

namespace kavrin {

using TetraRunFn = void (*)(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
                            const std::uint8_t* src, std::uint8_t* dst);

// The translation routine of a level: tetra_run_fast for plain, and where
// the level has no kernel of its own or the level's kernel does not pay.
// The caller checks that the processor runs the level.
TetraRunFn tetra_run_for(SimdLevel level);

}  // namespace kavrin
