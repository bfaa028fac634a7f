// The standard spread: the class chosen at each limit and its cells.
#include <map>

#include "halftone_b/error_spread.h"
#include "engine_b_fixture.h"

namespace kavrin {
namespace {

// Checks how standard_spread shares out the error of one dot: which row of weights it picks from
// the level, the dot and the two flags, which cells get a part, and what carry it returns. Among
// printed dots, a lower level gets a wider row. Neighbouring cells are added to, while the dot's
// own cell is overwritten with its part plus the incoming carry.
constexpr std::int32_t kLimits[4] = {55, 22, 8, 3};

// Cell weights by offset from the dot (0 = the dot's own cell, without the carry).
using Weights = std::map<int, int>;

Weights range(int from, int to, int w, Weights base = {}) {
    // Adds to base instead of replacing, so nested calls build a row from stretches; an offset not
    // yet in the map starts at 0.
    for (int k = from; k <= to; ++k) base[k] += w;
    return base;
}

const Weights kRowA = {{1, 8}, {2, 4}, {-2, 4}, {-1, 4}, {0, 8}};
const Weights kRowB = {{1, 8}, {2, 4}, {-2, 4}, {-1, 8}, {0, 8}};
// The rows ending in q belong to a set flag and only move weight: here two parts go from the dot's
// own cell to offset 5.
const Weights kRowCq = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}, {0, 4}};
const Weights kRowC = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}, {0, 6}};
const Weights kRowD = range(-7, -6, 1, range(-5, -2, 2, range(4, 7, 1, range(1, 3, 3, {{-1, 3}, {0, 3}}))));
const Weights kRowEq = range(-10, -5, 1, range(-4, -1, 2, range(5, 10, 1, range(1, 4, 2, {{0, 2}}))));
// Offset 10 is left out on purpose: its part sits at 11, while kRowEq has it at 10.
const Weights kRowE = range(-10, -5, 1, range(-4, -1, 2, range(5, 9, 1, range(1, 4, 2, {{0, 2}, {11, 1}}))));
const Weights kRowFq = range(-15, -15, 1, range(-13, 14, 1));
const Weights kRowF = range(-14, 14, 1);

TEST(StandardSpread, ClassByLevelDotAndFlag) {
    // A level equal to a limit falls in the class below it: with a dot, 55 is C, 22 is D and 8 is
    // E. Level 3 is F, unless flag and lowered are both set, which keeps it in E.
    struct Case {
        const char* name;
        std::int32_t level;
        bool dot, flag, lowered;
        const Weights& weights;
        std::int32_t carry;  // new carry per unit of error
    } cases[] = {
        {"A above limit 0 without a dot", 56, false, false, false, kRowA, 4},
        {"A above limit 0 with a dot", 56, true, true, true, kRowA, 4},
        {"B no dot at limit 0", 55, false, false, false, kRowB, 0},
        {"B no dot at level 0", 0, false, true, true, kRowB, 0},
        {"C at limit 0, flag", 55, true, true, false, kRowCq, 4},
        {"C above limit 1", 23, true, false, false, kRowC, 4},
        {"D at limit 1", 22, true, false, true, kRowD, 3},
        {"D above limit 2", 9, true, true, false, kRowD, 3},
        {"E at limit 2", 8, true, false, false, kRowE, 2},
        {"E above limit 3, flag", 4, true, true, false, kRowEq, 2},
        {"E at limit 3 on the lowered limit", 3, true, true, true, kRowEq, 2},
        {"F at limit 3 without lowering", 3, true, true, false, kRowFq, 1},
        {"F at limit 3 lowered but no flag", 3, true, false, true, kRowF, 1},
        {"F below limit 3 lowered", 2, true, true, true, kRowFq, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t e : {1, -3}) {
            std::vector<std::int16_t> cells(120, 0);
            std::int16_t* line = cells.data() + 30;
            const std::uint32_t x = 30;
            line[x] = 999;  // the own cell is stored, not added to
            const std::int32_t carry = 5;
            // Row A with e = -3 stores 8 * -3 + 5 = -19 in the own cell and returns 4 * -3 = -12.
            EXPECT_EQ(standard_spread(line, x, e, c.level, c.dot, carry, c.flag, c.lowered, kLimits),
                      c.carry * e);
            int total = 0;
            // The offsets run far past the widest reach of 15, so a part written to a wrong cell
            // shows up.
            for (int k = -30; k < 60; ++k) {
                const auto it = c.weights.find(k);
                const int w = it == c.weights.end() ? 0 : it->second;
                total += w;
                EXPECT_EQ(line[x + k], w * e + (k == 0 ? carry : 0)) << "offset " << k;
            }
            // weights is a reference, so its address tells which row the case uses.
            const bool widest = &c.weights == &kRowF || &c.weights == &kRowFq;
            EXPECT_EQ(total + c.carry, widest ? 30 : 32);  // row F drops two parts
        }
    }
}

TEST(StandardSpread, CellsWrapAtSixteenBits) {
    std::vector<std::int16_t> cells(120, 0);
    std::int16_t* line = cells.data() + 30;
    line[31] = 32767;
    standard_spread(line, 30, 2, 100, true, 0, false, false, kLimits);  // row A: +1 gets 8e
    // 32767 + 8 * 2 = 32783, which wraps to 32783 - 65536 = -32753; the sum is not clamped.
    EXPECT_EQ(line[31], -32753);
    line[29] = -32768;
    standard_spread(line, 30, -1, 100, true, 0, false, false, kLimits);  // -1 gets 4e
    // -32768 - 4 = -32772, which wraps to -32772 + 65536 = 32764.
    EXPECT_EQ(line[29], 32764);
}

}  // namespace
}  // namespace kavrin
