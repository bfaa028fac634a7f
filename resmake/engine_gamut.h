// The colours an engine set-up prints: those within a CIEDE2000 tolerance
// of the nearest colour its measured model (EngineModel) prints within the
// ink limit, found by the model's own search from the nearest grid point.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "engine_model.h"
#include "ink_curves.h"

namespace kavrin::driver {

struct EngineGamut {
    const EngineModel* model = nullptr;  // not owned
    InkCurves curves;
    double inkLimit = 765;  // ink units, all four, in the curves' amounts
    // The grid's prints within the limit, bucketed by CIELAB cell.
    std::vector<std::array<double, 4>> levels;
    std::vector<std::array<double, 3>> lab;
    std::map<std::array<int, 3>, std::vector<std::size_t>> cells;
};

EngineGamut make_engine_gamut(const EngineModel& model, const InkCurves& curves, double inkLimit);

// The CIEDE2000 from lab to the nearest colour the engine prints, where
// that is at most within; else some distance beyond within (the search
// stops where no print can come within it).
double engine_gamut_distance(const EngineGamut& gamut, const std::array<double, 3>& lab, double within);

}  // namespace kavrin::driver
