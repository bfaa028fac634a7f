#include "engine_gamut.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "model_rendering.h"

namespace kavrin::driver {

namespace {

constexpr double kCell = 4;  // L*, a*, b* units a side of a bucket

std::array<int, 3> cell_of(const std::array<double, 3>& lab) {
    return {static_cast<int>(std::floor(lab[0] / kCell)), static_cast<int>(std::floor(lab[1] / kCell)),
            static_cast<int>(std::floor(lab[2] / kCell))};
}

double de00(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const cmsCIELab x{a[0], a[1], a[2]}, y{b[0], b[1], b[2]};
    return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
}

}  // namespace

EngineGamut make_engine_gamut(const EngineModel& model, const InkCurves& curves, double inkLimit) {
    EngineGamut g;
    g.model = &model;
    g.curves = curves;
    g.inkLimit = inkLimit;
    const int s = model.steps;
    for (int c = 0; c < s; ++c)
        for (int m = 0; m < s; ++m)
            for (int y = 0; y < s; ++y)
                for (int k = 0; k < s; ++k) {
                    const std::array<double, 4> v{model.grid_step(c), model.grid_step(m), model.grid_step(y),
                                                  model.grid_step(k)};
                    double amount = 0;
                    for (int i = 0; i < 4; ++i) amount += curve_amount_of(curves, i, v[i]);
                    if (amount > inkLimit) continue;
                    const auto& lab = model.lab[static_cast<std::size_t>(((c * s + m) * s + y) * s + k)];
                    g.cells[cell_of(lab)].push_back(g.levels.size());
                    g.levels.push_back(v);
                    g.lab.push_back(lab);
                }
    return g;
}

double engine_gamut_distance(const EngineGamut& g, const std::array<double, 3>& want, double within) {
    if (g.levels.empty()) return std::numeric_limits<double>::infinity();
    // CIEDE2000 weighs a chroma difference down by 1 + 0.045 C, a* by up to
    // 1.5 more: a print within lies no further than this in CIELAB
    const double reach = 3 * within * (1 + 0.045 * (std::hypot(want[1], want[2]) + 3 * within));
    const int cells = static_cast<int>(std::ceil(reach / kCell)) + 1;
    // the nearest grid prints: the buckets around want, widened until some
    // are found and then once more, as a nearer one may lie a shell out
    const auto at = cell_of(want);
    // dark buckets hold thousands of the grid's prints: CIEDE2000 only for
    // the few nearest in CIELAB
    constexpr std::size_t kNearest = 8;
    std::vector<std::pair<double, std::size_t>> near;
    int found = -1;
    for (int r = 0; r <= cells && (found < 0 || r <= found + 1); ++r) {
        for (int dl = -r; dl <= r; ++dl)
            for (int da = -r; da <= r; ++da)
                for (int db = -r; db <= r; ++db) {
                    if (std::max({std::abs(dl), std::abs(da), std::abs(db)}) != r) continue;
                    const auto it = g.cells.find({at[0] + dl, at[1] + da, at[2] + db});
                    if (it == g.cells.end()) continue;
                    for (std::size_t i : it->second) {
                        double d = 0;
                        for (int q = 0; q < 3; ++q) d += (g.lab[i][q] - want[q]) * (g.lab[i][q] - want[q]);
                        near.emplace_back(d, i);
                    }
                    if (found < 0) found = r;
                }
        if (near.size() > kNearest) {
            std::nth_element(near.begin(), near.begin() + kNearest, near.end());
            near.resize(kNearest);
        }
    }
    std::size_t best = 0;
    double bestDe = std::numeric_limits<double>::infinity();
    for (const auto& [d76, i] : near)
        if (const double d = de00(g.lab[i], want); d < bestDe) bestDe = d, best = i;
    if (found < 0) return std::numeric_limits<double>::infinity();
    // between the grid's points: the model's search from the nearest
    const auto levels = solve_on_model(*g.model, g.curves, g.levels[best], want, g.inkLimit, 0.25);
    return std::min(bestDe, de00(g.model->at(levels), want));
}

}  // namespace kavrin::driver
