// The colour-matching object as it lives in its memory block.  Declared in
// the global namespace because the public header names it there.
#pragma once

#include <cstdint>

#include "colormatch/cell_tables.h"
#include "colormatch/tetrahedral.h"
#include "kavrin32.h"

struct CmObject {
    MemoryBlock ownBlock;
    ColorSettings settings;
    HalftoneParams params;
    std::int32_t stage;     // 1 awaiting the index, 2 awaiting / holding the table
    std::int32_t complete;  // 1 once a stage-2 call has built the table
    CmLut* lut;
    MemoryBlock lutBlock;
    std::int16_t colorClassKey;
    std::int16_t diagonalKey;
    // Pixel layout of translation.
    std::int16_t pixelBytes;
    std::int16_t redOffset;
    std::int16_t greenOffset;
    std::int16_t blueOffset;
    // Colour corrections from the lookup-table resource, for cyan, magenta,
    // yellow (or the cyan-, magenta-, yellow-smallest colours).
    std::int16_t dominantReduction[3];
    std::int16_t pairReduction[3];
    std::int16_t hueShift[3];
    std::int16_t saturationBoost;
    std::int32_t selectedLut;
    std::int32_t selectedHalftone;
    kavrin::TetraRun translate;  // set when complete
    // the translation over cell tables, where the level has one and the
    // table suits it (cell_tables.h); null otherwise
    kavrin::CellRun translateCells;
    kavrin::CellTables cells;
};

namespace kavrin {

// Colour corrections are baked into the table only for colour class 2
// without a class override.
inline bool corrections_on(const CmObject& obj) {
    return obj.settings.colorClass == 2 && obj.settings.classOverride == 0;
}

// The density correction applies only to engine B's kind-3 screens that
// come from resources 300..399 with a variant below 2.
inline bool density_applies(const CmObject& obj, std::int32_t halftoneResource) {
    return halftoneResource >= 300 && halftoneResource <= 399 && obj.params.variant < 2 &&
           obj.params.kind == 3;
}

}  // namespace kavrin
