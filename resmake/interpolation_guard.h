// Nodes solved one by one on an engine's model can each print right and
// still interpolate wrong: where the engine's inks stack far from linearly
// (engine A's black dot takes no other ink), the levels halfway between
// two good recipes of a dark colour print far lighter than either.  This
// keeps, at each node, whichever of its solved and calibrated levels (or
// their mean) lets the table's tetrahedral interpolation around it print
// nearest the input on the model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine_model.h"

namespace kavrin::driver {

using NodeLevels = std::array<double, 4>;

// The levels the table's tetrahedral interpolation gives an input colour
// (nodes: axis.size()^3, red slowest).
NodeLevels interpolate_nodes(const std::vector<std::uint8_t>& axis, const std::vector<NodeLevels>& nodes, int r, int g,
                             int b);

// For each node where solved and calibrated differ, in `sweeps` passes:
// the choice among calibrated, solved and their mean whose interpolation
// at every quarter-cell point of the cells around the node prints nearest
// to input(r, g, b) on the model (summed squares of CIEDE2000).  Returns
// the nodes.
std::vector<NodeLevels> guard_interpolation(const EngineModel& model, const std::vector<std::uint8_t>& axis,
                                            const std::vector<NodeLevels>& solved,
                                            const std::vector<NodeLevels>& calibrated,
                                            const std::function<std::array<double, 3>(int, int, int)>& input,
                                            int sweeps = 2);

}  // namespace kavrin::driver
