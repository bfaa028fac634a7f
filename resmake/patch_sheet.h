// Flat patches of chosen colours on one sheet, printed through a set-up
// and read back from the simulated print: what the calibration and the
// engine profiles measure by.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lab_measure.h"
#include "print_job.h"
#include "resource_source.h"

namespace kavrin::driver {

struct PatchSheet {
    int columns = 12;  // patches a row
    int patch = 16;    // pixels a side
    int margin = 4;    // pixels of each side left unmeasured
};

// Prints the colours as patches, `sheet.columns` a row, with settings
// through source, and reads each patch's middle in CIELAB.
std::vector<Lab> print_patch_sheet(const std::vector<std::array<std::uint8_t, 3>>& colours, const PatchSheet& sheet,
                                   const PrintSettings& settings, const ResourceSource& source);

}  // namespace kavrin::driver
