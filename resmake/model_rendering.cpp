#include "model_rendering.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include "icc_lut.h"
#include "perceived_difference.h"

namespace kavrin::driver {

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

void limit_levels(const InkCurves& curves, std::array<double, 4>& levels, double inkLimit) {
    for (double& v : levels) v = std::clamp(v, 0.0, 255.0);
    std::array<double, 4> amount{};
    for (int k = 0; k < 4; ++k) amount[k] = curve_amount_of(curves, k, levels[k]);
    const double colour = amount[0] + amount[1] + amount[2], room = std::max(0.0, inkLimit - amount[3]);
    if (colour <= room) return;
    for (int k = 0; k < 3; ++k) levels[k] = curves.apply(k, amount[k] * room / colour);
}

}  // namespace

std::array<double, 4> solve_on_model(const EngineModel& model, const InkCurves& curves, std::array<double, 4> ink,
                                     const std::array<double, 3>& want, double inkLimit, double solveFrom) {
    limit_levels(curves, ink, inkLimit);
    double best = ciede2000(model.at(ink), want);
    if (best <= solveFrom) return ink;
    const Perceived seen(want);
    double damping = 0.01;
    constexpr double kStep = 6;  // levels either side: within a grid cell of 32
    for (int round = 0; round < 32 && best > 0.25 && damping < 100; ++round) {
        const auto at = model.at(ink);
        double J[3][4];
        for (int k = 0; k < 4; ++k) {
            auto up = ink, down = ink;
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

double model_black(const EngineModel& model, const InkCurves& curves, const std::array<double, 4>& start,
                   double inkLimit) {
    return model.at(solve_on_model(model, curves, start, {0, 0, 0}, inkLimit, 0))[0];
}

}  // namespace kavrin::driver
