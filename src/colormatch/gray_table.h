// The grey table of a finished CmLut.
#pragma once

#include "kavrin32.h"

namespace kavrin {

// For each grey level, the last output channel of its translation; only pure
// white may map to the table's no-ink value (255 for type 0, 0 otherwise).
void gray_table_fill(CmLut& lut);

}  // namespace kavrin
