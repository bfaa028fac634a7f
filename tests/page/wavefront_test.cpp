// Engine B on several threads gives the bytes of one: the error-diffusing
// kernels as a wavefront of lines on one object, the dithering ones with an
// object a thread.  Pages wide enough that several lines are in flight at
// once (the wave holds a line some hundreds of dots behind the one before).
#include <gtest/gtest.h>

#include "page/page_fixture.h"

namespace {

using pagetest::Resources;

struct Case {
    std::int32_t kind, variant;
    bool mono;
    std::int32_t colorMode, ratio;
    std::uint32_t bandWidth;
    std::int32_t x, y;
};

std::string name(const Case& c) {
    return "kind " + std::to_string(c.kind) + " variant " + std::to_string(c.variant) +
           (c.mono ? " mono" : " colour mode " + std::to_string(c.colorMode)) + " ratio " +
           std::to_string(c.ratio) + " band " + std::to_string(c.bandWidth) + " at " + std::to_string(c.x) +
           "x" + std::to_string(c.y);
}

std::vector<Case> engine_b_cases() {
    std::vector<Case> cases;
    const std::pair<int, int> resolutions[] = {{720, 720}, {1440, 720}, {720, 360}};
    for (std::int32_t kind : {0, 1, 3})
        for (std::int32_t variant : {0, 1, 2}) {
            if (variant != 0 && kind != 3) continue;
            for (bool mono : {false, true})
                for (std::int32_t colorMode : {1, 2}) {
                    if (mono && colorMode != 2) continue;
                    for (auto [x, y] : resolutions) cases.push_back({kind, variant, mono, colorMode, 0, 0, x, y});
                }
        }
    // input ratios and bands cut into pieces (the bookkeeping between
    // bands, and odd counts) on the diffusing kernels
    for (std::int32_t ratio : {-1, 1})
        for (bool mono : {false, true}) cases.push_back({1, 0, mono, 2, ratio, 0, 720, 720});
    for (std::uint32_t band : {509u, 37u}) {
        cases.push_back({1, 0, false, 2, 0, band, 1440, 720});
        cases.push_back({1, 0, true, 2, 0, band, 720, 720});
        cases.push_back({3, 0, false, 2, 1, band, 720, 720});
    }
    return cases;
}

constexpr std::uint32_t kWidth = 2600, kHeight = 24;

TEST(Wavefront, EngineBOnTwoToEightThreadsEqualsTheDirectChain) {
    for (const Case& c : engine_b_cases()) {
        SCOPED_TRACE(name(c));
        kavrin::JobSettings s = pagetest::settings(c.kind, c.mono, c.ratio, c.x, c.y);
        s.variant = c.variant;
        s.colorMode = c.colorMode;
        s.bandWidth = c.bandWidth;
        Resources res;
        const auto expected = pagetest::reference(s, kWidth, kHeight, res);
        ASSERT_NO_FATAL_FAILURE(pagetest::expect_lines_on_threads(s, kWidth, kHeight, expected, res, {2u, 3u, 8u}));
    }
}

TEST(Wavefront, TallPagesGoRoundTheLineRingManyTimes) {
    // many more lines than the pipeline holds: the caller waits for free
    // lines and the sink takes them in batches, round and round; colour is
    // packed on the workers, grey read as written
    constexpr std::uint32_t width = 700, height = 300;
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "colour");
        kavrin::JobSettings s = pagetest::settings(1, mono, 0, 1440, 720);
        Resources res;
        const auto expected = pagetest::reference(s, width, height, res);
        ASSERT_NO_FATAL_FAILURE(pagetest::expect_lines_on_threads(s, width, height, expected, res, {2u, 4u, 7u}));
    }
}

TEST(Wavefront, ManyShortPagesOfOneJob) {
    // a page per object: the wave of each page starts on fresh error lines,
    // also when the pages follow each other at once
    kavrin::JobSettings s = pagetest::settings(1, false, 0, 1440, 720);
    Resources res;
    const auto expected = pagetest::reference(s, 1100, 5, res);
    s.threads = 4;
    auto job = kavrin::JobPrinter::create(s, res.fetch());
    ASSERT_TRUE(job);
    for (int n = 0; n < 20; ++n) {
        std::vector<pagetest::Bytes> lines;
        auto page = job->begin_page(1100, 5, [&](std::uint32_t, std::span<const std::uint8_t> rows) {
            lines.emplace_back(rows.begin(), rows.end());
        });
        ASSERT_TRUE(page);
        for (std::uint32_t y = 0; y < 5; ++y) ASSERT_TRUE(page->write_line(pagetest::line_samples(s, 1100, y)));
        ASSERT_TRUE(page->finish());
        ASSERT_EQ(lines, expected) << "page " << n;
    }
}

}  // namespace
