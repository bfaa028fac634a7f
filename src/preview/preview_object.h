// The preview object: the adjustments folded into per-channel lookup tables
// and the pixel layout they apply to.  Immutable after creation.
#pragma once

#include <cstdint>

#include "kavrin32.h"

namespace kavrin {
using PreviewRun = void (*)(const PreviewObject& object, std::uint32_t count, const std::uint8_t* src,
                            std::uint8_t* dst);
}

struct PreviewObject {
    std::int32_t adjustMode;
    std::int32_t saturation;   // -50..50
    std::int32_t sharpenMode;  // 0 none, 1..3
    std::uint8_t redTable[256];
    std::uint8_t greenTable[256];
    std::uint8_t blueTable[256];
    std::int32_t redOffset;
    std::int32_t greenOffset;
    std::int32_t blueOffset;
    std::int32_t pixelBytes;
    std::int32_t pixelType;  // 1 RGB, 2 BGR, 3 xRGB
    MemoryBlock ownBlock;
    // The channel tables again as 32-bit words, gathered by the SIMD routines.
    std::uint32_t tableWords[3][256];
    kavrin::PreviewRun run;  // chosen at creation (preview_run.h)
};
