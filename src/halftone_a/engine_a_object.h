// The engine A halftone object and its parts.
//
// The object is one zero-filled memory block.  It begins with its copy of
// HalftoneParams, because the halftone dispatch reads the kind from the first
// bytes of every halftone object.
#pragma once

#include <cstdint>

#include "base/byte_span.h"
#include "halftone/band_args.h"
#include "halftone/matrix_cursor.h"
#include "halftone_a/conversion_nodes.h"
#include "kavrin32.h"

namespace kavrin {

struct EngineAObject;

// Threshold cells stored row by row: cell (row, column) at row * width + column.
// A matrix that never arrived has width 0, height 0 and no cells.
struct ThresholdMatrix {
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t* cells;
};

// The entry chosen from the header resource.  Matrix numbers of 0 mean none.
struct HalftoneEntry {
    std::int32_t halftoneType;
    std::int16_t thinningMatrixResource;
    std::int16_t conversionMatrixResource;
    std::int16_t screenMatrixResource;
    std::int16_t conversionColumnOffset;
};

inline constexpr int kRegistrySlots = 20;

struct RegistrySlot {
    void* block;
    std::uint32_t size;
};

// Owns every table of the object except the object itself and the request list.
struct BlockRegistry {
    RegistrySlot slots[kRegistrySlots];
};

using ResourceHandler = ResultCode (*)(EngineAObject& object, std::int32_t number,
                                       ByteSpan bytes);

inline constexpr int kRequestSlots = 10;

struct RequestEntry {
    std::int32_t number;
    ResourceHandler handler;
};

// Orders the resource protocol: the header first, then the matrices it names.
struct RequestList {
    std::int32_t count;
    std::int32_t cursor;
    RequestEntry entries[kRequestSlots];
};

// Writes the dots of one line piece; pixels are the caller's or the converted ones.
using HalftoneFunction = void (*)(const EngineAObject& object, const std::uint8_t* pixels,
                                  const BandArgs& band);

// Converts the input of one line piece into lineBuffer.
using ConversionFunction = void (*)(EngineAObject& object, const std::uint8_t* src,
                                    std::uint32_t count, std::uint32_t start, std::uint32_t line);

struct EngineAObject {
    HalftoneParams params;  // must stay first
    void* ownBlock;
    std::uint8_t prepared;
    // Set when a resource failed and the tables were released: only delete is
    // meaningful afterwards.
    std::uint8_t failed;
    std::int32_t halftoneResource;
    std::int32_t channelOffset[3];
    std::int32_t pixelStride;
    ThresholdMatrix conversionMatrix;
    ThresholdMatrix screenMatrix;
    ThresholdMatrix thinningMatrix;
    std::uint8_t* colorTable;  // gridCount^3 entries of C, M, Y, K; red slowest
    std::uint8_t gridCount;
    std::uint8_t* eightColorTable;  // 4 rows (C, M, Y, K) of 8 colour indices
    std::uint8_t* toneTable;        // 768 keep levels indexed by an ink sum
    std::uint8_t* lineBuffer;       // converted pixels of one band call
    std::uint32_t lineBufferPixels;
    // Chosen when the last resource arrives (routine_choice.h); null before.
    HalftoneFunction halftoneFunction;
    ConversionFunction conversion;
    std::uint16_t P;
    std::uint16_t Q;
    std::uint8_t* gridSplitTable;  // 256 pairs (lower grid index, fraction)
    BlockRegistry registry;
    std::int32_t awaitedResource;
    RequestList* requestList;
    HalftoneEntry* entry;
    // The fast conversion's nodes per input level for red, green and blue,
    // each already times its axis's stride in the colour table.
    LevelNodes conversionNodes[3][256];
    // The same nodes unscaled, one word per level for the SIMD conversion:
    // low | fraction << 8 | step << 16.
    std::uint32_t conversionLevels[256];
    // The same three as byte tables (low, fraction, step), for the lane
    // permutes of the AVX-512 VBMI conversion.
    std::uint8_t conversionBytes[3][256];
};

// Number of converted pixels that a count of n input pixels stands for.
inline std::uint32_t scaled_count(std::int32_t inputRatio, std::uint32_t n) {
    if (inputRatio == 0) return n;
    if (inputRatio > 0) return n / (static_cast<std::uint32_t>(inputRatio) + 1u);
    return 2u * n;  // wraps like the unsigned count it is
}

// Dots (and conversion-matrix columns) per pixel: a 16-bit count.
inline std::uint16_t pixel_repeat(std::int32_t inputRatio) {
    return inputRatio >= 0 ? static_cast<std::uint16_t>(static_cast<std::uint32_t>(inputRatio) + 1u)
                           : std::uint16_t{1};
}

// The walk along the matrix row of a raster line from a start column.
inline MatrixCursor<std::uint8_t> matrix_cursor(const ThresholdMatrix& matrix, std::uint32_t line,
                                                std::uint32_t column) {
    return MatrixCursor<std::uint8_t>(matrix.cells, matrix.width, matrix.height, line, column);
}

inline EngineAObject& as_engine_a(HalftoneObject* object) {
    return *reinterpret_cast<EngineAObject*>(object);
}

}  // namespace kavrin
