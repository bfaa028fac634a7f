// Tetrahedral translation of long runs with the pixels in SIMD lanes,
// identical in every byte to tetra_run_fast and tetra_run.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "colormatch/tetrahedral.h"
#include "kavrin32.h"

namespace kavrin {

// The translation routine of a level: tetra_run_fast for plain, and where
// the level has no kernel of its own or the level's kernel does not pay.
// The caller checks that the processor runs the level.
TetraRun tetra_run_for(SimdLevel level);

}  // namespace kavrin
