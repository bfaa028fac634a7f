// The request list that orders engine A's resource protocol.
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// Appends (number, handler); false when the list is full.
bool requests_add(RequestList& list, std::int32_t number, ResourceHandler handler);

// Number of the entry at the cursor, or -1 past the last entry.
std::int32_t requests_current(const RequestList& list);
std::int32_t requests_rewind(RequestList& list);
std::int32_t requests_advance(RequestList& list);

// Runs the handler of the first entry with this number: an entry without a
// handler gives RC_OK, no such entry RC_FAILED.
ResultCode requests_dispatch(const RequestList& list, EngineAObject& object, std::int32_t number,
                             ByteSpan bytes);

}  // namespace kavrin
