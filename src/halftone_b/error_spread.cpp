// The standard error spread: the class of a dot by its ink level, the dot
// and the flag, then that class's row (spread_rows.h, which holds the choice).
#include "error_spread.h"

#include "spread_rows.h"

namespace kavrin {

std::int32_t standard_spread(std::int16_t* line, std::uint32_t x, std::int32_t e,
                             std::int32_t level, bool dot, std::int32_t carry, bool flag,
                             bool loweredLimit, const std::int32_t limits[4]) {
    return standard_spread_at<1>(line + x, e, level, dot, carry, flag, loweredLimit, limits);
}

}  // namespace kavrin
