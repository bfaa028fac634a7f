// What an engine set-up prints for any four ink levels, from a measured
// grid of its prints (steps levels a side of each ink): the model that
// tables rendered through the engine solve against, where the CMYK
// profile's model knows nothing of how the engine stacks its inks.
// Kept as text, one line per (C, M, Y) of the grid, so the measured set
// can be committed and the build needs no engine run.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ink_curves.h"

namespace kavrin::driver {

struct EngineModel {
    int steps = 0;
    // CIELAB (D50) of the print of levels grid_step(c), ..(m), ..(y), ..(k)
    // at ((c * steps + m) * steps + y) * steps + k.
    std::vector<std::array<double, 3>> lab;

    // The level of grid step i.
    double grid_step(int i) const { return 255.0 * i / (steps - 1); }
    // The print of four levels 0..255 (clamped), interpolated over the
    // grid's sixteen nearest points.
    std::array<double, 3> at(const std::array<double, 4>& levels) const;
    // Every ink at 255.
    const std::array<double, 3>& darkest() const { return lab.back(); }
};

using EngineModelSet = std::map<CurveKey, EngineModel>;

std::string format_engine_models(const EngineModelSet& set, const std::string& header);
// Throws std::runtime_error naming the line of a malformed text or a set-up
// whose grid is not whole.
EngineModelSet parse_engine_models(const std::string& text);

}  // namespace kavrin::driver
