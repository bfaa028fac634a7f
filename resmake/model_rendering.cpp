/*
 * Searches for ink levels whose modelled print comes nearest a wanted Lab colour, within an ink
 * limit. Both solvers take central differences of the model's response, turn them into a damped
 * least-squares step, pass the result through limit_levels and keep it only if the CIEDE2000 miss
 * falls. solve_on_model treats one colour alone; solve_grey_path treats a row of greys whose
 * halfway mixtures count too. Levels are what the model takes, while the limit counts curve
 * amounts, so curve_amount_of and the curves' apply convert between the two.
 */
#include "model_rendering.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include "augmented_solve.h"
#include "icc_lut.h"
#include "perceived_difference.h"

namespace kavrin::driver {

// Finds the first curve point at or above level and interpolates from the point before it. For
// stored levels 0, 10, 10, 20, a level of 10 gives the amount of the second point, and 15 lies
// halfway between the amounts of the last two. Levels at or below the first point give 0, those
// above the last 255.
double curve_amount_of(const InkCurves& curves, int ink, double level) {
    const auto& c = curves.level[static_cast<std::size_t>(ink)];
    if (level <= c[0]) return 0;
    for (int i = 1; i < kCurvePoints; ++i)
        if (c[i] >= level) {
            const double span = c[i] - c[i - 1];
            const double a0 = curve_amount(i - 1), a1 = curve_amount(i);
            return span > 0 ? a0 + (a1 - a0) * (level - c[i - 1]) / span : a0;
        }
    return 255;
}

std::array<double, 3> model_aim(double black, const std::array<double, 3>& input, double toe) {
    return {shadow_lightness(input[0], black, toe), input[1], input[2]};
}

namespace {

// Brings the levels into 0..255, then scales the three colour amounts alike so that they fit in
// what black leaves. With amounts of 200 for each colour, 255 for black and a limit of 765, the
// room is 510, and each colour falls to 200 * 510 / 600 = 170.
void limit_levels(const InkCurves& curves, std::array<double, 4>& levels, double inkLimit) {
    for (double& v : levels) v = std::clamp(v, 0.0, 255.0);
    std::array<double, 4> amount{};
    for (int k = 0; k < 4; ++k) amount[k] = curve_amount_of(curves, k, levels[k]);
    const double colour = amount[0] + amount[1] + amount[2], room = std::max(0.0, inkLimit - amount[3]);
    // Also keeps the division below from meeting a colour sum of 0.
    if (colour <= room) return;
    for (int k = 0; k < 3; ++k) levels[k] = curves.apply(k, amount[k] * room / colour);
}

}  // namespace

std::array<double, 4> solve_on_model(const EngineModel& model, const InkCurves& curves, std::array<double, 4> ink,
                                     const std::array<double, 3>& want, double inkLimit, double solveFrom) {
    // Limited before the first comparison, so that even a start returned at once obeys the ink
    // limit.
    limit_levels(curves, ink, inkLimit);
    double best = ciede2000(model.at(ink), want);
    if (best <= solveFrom) return ink;
    // The weights are taken once, at the wanted colour, so the map stays linear and can be applied
    // to slopes and to the remaining miss alike.
    const Perceived seen(want);
    double damping = 0.01;
    constexpr double kStep = 6;  // levels either side: within a grid cell of 32
    // Each refused step multiplies the damping by 8, which shortens the next one. From 0.01, five
    // refusals in a row take it to about 328 and end the search.
    for (int round = 0; round < 32 && best > 0.25 && damping < 100; ++round) {
        const auto at = model.at(ink);
        double J[3][4];
        for (int k = 0; k < 4; ++k) {
            auto up = ink, down = ink;
            // Near an end of the range the two sides are uneven, hence the division by the real
            // distance: a level of 253 is tried at 255 and 247, 8 apart.
            up[k] = std::min(255.0, ink[k] + kStep);
            down[k] = std::max(0.0, ink[k] - kStep);
            const auto a = model.at(up), b = model.at(down);
            const auto r = seen(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            for (int q = 0; q < 3; ++q) J[q][k] = r[q] / std::max(1.0, up[k] - down[k]);
        }
        const auto d = damped_solve(J, seen(want[0] - at[0], want[1] - at[1], want[2] - at[2]), damping);
        auto next = ink;
        bool finite = true;
        for (int k = 0; k < 4; ++k) {
            next[k] = ink[k] + d[k];
            finite = finite && std::isfinite(next[k]);
        }
        if (!finite) {
            damping *= 8;
            continue;
        }
        limit_levels(curves, next, inkLimit);
        const double m = ciede2000(model.at(next), want);
        // Compared after limiting, so the gain is judged on levels that may really be used, and
        // the result is never further off than the limited start.
        if (m < best) {
            ink = next;
            best = m;
            damping = std::max(1e-4, damping / 4);  // an ink the model does not move leaves A singular
        } else {
            damping *= 8;
        }
    }
    return ink;
}

namespace {

// x of (A + damping I) x = b for a symmetric 4 x 4 A: Gaussian elimination
// with partial pivoting.
std::array<double, 4> solve4(double A[4][4], const std::array<double, 4>& b, double damping) {
    // The left four columns hold A with the damping on its diagonal, the fifth the right-hand
    // side.
    double M[4][5];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) M[i][j] = A[i][j] + (i == j ? damping : 0);
        M[i][4] = b[i];
    }
    return solve_augmented4(M);
}

std::array<double, 4> halfway(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
}

}  // namespace

std::vector<std::array<double, 4>> solve_grey_path(const EngineModel& model, const InkCurves& curves,
                                                   std::vector<std::array<double, 4>> levels,
                                                   const std::vector<std::array<double, 3>>& want,
                                                   const std::vector<std::array<double, 3>>& midWant,
                                                   const std::vector<bool>& move, double inkLimit, int passes) {
    const std::size_t n = levels.size();
    // Inputs that do not fit together return the levels unchanged, not an exception. n greys have
    // n - 1 halfways.
    if (n < 2 || want.size() != n || midWant.size() + 1 != n || move.size() != n) return levels;
    constexpr double kStep = 6;
    // the prints one grey's levels reach: its own (weight 1, moving whole)
    // and its halfways (1/4 each, moving half); at 1/2 for its own, as the
    // calibration weighs, kind 3's greys gave up their own lightness for
    // their halfways' and two dark ramp steps printed 0.49 L* apart
    struct Reach {
        const std::array<double, 4>* other;  // null: the grey itself
        const std::array<double, 3>* want;
        double weight;
    };
    // Greys are updated in place, so in a pass each one sees its lower neighbour's new levels and
    // its upper neighbour's levels from before. Further passes let a change travel along the axis.
    for (int pass = 0; pass < passes; ++pass)
        for (std::size_t i = 0; i < n; ++i) {
            if (!move[i]) continue;
            std::vector<Reach> reach{{nullptr, &want[i], 1.0}};
            // The pointers stay valid because levels is never resized here. The first and last
            // greys have one halfway only.
            if (i > 0) reach.push_back({&levels[i - 1], &midWant[i - 1], 0.25});
            if (i + 1 < n) reach.push_back({&levels[i + 1], &midWant[i], 0.25});
            auto print = [&](const Reach& r, const std::array<double, 4>& x) {
                return model.at(r.other ? halfway(x, *r.other) : x);
            };
            auto miss = [&](const std::array<double, 4>& x) {
                double m = 0;
                for (const Reach& r : reach) m += r.weight * ciede2000(print(r, x), *r.want);
                return m;
            };
            auto& x = levels[i];
            double best = miss(x), damping = 0.01;
            for (int round = 0; round < 16 && damping < 100; ++round) {
                // A and b gather the weighted normal equations of all the prints in reach: up to
                // three prints of three Lab differences each, nine conditions on four inks.
                double A[4][4] = {};
                std::array<double, 4> b{};
                for (const Reach& r : reach) {
                    const auto at = print(r, x);
                    const Perceived seen(*r.want);
                    double J[3][4];
                    for (int k = 0; k < 4; ++k) {
                        auto up = x, down = x;
                        up[k] = std::min(255.0, x[k] + kStep);
                        down[k] = std::max(0.0, x[k] - kStep);
                        // Going through print halves the ink change for a halfway, so its slopes
                        // already show how weakly this grey moves it.
                        const auto u = print(r, up), d = print(r, down);
                        const auto e = seen(u[0] - d[0], u[1] - d[1], u[2] - d[2]);
                        for (int q = 0; q < 3; ++q) J[q][k] = e[q] / std::max(1.0, up[k] - down[k]);
                    }
                    const auto e = seen((*r.want)[0] - at[0], (*r.want)[1] - at[1], (*r.want)[2] - at[2]);
                    for (int j = 0; j < 4; ++j) {
                        for (int k = 0; k < 4; ++k)
                            for (int q = 0; q < 3; ++q) A[j][k] += r.weight * J[q][j] * J[q][k];
                        for (int q = 0; q < 3; ++q) b[j] += r.weight * J[q][j] * e[q];
                    }
                }
                const auto d = solve4(A, b, damping);
                auto next = x;
                bool finite = true;
                for (int k = 0; k < 4; ++k) {
                    next[k] = x[k] + d[k];
                    finite = finite && std::isfinite(next[k]);
                }
                if (!finite) {
                    damping *= 8;
                    continue;
                }
                limit_levels(curves, next, inkLimit);
                // The step came from weighted squares, but it is kept or refused by miss, the
                // weighted sum of plain differences.
                const double m = miss(next);
                if (m < best) {
                    x = next;
                    best = m;
                    damping = std::max(1e-4, damping / 4);
                } else {
                    damping *= 8;
                }
            }
        }
    return levels;
}

// Aims at L* 0 with a solveFrom of 0, so the search starts unless the print is exactly black, and
// reads the lightness where it ends.
double model_black(const EngineModel& model, const InkCurves& curves, const std::array<double, 4>& start,
                   double inkLimit) {
    return model.at(solve_on_model(model, curves, start, {0, 0, 0}, inkLimit, 0))[0];
}

}  // namespace kavrin::driver
