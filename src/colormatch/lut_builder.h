// Building of the printing table: the user's adjustments and the resource's
// colour corrections baked into the loaded grid.
#pragma once

#include "colormatch/cm_object_record.h"

namespace kavrin {

// Replaces the loaded grid by loaded(adjusted(grid point)) for every grid
// point.  Returns RC_OK, or the code of the step that failed; on failure
// everything the build took is released and the loaded grid stays.
ResultCode lut_build(CmObject& obj);

}  // namespace kavrin
