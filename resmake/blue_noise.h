// Blue-noise threshold matrices by the void-and-cluster method.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrin::driver {

// A width x height matrix of ranks 0 .. width*height-1, row by row, each rank
// once, arranged so that the cells of every rank prefix are spread evenly
// (toroidally, so the matrix tiles).  xScale is the physical width of a cell
// relative to its height: 0.5 for dots half as wide as the line pitch
// (720 x 360, 1440 x 720).  The same seed always gives the same matrix.
std::vector<std::uint32_t> void_and_cluster(int width, int height, double xScale,
                                            std::uint32_t seed);

}  // namespace kavrin::driver
