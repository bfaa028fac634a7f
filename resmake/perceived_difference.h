// CIEDE2000 for the table solvers, and its weights at a colour (lightness,
// chroma along its hue, hue across it) as a linear map of a Lab difference:
// the solvers step in it, so that a step weighs as CIEDE2000 weighs it there.
#pragma once

#include <lcms2.h>

#include <array>
#include <cmath>

namespace kavrin::driver {

inline double ciede2000(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const cmsCIELab x{a[0], a[1], a[2]}, y{b[0], b[1], b[2]};
    return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
}

struct Perceived {
    double sl, sc, sh, u, v;
    explicit Perceived(const std::array<double, 3>& at) {
        const double C = std::hypot(at[1], at[2]), L = at[0] - 50;
        sl = 1 + 0.015 * L * L / std::sqrt(20 + L * L);
        sc = 1 + 0.045 * C;
        sh = 1 + 0.015 * C;
        u = C > 1e-6 ? at[1] / C : 1;
        v = C > 1e-6 ? at[2] / C : 0;
    }
    std::array<double, 3> operator()(double l, double a, double b) const {
        return {l / sl, (u * a + v * b) / sc, (u * b - v * a) / sh};
    }
};

}  // namespace kavrin::driver
