// Error-line bookkeeping: which columns a band finds stale.
#include "engine_b_fixture.h"
#include "halftone_b/kernels.h"

namespace kavrin {
namespace {

using testing::EngineB;
using testing::LutFixture;
using testing::engine_b_params;

// Sets a history (last line and last end column), runs the bookkeeping for one band and checks
// which error cells became zero. The cells are filled with a non-zero mark first, so a zero means
// a cleared column. Each call stores its own line and end as the history for the next one, so the
// order of calls matters.
constexpr std::uint32_t kWidth = 100;

struct Bookkept : ::testing::Test {
    LutFixture f;
    EngineB b{engine_b_params(1, 1, 720, 720, kWidth), f.lut};
    std::int16_t* lines[4] = {};

    void SetUp() override {
        ASSERT_EQ(b.setup(), RC_OK);
        // Each pointer stands at column 0 with spare cells on both sides, so columns -30 to 129
        // can be addressed.
        for (int k = 0; k < 4; ++k) lines[k] = error_line(b.o(), k);
        mark();
    }
    // Every cell, spares included, non-zero.
    void mark() {
        for (int k = 0; k < 4; ++k)
            for (std::int32_t x = -30; x < static_cast<std::int32_t>(kWidth) + 30; ++x) lines[k][x] = 7;
    }
    void run(std::uint32_t line, std::uint32_t start, std::uint32_t end, int lineCount = 4) {
        error_line_bookkeeping(b.o(), lines, lineCount, line, start, end);
    }
    // The cleared columns of line k as [from, to); checks they form one run.
    std::pair<std::int32_t, std::int32_t> cleared(int k) {
        std::int32_t from = -1, to = -1;
        for (std::int32_t x = -30; x < static_cast<std::int32_t>(kWidth) + 30; ++x) {
            if (lines[k][x] != 0) continue;
            if (from < 0) from = x;
            EXPECT_TRUE(to < 0 || to == x) << "gap before column " << x;
            to = x + 1;
        }
        // The end is exclusive, and 0, 0 stands for nothing cleared: clearing columns 20 to 39
        // gives 20, 40.
        return from < 0 ? std::pair{0, 0} : std::pair{from, to};
    }
};

TEST_F(Bookkept, RulesAfterAPreviousBand) {
    struct Case {
        const char* name;
        std::uint32_t lastLine, lastEnd, line, start, end;
        std::int32_t from, to;
    } cases[] = {
        {"first band, line 0", 0, 0, 0, 0, 10, 0, 0},
        {"first band, line 1", 0, 0, 1, 40, 50, 0, 0},
        {"first band, line 2 (a)", 0, 0, 2, 40, 50, 0, 100},
        {"lines skipped (a)", 40, 60, 45, 10, 20, 0, 100},
        {"left of the first band of line 31 (b)", 30, 60, 31, 10, 20, 0, 10},
        {"line 31 from column 0", 30, 60, 31, 0, 20, 0, 0},
        {"line 30 is not a clearing line", 29, 60, 30, 10, 20, 0, 0},
        {"between bands of line 31 (c)", 31, 20, 31, 40, 50, 20, 40},
        {"overlapping bands of line 31", 31, 45, 31, 40, 50, 0, 0},
        {"repeat of line 30", 30, 20, 30, 40, 50, 0, 0},
        {"right of the last band of line 31 (d)", 31, 50, 32, 5, 10, 50, 100},
        {"line 31 ended at the line's end", 31, 100, 32, 5, 10, 0, 0},
        {"line 33 after line 32 is not rule d", 32, 50, 33, 5, 10, 0, 0},
        {"line 47 after line 46 (b)", 46, 80, 47, 3, 10, 0, 3},
        {"a line lower than the last", 50, 30, 20, 40, 50, 0, 0},
        {"line 0 follows the highest line number (d)", 0xFFFFFFFFu, 30, 0, 40, 50, 30, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark();
        b.o().lastLine = c.lastLine;
        b.o().lastEnd = c.lastEnd;
        run(c.line, c.start, c.end);
        for (int k = 0; k < 4; ++k) {
            const auto [from, to] = cleared(k);
            EXPECT_EQ(from, c.from) << "line " << k;
            EXPECT_EQ(to, c.to) << "line " << k;
        }
        // The history is stored in each case, also when nothing was cleared or the line number
        // went down.
        EXPECT_EQ(b.o().lastLine, c.line);
        EXPECT_EQ(b.o().lastEnd, c.end);
    }
}

// Two bands of line 31 and the first of line 32, as they follow each other.
TEST_F(Bookkept, ASequenceOfBandsAcrossTheClearingLine) {
    b.o().lastLine = 30;
    b.o().lastEnd = 60;
    run(31, 10, 20);
    EXPECT_EQ(cleared(0), (std::pair{0, 10}));
    mark();
    run(31, 40, 50);
    EXPECT_EQ(cleared(0), (std::pair{20, 40}));
    mark();
    run(32, 5, 30);
    EXPECT_EQ(cleared(0), (std::pair{50, 100}));
}

TEST_F(Bookkept, OnlyTheGivenLinesAreCleared) {
    run(5, 0, 10, 2);
    EXPECT_EQ(cleared(0), (std::pair{0, 100}));
    EXPECT_EQ(cleared(1), (std::pair{0, 100}));
    EXPECT_EQ(cleared(2), (std::pair{0, 0}));
    EXPECT_EQ(cleared(3), (std::pair{0, 0}));
}

}  // namespace
}  // namespace kavrin
