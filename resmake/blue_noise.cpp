#include "blue_noise.h"

#include <cmath>
#include <cstddef>

namespace kavrin::driver {
namespace {

// Toroidal Gaussian filter and the energy field it spreads from the set
// cells: energy[p] is the sum of the filter over the set cells around p.
class EnergyField {
public:
    EnergyField(int width, int height, double xScale) : w_(width), h_(height) {
        const double sigma = 1.5;
        kernel_.resize(static_cast<std::size_t>(w_) * h_);
        for (int dy = 0; dy < h_; ++dy) {
            const int ty = dy <= h_ / 2 ? dy : h_ - dy;
            for (int dx = 0; dx < w_; ++dx) {
                const int tx = dx <= w_ / 2 ? dx : w_ - dx;
                const double x = tx * xScale;
                const double d2 = x * x + double(ty) * ty;
                kernel_[static_cast<std::size_t>(dy) * w_ + dx] = std::exp(-d2 / (2 * sigma * sigma));
            }
        }
        energy_.assign(kernel_.size(), 0.0);
        set_.assign(kernel_.size(), 0);
    }

    void toggle(int p, bool on) {
        set_[p] = on ? 1 : 0;
        const double sign = on ? 1.0 : -1.0;
        const int px = p % w_, py = p / w_;
        for (int y = 0; y < h_; ++y) {
            const int dy = (y - py + h_) % h_;
            const double* row = &kernel_[static_cast<std::size_t>(dy) * w_];
            double* e = &energy_[static_cast<std::size_t>(y) * w_];
            for (int x = 0; x < w_; ++x) e[x] += sign * row[(x - px + w_) % w_];
        }
    }

    // The set cell with the highest energy (tightest cluster).
    int tightest_cluster() const { return extreme(true); }
    // The empty cell with the lowest energy (largest void).
    int largest_void() const { return extreme(false); }
    bool is_set(int p) const { return set_[p] != 0; }
    int size() const { return w_ * h_; }

private:
    int extreme(bool ofSet) const {
        int best = -1;
        for (int p = 0; p < size(); ++p) {
            if ((set_[p] != 0) != ofSet) continue;
            if (best < 0 || (ofSet ? energy_[p] > energy_[best] : energy_[p] < energy_[best]))
                best = p;
        }
        return best;
    }

    int w_, h_;
    std::vector<double> kernel_, energy_;
    std::vector<std::uint8_t> set_;
};

std::uint32_t next_random(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

std::vector<std::uint32_t> void_and_cluster(int width, int height, double xScale,
                                            std::uint32_t seed) {
    const int n = width * height;
    std::uint32_t rng = seed == 0 ? 0x9E3779B9u : seed;

    // Initial pattern: a tenth of the cells, at random, then relaxed by
    // moving the tightest cluster into the largest void until stable.
    EnergyField field(width, height, xScale);
    const int initial = n / 10 > 0 ? n / 10 : 1;
    for (int placed = 0; placed < initial;) {
        const int p = static_cast<int>(next_random(rng) % static_cast<std::uint32_t>(n));
        if (field.is_set(p)) continue;
        field.toggle(p, true);
        ++placed;
    }
    for (int guard = 0; guard < 4 * n; ++guard) {
        const int cluster = field.tightest_cluster();
        field.toggle(cluster, false);
        const int hole = field.largest_void();
        field.toggle(hole, true);
        if (hole == cluster) break;
    }
    std::vector<std::uint8_t> prototype(static_cast<std::size_t>(n));
    for (int p = 0; p < n; ++p) prototype[p] = field.is_set(p) ? 1 : 0;

    std::vector<std::uint32_t> rank(static_cast<std::size_t>(n), 0);

    // Phase 1: ranks below the prototype's count, removing clusters.
    {
        EnergyField f(width, height, xScale);
        for (int p = 0; p < n; ++p)
            if (prototype[p]) f.toggle(p, true);
        for (int r = initial - 1; r >= 0; --r) {
            const int cluster = f.tightest_cluster();
            f.toggle(cluster, false);
            rank[cluster] = static_cast<std::uint32_t>(r);
        }
    }
    // Phase 2 and 3: the remaining ranks, filling voids.  The largest void
    // of the set cells is also the tightest cluster of the empty ones, so one
    // rule serves both halves.
    for (int r = initial; r < n; ++r) {
        const int hole = field.largest_void();
        field.toggle(hole, true);
        rank[hole] = static_cast<std::uint32_t>(r);
    }
    return rank;
}

}  // namespace kavrin::driver
