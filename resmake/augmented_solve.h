// x of a 4 x 4 linear system written as its augmented 4 x 5 matrix, by
// Gauss-Jordan elimination with partial pivoting: the table solvers' step.
#pragma once

#include <array>
#include <cmath>
#include <utility>

namespace kavrin::driver {

// M is overwritten.
inline std::array<double, 4> solve_augmented4(double M[4][5]) {
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(M[r][c]) > std::abs(M[p][c])) p = r;
        std::swap(M[c], M[p]);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = M[r][c] / M[c][c];
            for (int k = c; k < 5; ++k) M[r][k] -= f * M[c][k];
        }
    }
    return {M[0][4] / M[0][0], M[1][4] / M[1][1], M[2][4] / M[2][2], M[3][4] / M[3][3]};
}

}  // namespace kavrin::driver
