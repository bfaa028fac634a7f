// The standard error spread: six classes by ink level, narrow for dense ink
// and wider as the level falls, each written out cell by cell.
#include "error_spread.h"

namespace kavrin {

namespace {

// Adds n to a cell, wrapping modulo 65536.
inline void add(std::int16_t* cell, std::int32_t n) {
    *cell = static_cast<std::int16_t>(*cell + n);
}

}  // namespace

std::int32_t standard_spread(std::int16_t* line, std::uint32_t x, std::int32_t e,
                             std::int32_t level, bool dot, std::int32_t carry, bool flag,
                             bool loweredLimit, const std::int32_t limits[4]) {
    std::int16_t* c = line + x;
    const std::int32_t e2 = 2 * e, e3 = 3 * e, e4 = 4 * e, e8 = 8 * e;

    if (level > limits[0]) {  // A: dense ink, dot or not
        add(c + 1, e8);
        add(c + 2, e4);
        add(c - 2, e4);
        add(c - 1, e4);
        *c = static_cast<std::int16_t>(e8 + carry);
        return e4;
    }
    if (!dot) {  // B
        add(c + 1, e8);
        add(c + 2, e4);
        add(c - 2, e4);
        add(c - 1, e8);
        *c = static_cast<std::int16_t>(e8 + carry);
        return 0;
    }
    if (level > limits[1]) {  // C
        add(c + 1, e4);
        add(c + 2, e4);
        add(c + 3, e2);
        add(c + 4, e2);
        if (flag) add(c + 5, e2);
        add(c - 4, e2);
        add(c - 3, e2);
        add(c - 2, e2);
        add(c - 1, e4);
        *c = static_cast<std::int16_t>(e4 + carry + (flag ? 0 : e2));
        return e4;
    }
    if (level > limits[2]) {  // D
        add(c + 1, e3);
        add(c + 2, e3);
        add(c + 3, e3);
        add(c + 4, e);
        add(c + 5, e);
        add(c + 6, e);
        add(c + 7, e);
        add(c - 7, e);
        add(c - 6, e);
        add(c - 5, e2);
        add(c - 4, e2);
        add(c - 3, e2);
        add(c - 2, e2);
        add(c - 1, e3);
        *c = static_cast<std::int16_t>(e3 + carry);
        return e3;
    }
    if (level > limits[3] || (flag && loweredLimit && level > limits[3] - 1)) {  // E
        add(c + 1, e2);
        add(c + 2, e2);
        add(c + 3, e2);
        add(c + 4, e2);
        add(c + 5, e);
        add(c + 6, e);
        add(c + 7, e);
        add(c + 8, e);
        add(c + 9, e);
        if (flag)
            add(c + 10, e);
        else
            add(c + 11, e);
        add(c - 10, e);
        add(c - 9, e);
        add(c - 8, e);
        add(c - 7, e);
        add(c - 6, e);
        add(c - 5, e);
        add(c - 4, e2);
        add(c - 3, e2);
        add(c - 2, e2);
        add(c - 1, e2);
        *c = static_cast<std::int16_t>(e2 + carry);
        return e2;
    }
    // F: the widest spread; 30 of the 32 parts are passed on.
    for (int k = 1; k <= 14; ++k) add(c + k, e);
    add(flag ? c - 15 : c - 14, e);
    for (int k = 1; k <= 13; ++k) add(c - k, e);
    *c = static_cast<std::int16_t>(e + carry);
    return e;
}

}  // namespace kavrin
