// The standard error spread: the class of a dot by its ink level, the dot
// and the flag, then that class's row (spread_rows.h).
#include "error_spread.h"

#include "spread_rows.h"

namespace kavrin {

std::int32_t standard_spread(std::int16_t* line, std::uint32_t x, std::int32_t e,
                             std::int32_t level, bool dot, std::int32_t carry, bool flag,
                             bool loweredLimit, const std::int32_t limits[4]) {
    std::int16_t* c = line + x;
    if (level > limits[0]) return apply_spread<kStandardA>(c, e, carry);
    if (!dot) return apply_spread<kStandardB>(c, e, carry);
    if (level > limits[1])
        return flag ? apply_spread<kStandardCFlag>(c, e, carry) : apply_spread<kStandardC>(c, e, carry);
    if (level > limits[2]) return apply_spread<kStandardD>(c, e, carry);
    if (level > limits[3] || (flag && loweredLimit && level > limits[3] - 1))
        return flag ? apply_spread<kStandardEFlag>(c, e, carry) : apply_spread<kStandardE>(c, e, carry);
    return flag ? apply_spread<kStandardFFlag>(c, e, carry) : apply_spread<kStandardF>(c, e, carry);
}

}  // namespace kavrin
