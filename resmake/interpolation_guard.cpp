/*
 * Blends ink levels between the nodes of an RGB grid, and picks a node's levels by how well the
 * blends around it print. interpolate_nodes finds the cell through locate and mixes corners along
 * one path across it. guard_interpolation samples the wanted colours once on a finer lattice, then
 * goes from node to node, trying the choices in place and scoring each through interpolate_nodes
 * and the model. The nodes array is shared by all these trials, so a choice depends on those made
 * before it, and a later sweep can revise an earlier one.
 */
#include "interpolation_guard.h"

#include <algorithm>
#include <stdexcept>

#include "perceived_difference.h"

namespace kavrin::driver {

namespace {
// The cell of an axis holding v and its fraction within it.
void locate(const std::vector<std::uint8_t>& axis, int v, int& cell, double& f) {
    // The cell stops at n - 2 so that cell + 1 is still a level of the axis: on 0, 16, 32 a value
    // of 16 gives cell 1 with fraction 0, and 32 gives cell 1 with fraction 1. The axis must rise
    // strictly, as hi - lo divides.
    const int n = static_cast<int>(axis.size());
    cell = 0;
    while (cell < n - 2 && axis[static_cast<std::size_t>(cell) + 1] <= v) ++cell;
    const double lo = axis[static_cast<std::size_t>(cell)], hi = axis[static_cast<std::size_t>(cell) + 1];
    f = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}
}  // namespace

NodeLevels interpolate_nodes(const std::vector<std::uint8_t>& axis, const std::vector<NodeLevels>& nodes, int r, int g,
                             int b) {
    const auto n = axis.size();
    if (n < 2 || nodes.size() != n * n * n) throw std::invalid_argument("interpolate_nodes: nodes do not fill the grid");
    int cell[3];
    double f[3];
    const int rgb[3] = {r, g, b};
    for (int a = 0; a < 3; ++a) locate(axis, rgb[a], cell[a], f[a]);
    // the cell's diagonal, one axis at a time in falling order of fraction
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int x, int y) { return f[x] > f[y]; });
    std::size_t at[3] = {static_cast<std::size_t>(cell[0]), static_cast<std::size_t>(cell[1]),
                         static_cast<std::size_t>(cell[2])};
    auto node = [&] { return nodes[(at[0] * n + at[1]) * n + at[2]]; };
    NodeLevels out{};
    // The weights sum to 1 and none is negative, because the fractions fall in this order.
    // Fractions 0.5, 0.25 and 0 give 0.5, 0.25, 0.25 and 0.
    const double weights[4] = {1 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
    for (int step = 0; step < 4; ++step) {
        // From the cell's lowest corner, each step moves up one more axis, so the fourth node is
        // the opposite corner.
        if (step > 0) ++at[order[step - 1]];
        const NodeLevels v = node();
        for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] += weights[step] * v[static_cast<std::size_t>(k)];
    }
    return out;
}

std::vector<NodeLevels> guard_interpolation(const EngineModel& model, const std::vector<std::uint8_t>& axis,
                                            const std::vector<NodeLevels>& solved,
                                            const std::vector<NodeLevels>& calibrated,
                                            const std::function<std::array<double, 3>(int, int, int)>& input,
                                            int sweeps) {
    const auto n = axis.size();
    if (solved.size() != n * n * n || calibrated.size() != solved.size())
        throw std::invalid_argument("guard_interpolation: nodes do not fill the grid");
    // the input on a lattice of quarter cells (half cells left the dark
    // purples of a street at night 6 L* too light between them)
    constexpr std::size_t parts = 4;
    const std::size_t h = parts * (n - 1) + 1;
    auto level = [&](std::size_t i) {
        // The last lattice point has no cell of its own: capping c at n - 2 makes f 4 there, which
        // yields the axis's top level. Between levels 0 and 16 the points are 0, 4, 8, 12 and 16.
        const std::size_t c = std::min(i / parts, n - 2), f = i - c * parts;
        return int(axis[c]) + (int(axis[c + 1]) - int(axis[c])) * int(f) / int(parts);
    };
    std::vector<std::array<double, 3>> want(h * h * h);
    for (std::size_t i = 0; i < h; ++i)
        for (std::size_t j = 0; j < h; ++j)
            for (std::size_t k = 0; k < h; ++k) want[(i * h + j) * h + k] = input(level(i), level(j), level(k));

    // the lattice points of the cells around node i of an axis
    auto from = [&](std::size_t i) { return i > 0 ? (i - 1) * parts : 0; };
    // An inner node reaches one cell either way: node 3 covers points 8 to 16, so 9 an axis and
    // 729 a choice.
    auto to = [&](std::size_t i) { return std::min(h - 1, (i + 1) * parts); };

    std::vector<NodeLevels> nodes = solved;
    for (int sweep = 0; sweep < sweeps; ++sweep)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t p = (i * n + j) * n + k;
                    if (solved[p] == calibrated[p]) continue;
                    NodeLevels mean{};
                    for (std::size_t q = 0; q < 4; ++q) mean[q] = (solved[p][q] + calibrated[p][q]) / 2;
                    // Calibrated comes first and only a strictly lower cost replaces it, so a tie
                    // keeps the calibrated levels.
                    const NodeLevels choices[3] = {calibrated[p], mean, solved[p]};
                    double best = 0;
                    int chosen = -1;
                    for (int c = 0; c < 3; ++c) {
                        nodes[p] = choices[c];
                        double cost = 0;
                        for (std::size_t a = from(i); a <= to(i); ++a)
                            for (std::size_t b = from(j); b <= to(j); ++b)
                                for (std::size_t e = from(k); e <= to(k); ++e) {
                                    const double d = ciede2000(
                                        model.at(interpolate_nodes(axis, nodes, level(a), level(b), level(e))),
                                        want[(a * h + b) * h + e]);
                                    cost += d * d;  // the worst misses weigh most
                                }
                        if (chosen < 0 || cost < best) {
                            best = cost;
                            chosen = c;
                        }
                    }
                    nodes[p] = choices[chosen];
                }
    return nodes;
}

}  // namespace kavrin::driver
