// The progress bar's estimate of the time left.
#include <gtest/gtest.h>

#include "progress.h"

using namespace std::chrono_literals;

TEST(ProgressEta, FromTheRateSoFar) {
    struct Case {
        std::chrono::steady_clock::duration elapsed;
        std::uint64_t done, total;
        const char* text;
    };
    // The expected text is the elapsed time scaled by the work left over the work done: 10s for 1
    // of 300 leaves 299 times 10s, 2990s, shown as 49m50s.
    const Case cases[] = {
        {1s, 0, 100, "          "},     // nothing done yet: no guess
        {1s, 100, 100, "          "},   // done
        {2s, 50, 100, "ETA   2s  "},
        {1s, 1, 61, "ETA  1m00s"},
        {10s, 1, 300, "ETA 49m50s"},
        {2s, 1, 7201, "ETA  4h00m"},
    };
    for (const Case& c : cases) {
        const std::string eta = kavrin::tool::eta(c.elapsed, c.done, c.total);
        EXPECT_EQ(eta, c.text) << c.done << " of " << c.total;
        // Blank estimates keep the same ten-character width as filled ones.
        EXPECT_EQ(eta.size(), 10u);
    }
}
