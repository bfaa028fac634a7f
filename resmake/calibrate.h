// Calibration through an engine: per-ink ramps and grey patches printed by
// the real halftone engine for one set-up, measured (from the simulated
// print, or from an instrument), and turned into the ink curves the lookup
// tables are made with: each ink linearised to the profile's own ramp, then
// the profile's greys balanced to neutral.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ink_curves.h"
#include "lab_measure.h"
#include "resource_set.h"

namespace kavrin::driver {

struct CalibrationJob {
    CurveKey key;
    std::string cmykProfile;
    int gridSize = 0;                  // of the tables printed and built; 0: builtin_grid
    int greyPasses = 6;                // measure-and-correct rounds of the grey balance
    std::optional<InkCurves> start;    // skip the ramps: balance the greys from these curves
    int fieldPasses = 0;               // rounds of the colour field (0: none)
    // Colour tables rendered for the engine's own black (InkCurves::black);
    // else the profile's rendering, as the tables before it were made.
    bool engineRendering = true;
};

struct CalibrationResult {
    InkCurves curves;
    std::vector<Lab> greyTarget, greyBefore, greyAfter;  // per grey level of grey_levels()
    double colourBefore = 0, colourAfter = 0;  // mean CIEDE2000 of the field's colours
};

// Input grey levels whose prints the grey balance measures, dark to light:
// the greys of the table's grid.
std::vector<int> grey_levels(const CalibrationJob& job);

// base: every halftone resource and the index of the built-in set.
CalibrationResult calibrate(const CalibrationJob& job, const ResourceMap& base);

struct TargetPatches;
// The same curves from an instrument's readings (Lab relative to the paper)
// of target_patches() printed with the set-up: the ramps linearise, the
// greys and their neighbours give one balancing step.  No greyAfter: that
// takes another print.
CalibrationResult calibrate_measured(const CalibrationJob& job, const TargetPatches& patches,
                                     const std::vector<Lab>& readings);

// The grey levels' prints through a lookup table made with curves.
std::vector<Lab> measure_greys(const CalibrationJob& job, const ResourceMap& base, const InkCurves* curves);

}  // namespace kavrin::driver
