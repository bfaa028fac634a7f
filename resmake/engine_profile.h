// An ICC output profile of what one engine set-up prints: the simulated
// print of a grid of ink levels, measured through the engine, as the
// profile's device-to-CIELAB tables, and the set-up's built-in lookup table
// (sRGB in, the engine's levels out) as its CIELAB-to-device tables, so a
// soft proof through it shows what a print of an sRGB image shows.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_model.h"
#include "ink_curves.h"
#include "lab_measure.h"
#include "resource_set.h"

namespace kavrin::driver {

struct EngineProfileOptions {
    int steps = 9;      // ink levels a side of the measured grid (colour: steps^4 patches)
    int labGrid = 33;   // points a side of the CIELAB-to-device tables
};

// The print of every combination of steps levels of each ink (monochrome:
// of black), as the engine of the set-up prints them; index
// ((c * steps + m) * steps + y) * steps + k, relative to paper.
struct EngineMeasurement {
    int steps = 0;
    std::vector<Lab> lab;
    Lab paper{}, darkest{};
};
// base: the halftone resources and the index (the lookup tables are replaced).
EngineMeasurement measure_engine(const CurveKey& key, const ResourceMap& base, int steps);
// The measurement as the model tables are solved on (colour set-ups).
EngineModel engine_model(const EngineMeasurement& m);

// The profile's bytes (ICC v4, output class; CMYK, or grey for a
// monochrome set-up; PCS CIELAB).  resources: a whole set, whose lookup
// table for the set-up is the rendering.  Throws ToolError.
std::vector<std::uint8_t> engine_profile(const CurveKey& key, const ResourceMap& resources,
                                         const EngineProfileOptions& options = {});

}  // namespace kavrin::driver
