// A matrix row's thresholds along a band, laid out once per band so that
// the thresholds of a SIMD step's pixels are one unaligned load.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kavrin {

// The thresholds of the band's converted pixels from pixel 0 on.  The
// column advances by the pixel repeat and restarts at 0 when it passes the
// width, so after the lead pixels up to the first restart the sequence
// repeats with the period ceil(width / repeat).  MaxLanes: the widest step.
template <std::uint32_t MaxLanes>
struct ThresholdRunOf {
    static constexpr std::uint32_t kMaxLanes = MaxLanes;
    std::uint32_t lead;
    std::uint32_t period;
    std::uint8_t cells[2 * 256 + kMaxLanes];

    // The phase kMaxLanes or fewer pixels later.
    std::uint32_t advance(std::uint32_t phase, std::uint32_t pixels) const {
        phase += pixels;
        return phase < lead + period ? phase : lead + (phase - lead) % period;
    }
};

using ThresholdRun = ThresholdRunOf<16>;

template <std::uint32_t MaxLanes>
inline void lay_out_thresholds(const std::uint8_t* row, std::uint32_t W, std::uint32_t column, std::uint32_t step,
                               ThresholdRunOf<MaxLanes>& run) {
    run.lead = (W - column + step - 1) / step;
    run.period = (W + step - 1) / step;
    const std::uint32_t cells = run.lead + run.period + MaxLanes;
    if (step == 1) {  // the row from the column on, then whole rows: copies instead of a walk
        std::memcpy(run.cells, row + column, run.lead);
        for (std::uint32_t j = run.lead; j < cells; j += W) std::memcpy(run.cells + j, row, std::min(W, cells - j));
        return;
    }
    for (std::uint32_t j = 0; j < cells; ++j) {
        run.cells[j] = row[column];
        column += step;
        if (column >= W) column = 0;
    }
}

}  // namespace kavrin
