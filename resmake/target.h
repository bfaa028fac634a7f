// A measurement target for one engine set-up: patches of chosen ink levels,
// each printed through the engine, laid out in strips on a page, with the
// CGATS description ArgyllCMS's chartread reads it by (.ti2), and the
// reading an instrument would make of the simulated print (.ti3).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cgats.h"
#include "ink_curves.h"
#include "lab_measure.h"
#include "print_job.h"
#include "resource_set.h"

namespace kavrin::driver {

using InkLevels = std::array<int, 4>;  // C, M, Y, K as the engine takes them, 0..255

struct TargetPatches {
    std::vector<InkLevels> levels;
    // Where the calibration's patches are: ramps[ink][i] is ink alone at
    // ramp_level(i); greys[g][0] a grey of the current table, [1..4] the
    // same with one ink raised (or lowered) by kGreyStep.
    std::array<std::vector<int>, 4> ramps;
    std::vector<std::array<int, 5>> greys;
    std::vector<int> greyInputs;  // the input grey level of each
};

inline constexpr int kRampSteps = 17;
inline constexpr int kGreyStep = 12;
inline constexpr int kNeutralBlacks = 9;
int ramp_level(int i);

// The patches for a set-up: ramps, the greys of the table made with curves
// (and their neighbours) and, in colour, a cube of steps levels a side at
// steps black levels and each grey's CMY at kNeutralBlacks black levels,
// for a profile.
TargetPatches target_patches(const CurveKey& key, const std::string& cmykProfile, const InkCurves& curves,
                             int steps);

struct TargetLayout {
    int columns = 20;        // patches a strip
    double patchInches = 0.25;
    double gapInches = 0.04;
};

struct TargetPrint {
    PrintResult print;        // the page's planes
    int patchDots[2] = {0, 0};  // one patch, across and down
    int pitchDots[2] = {0, 0};  // patch and gap
    int rows = 0;
};

// Prints each patch as a solid block through the engine of the set-up and
// pastes it into the page.  base: the halftone resources and the index.
// The print settings of a set-up's measurement prints (targets and the
// calibration's patches) at ppi input pixels an inch: its kind, resolution,
// mode and table, through the halftone variant the table is measured with.
PrintSettings measuring_settings(const CurveKey& key, double ppi);

// A lookup table that prints chosen ink levels: through it, level_probe_colour(l)
// prints C, M, Y of l (monochrome: K) and black at a constant level.
std::vector<std::uint8_t> level_probe_table(const CurveKey& key, int black);
std::array<std::uint8_t, 3> level_probe_colour(const CurveKey& key, const InkLevels& l);

TargetPrint print_target(const CurveKey& key, const std::vector<InkLevels>& patches,
                         const TargetLayout& layout, const ResourceMap& base);

// chartread's patch names: strip letters A..Z, AA.. and the patch number.
std::string patch_location(int index, int columns);

// The .ti2 of a target (COLOR_REP CMYK; monochrome prints K only).
CgatsTable target_ti2(const std::vector<InkLevels>& patches, int columns);
// What an instrument reads from the simulated print of the page, as .ti3.
CgatsTable simulated_ti3(const TargetPrint& target, const std::vector<InkLevels>& patches, int columns);

// The Lab of every patch in a .ti3, in target order; checks that the file
// is the reading of these patches (fields, count, ink values).  Throws ToolError.
std::vector<Lab> read_ti3(const CgatsTable& ti3, const std::vector<InkLevels>& patches, const std::string& name);

}  // namespace kavrin::driver
