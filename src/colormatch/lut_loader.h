// Loading of the lookup-table resource into the object's CmLut.
#pragma once

#include <cstddef>

#include "colormatch/cm_object_record.h"
#include "base/byte_span.h"

namespace kavrin {

// The build translates one grid row of gridSize0 points into this many bytes.
inline constexpr std::size_t kBuildRowBytes = 192;

// Checks everything loading and the later stages rely on: equal grid sizes
// of 2..32, a row that fits the build, axis tables rising strictly from 0 to
// 255, enough bytes for every part that will be read, and a usable density
// correction where it will apply.  RC_OK or RC_RESOURCE_NOT_FOUND; changes
// nothing.
ResultCode lut_validate(const CmObject& obj, ByteSpan res);

// Loads a validated resource: header numbers, axes, the grid in a block of
// its own, and the grey-axis replacements.  RC_OK, RC_NO_MEMORY or
// RC_LOCK_FAILED (the header fields are then already set, the record has no
// grid).
ResultCode lut_load(CmObject& obj, ByteSpan res);

}  // namespace kavrin
