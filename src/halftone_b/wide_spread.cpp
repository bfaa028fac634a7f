// The wide error spread: the no-dot class whatever the level, else the class
// by ink level, then that class's row (spread_rows.h, which holds the choice).
#include "wide_spread.h"

#include "spread_rows.h"

namespace kavrin {

std::int32_t wide_spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                         bool dot, std::int32_t carry, bool flag, const std::int32_t limits[4]) {
    return wide_spread_at<1>(line + x, e, level, dot, carry, flag, limits);
}

}  // namespace kavrin
