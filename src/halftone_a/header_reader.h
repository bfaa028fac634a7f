// Reader of the halftone header text: picks the entry line for a key.
//
// Line 1 is skipped.  Fields are separated by spaces or tabs and end only
// where one follows; a line whose first field starts with "END" ends the
// table.  The end of the text (or a NUL) reached before the entry or inside
// a field, and a field longer than 255 characters, make the text unreadable.
#pragma once

#include <cstdint>

#include "base/byte_span.h"
#include "halftone_a/engine_a_object.h"

namespace kavrin {

enum class HeaderScan {
    Found,       // entry filled in
    EndOfTable,  // END line reached without the key
    Unreadable,  // text ends early or a field is too long
};

// Reads the entry whose key equals key.  With colorMode 0 the entry's type
// is 9 (monochrome) whatever its type field says.  *entry is written only on
// Found.
HeaderScan read_header_entry(ByteSpan text, std::int32_t key, std::int32_t colorMode,
                             HalftoneEntry* entry);

}  // namespace kavrin
