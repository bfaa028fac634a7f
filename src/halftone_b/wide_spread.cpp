// The wide error spread: the no-dot class whatever the level, else the class
// by ink level, then that class's row (spread_rows.h).
#include "wide_spread.h"

#include "spread_rows.h"

namespace kavrin {

std::int32_t wide_spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                         bool dot, std::int32_t carry, bool flag, const std::int32_t limits[4]) {
    std::int16_t* c = line + x;
    if (!dot) return flag ? apply_spread<kWideNoDotFlag>(c, e, carry) : apply_spread<kWideNoDot>(c, e, carry);
    if (level > limits[0]) return apply_spread<kWide1>(c, e, carry);
    if (level > limits[1]) return apply_spread<kWide2>(c, e, carry);
    if (level > limits[2]) return apply_spread<kWide3>(c, e, carry);
    if (level > limits[3]) return apply_spread<kWide4>(c, e, carry);
    return apply_spread<kWide5>(c, e, carry);
}

}  // namespace kavrin
