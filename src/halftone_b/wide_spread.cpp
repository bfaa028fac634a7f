// The wide error spread: a no-dot class and five classes by ink level,
// reaching up to 23 columns right and 21 left, each written out cell by cell.
#include "wide_spread.h"

namespace kavrin {

namespace {

// Adds n to a cell, wrapping modulo 65536.
inline void add(std::int16_t* cell, std::int32_t n) {
    *cell = static_cast<std::int16_t>(*cell + n);
}

}  // namespace

std::int32_t wide_spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                         bool dot, std::int32_t carry, bool flag, const std::int32_t limits[4]) {
    std::int16_t* c = line + x;
    const std::int32_t e2 = 2 * e, e3 = 3 * e, e4 = 4 * e, e8 = 8 * e;

    if (!dot) {  // whatever the level
        if (flag) {
            add(c + 1, e8);
            add(c + 2, e4);
            add(c - 3, e4);
            add(c - 2, e4);
            add(c - 1, e4);
        } else {
            add(c + 1, e4);
            add(c + 2, e4);
            add(c + 3, e4);
            add(c - 2, e4);
            add(c - 1, e8);
        }
        *c = static_cast<std::int16_t>(carry + e8);
        return 0;
    }
    if (level > limits[0]) {  // class 1
        add(c + 1, e4);
        add(c + 2, e4);
        add(c + 3, e2);
        add(c + 4, e2);
        add(c - 4, e2);
        add(c - 3, e2);
        add(c - 2, e4);
        add(c - 1, e4);
        *c = static_cast<std::int16_t>(carry + e4);
        return e4;
    }
    if (level > limits[1]) {  // class 2
        add(c + 1, e3);
        add(c + 2, e3);
        add(c + 3, e3);
        add(c + 4, e2);
        add(c + 5, e2);
        add(c + 6, e);
        add(c + 7, e);
        add(c - 7, e);
        add(c - 6, e);
        add(c - 5, e2);
        add(c - 4, e2);
        add(c - 3, e3);
        add(c - 2, e3);
        add(c - 1, e3);
        *c = static_cast<std::int16_t>(carry + e2);
        return 0;
    }
    if (level > limits[2]) {  // class 3
        add(c + 1, e2);
        add(c + 2, e2);
        add(c + 3, e2);
        add(c + 4, e2);
        add(c + 5, e2);
        add(c + 6, e);
        add(c + 7, e);
        add(c + 8, e);
        add(c + 9, e);
        add(c + 10, e);
        add(c - 10, e);
        add(c - 9, e);
        add(c - 8, e);
        add(c - 7, e);
        add(c - 6, e);
        add(c - 5, e2);
        add(c - 4, e2);
        add(c - 3, e2);
        add(c - 2, e2);
        add(c - 1, e2);
        *c = static_cast<std::int16_t>(carry + e2);
        return 0;
    }
    if (level > limits[3]) {  // class 4
        add(c + 1, e2);
        add(c + 2, e);
        add(c + 3, e);
        add(c + 4, e);
        add(c + 5, e);
        add(c + 6, e);
        add(c + 7, e);
        add(c + 8, e);
        add(c + 9, e);
        add(c + 10, e);
        add(c + 11, e);
        add(c + 12, e);
        add(c + 13, e);
        add(c + 14, e);
        add(c - 14, e);
        add(c - 13, e);
        add(c - 12, e);
        add(c - 11, e);
        add(c - 10, e);
        add(c - 9, e);
        add(c - 8, e);
        add(c - 7, e);
        add(c - 6, e);
        add(c - 5, e);
        add(c - 4, e);
        add(c - 3, e);
        add(c - 2, e);
        add(c - 1, e2);
        *c = static_cast<std::int16_t>(carry + e);
        return e;
    }
    // class 5: the widest, half shares on the far cells (h rounds down).
    const std::int32_t h = e >> 1;
    add(c + 1, e);
    add(c + 2, e);
    add(c + 3, e);
    add(c + 4, e);
    add(c + 5, e);
    add(c + 6, e);
    add(c + 7, e);
    add(c + 8, e);
    add(c + 9, e);
    add(c + 10, h);
    add(c + 11, h);
    add(c + 12, h);
    add(c + 13, h);
    add(c + 14, h);
    add(c + 15, h);
    add(c + 16, h);
    add(c + 17, h);
    add(c + 18, h);
    add(c + 19, h);
    add(c + 20, h);
    add(c + 21, h);
    add(c + 22, h);
    add(c + 23, h);
    add(c - 21, h);
    add(c - 20, h);
    add(c - 19, h);
    add(c - 18, h);
    add(c - 17, h);
    add(c - 16, h);
    add(c - 15, h);
    add(c - 14, h);
    add(c - 13, h);
    add(c - 12, h);
    add(c - 11, h);
    add(c - 10, h);
    add(c - 9, e);
    add(c - 8, e);
    add(c - 7, e);
    add(c - 6, e);
    add(c - 5, e);
    add(c - 4, e);
    add(c - 3, e);
    add(c - 2, e);
    add(c - 1, e);
    *c = static_cast<std::int16_t>(carry + h);
    return h;
}

}  // namespace kavrin
