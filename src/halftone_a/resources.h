// Engine A's resource protocol: the header text (number 300) and the three
// threshold matrices it names.
#pragma once

#include <cstdint>

#include "base/byte_span.h"
#include "halftone_a/engine_a_object.h"

namespace kavrin {

inline constexpr std::int32_t kHeaderResource = 300;

// A handler result with this bit refused bytes it could not read safely
// (text ending early, a matrix shorter than its size) before changing
// anything: the object stays as it was and keeps waiting for the resource.
inline constexpr ResultCode kRefusedUnchanged = 0x80000000u;

ResultCode header_handler(EngineAObject& object, std::int32_t number, ByteSpan bytes);
ResultCode thinning_matrix_handler(EngineAObject& object, std::int32_t number, ByteSpan bytes);
ResultCode conversion_matrix_handler(EngineAObject& object, std::int32_t number, ByteSpan bytes);
ResultCode screen_matrix_handler(EngineAObject& object, std::int32_t number, ByteSpan bytes);

// Releases every registered table and leaves the object fit only for delete.
void mark_failed(EngineAObject& object);

}  // namespace kavrin
