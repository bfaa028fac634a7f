// The engine B halftone object: its record, its buffer slots and typed
// access to the tables the resources build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/band_args.h"
#include "halftone/matrix_cursor.h"
#include "kavrin32.h"

namespace kavrin {

struct EngineBObject;
struct BandWave;
using BandKernel = ResultCode (*)(EngineBObject&, const BandArgs&);
using WaveKernel = ResultCode (*)(EngineBObject&, const BandArgs&, const BandWave*);

// One entry of the buffer table.  Only a slot with a block frees memory; a
// view points into a block that another slot owns.
struct BufferSlot {
    std::uint32_t size;  // usable bytes
    void* pointer;       // first usable byte; null when empty
    MemoryBlock block;   // owned block, or null for a view
};

enum BufferSlotIndex : int {
    kSlotLutData = 0,     // colour: re-gridded table bytes; monochrome: 256 int16 grey levels
    kSlotErrorLine0 = 1,  // error lines 0..3 in slots 1..4
    kSlotMatrix = 5,      // matrixCells int16 thresholds; its block also holds ditherLevel
    kSlotDitherLevel = 6, // 256 int16, view into the matrix block (its last 512 bytes)
    kSlotDotValue = 7,    // 256 int16; its block also holds edThreshold and gridIndex
    kSlotEdThreshold = 8, // 256 int16, view
    kSlotGridIndex = 9,   // 256 GridIndexEntry, view
    kSlotCount = 20       // slots 10..19 stay empty
};

inline constexpr int kErrorLineCount = 4;
// Spare cells on each side of an error line: column 0 is cell 30.
inline constexpr std::uint32_t kErrorLineMargin = 30;

// Progress of the resource protocol; band calls need kReady.
enum class EngineBState : std::int32_t {
    kAwaitingResources = 0,  // fewer than three resources accepted so far
    kReady = 1,              // all tables built
    kFailed = 2,             // a resource call failed: fit only for delete
};

// Field order matters: the dispatch reads `kind` from the first bytes.
struct EngineBObject {
    HalftoneParams params;          // never changed after creation
    std::int16_t resourceList[16];  // at most 15 numbers, then -1; zero-filled tail
    CmLut lut;                      // private copy; colour work re-grids it onto lutData
    BufferSlot buffers[kSlotCount];
    std::uint32_t lastLine;         // line of the previous band call
    std::uint32_t lastEnd;          // start + count of the previous bookkept band
    std::int32_t resourceCallCount;
    MemoryBlock ownBlock;
    std::int32_t matrixWidth;
    std::int32_t matrixHeight;
    std::int32_t matrixCells;
    std::int32_t spreadLimit[4];
    EngineBState state;
    BandKernel kernel;  // chosen when the state becomes kReady
    WaveKernel waveKernel;  // its wave twin, null when its bands read no error line
};
static_assert(offsetof(EngineBObject, params) == 0);

// A gridIndex entry: the lower grid index of an input level and the weight
// of that lower point (255 = exactly on it).
struct GridIndexEntry {
    std::uint8_t lower;
    std::uint8_t weight;
};
static_assert(sizeof(GridIndexEntry) == 2);

inline EngineBObject& as_engine_b(HalftoneObject* object) {
    return *reinterpret_cast<EngineBObject*>(object);
}

// ---- typed table access (null when the slot is empty) ----------------------

// Error line k (0..3) as the cell of column 0; cells -30 .. lineWidth+29 exist.
inline std::int16_t* error_line(EngineBObject& o, int k) {
    auto* base = static_cast<std::int16_t*>(o.buffers[kSlotErrorLine0 + k].pointer);
    return base == nullptr ? nullptr : base + kErrorLineMargin;
}

// Colour work: the re-gridded table, channelCount bytes per grid point.
inline const std::uint8_t* lut_data(const EngineBObject& o) {
    return static_cast<const std::uint8_t*>(o.buffers[kSlotLutData].pointer);
}

// Monochrome work: 256 signed 16-bit ink levels, one per grey byte.
inline std::int16_t* gray_levels(EngineBObject& o) {
    return static_cast<std::int16_t*>(o.buffers[kSlotLutData].pointer);
}

inline std::int16_t* matrix_cells(EngineBObject& o) {
    return static_cast<std::int16_t*>(o.buffers[kSlotMatrix].pointer);
}
inline std::int16_t* dither_level(EngineBObject& o) {
    return static_cast<std::int16_t*>(o.buffers[kSlotDitherLevel].pointer);
}
inline std::int16_t* dot_value(EngineBObject& o) {
    return static_cast<std::int16_t*>(o.buffers[kSlotDotValue].pointer);
}
inline std::int16_t* ed_threshold(EngineBObject& o) {
    return static_cast<std::int16_t*>(o.buffers[kSlotEdThreshold].pointer);
}
inline GridIndexEntry* grid_index(EngineBObject& o) {
    return static_cast<GridIndexEntry*>(o.buffers[kSlotGridIndex].pointer);
}

// One row of the threshold matrix, picked by the raster line; columns wrap
// by the power-of-two width.
struct MatrixRow {
    const std::int16_t* cells;
    std::uint32_t columnMask;

    std::int16_t at(std::uint32_t x) const { return cells[x & columnMask]; }
};

inline MatrixRow matrix_row(EngineBObject& o, std::uint32_t line) {
    const auto height = static_cast<std::uint32_t>(o.matrixHeight);
    const auto width = static_cast<std::uint32_t>(o.matrixWidth);
    return MatrixRow{matrix_row_of<std::int16_t>(matrix_cells(o), width, height, line), width - 1};
}

// ---- object life (engine_b_object.cpp) --------------------------------------

// Gives the slot a block of its own: RC_OK, RC_NO_MEMORY or RC_LOCK_FAILED
// (the block is freed again and the slot left without one).
ResultCode allocate_slot(EngineBObject& o, int slot, std::uint32_t size, bool zeroFill);

// Makes the slot a view into memory another slot owns.
void view_slot(EngineBObject& o, int slot, void* pointer, std::uint32_t size);

// Empties every slot: unlocks every owned block (stopping at the first
// failure with RC_UNLOCK_FAILED), then frees them all (RC_FREE_FAILED if any
// free failed).  Afterwards the object is fit only for delete.
ResultCode release_buffers(EngineBObject& o);

}  // namespace kavrin
