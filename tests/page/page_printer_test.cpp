// The page printer gives the planes of a direct band-by-band chain, on one
// thread or several, and names the step of every failure.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "page/page_fixture.h"

namespace {

using pagetest::Resources;

// Prints generated pages through JobPrinter and compares the rows handed to the sink with rows
// built band by band in the fixture, over a grid of kinds, ratios, band widths and resolutions.
// Both sides draw on one Resources object, which caches a resource at its first fetch. The path is
// create, begin_page, one write_line for each line from the top, then finish. The later tests
// leave that path on purpose, with a missing resource, a line of the wrong length, an early finish
// and a page dropped halfway.
struct Case {
    std::int32_t kind;
    bool mono;
    std::int32_t ratio;
    std::uint32_t bandWidth;
    std::int32_t x, y;
};

std::string name(const Case& c) {
    return "kind " + std::to_string(c.kind) + (c.mono ? " mono" : " colour") + " ratio " +
           std::to_string(c.ratio) + " band " + std::to_string(c.bandWidth) + " at " +
           std::to_string(c.x) + "x" + std::to_string(c.y);
}

// Kinds 0, 1 and 3 take three ratios and kind 2 takes four, which makes 13 pairs. Two colour
// modes, two band widths and two resolutions bring that to 104 cases.
std::vector<Case> every_case() {
    std::vector<Case> cases;
    for (std::int32_t kind : {0, 1, 2, 3})
        for (bool mono : {false, true})
            for (std::int32_t ratio : {-1, 0, 1, 2}) {
                if (ratio == 2 && kind != 2) continue;  // engine B knows -1, 0 and 1
                // Band 0 means the full page width. Band 13 is rounded down to whole dot units, so
                // with a unit of 1 the second band starts at dot 13, which is bit 5 of byte 1.
                // That exercises bands that begin inside a byte shared with their neighbour.
                for (std::uint32_t band : {0u, 13u})
                    for (auto res : {std::pair{720, 720}, std::pair{1440, 720}})
                        cases.push_back({kind, mono, ratio, band, res.first, res.second});
            }
    return cases;
}

// Odd widths, whole dot units: 4 x 16-line stripes and a part stripe.
constexpr std::uint32_t kHeight = 70;
// The width must be a multiple of the dot unit or begin_page refuses it. The factor 19 is odd, so
// a unit of 1, 2 or 3 leaves a partly used last byte: 19, 38 or 57 dots.
std::uint32_t width_for(const kavrin::JobSettings& s) { return kavrin::line_layout(s).dotUnit * 19; }

TEST(PagePrinter, PlanesEqualTheDirectChainOnEveryThreadCount) {
    for (const Case& c : every_case()) {
        SCOPED_TRACE(name(c));
        kavrin::JobSettings s = pagetest::settings(c.kind, c.mono, c.ratio, c.x, c.y);
        s.bandWidth = c.bandWidth;
        const std::uint32_t width = width_for(s);
        Resources res;
        const auto expected = pagetest::reference(s, width, kHeight, res);
        ASSERT_NO_FATAL_FAILURE(pagetest::expect_lines_on_threads(s, width, kHeight, expected, res, {1u, 3u, 4u, 8u}));
    }
}

TEST(PagePrinter, WideLinesOnThreadsEqualTheDirectChain) {
    // lines of thousands of samples, which the workers pack in pieces: the
    // pieces' seams and the short last piece, one and two samples a dot
    for (std::int32_t kind : {2, 0})
        for (std::int32_t ratio : {0, -1}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " ratio " + std::to_string(ratio));
            kavrin::JobSettings s = pagetest::settings(kind, false, ratio, 1440, 720);
            const std::uint32_t width = kavrin::line_layout(s).dotUnit * 1201;
            Resources res;
            const auto expected = pagetest::reference(s, width, 20, res);
            s.threads = 3;
            EXPECT_EQ(pagetest::print(s, width, 20, res).lines, expected);
        }
}

TEST(PagePrinter, EngineAStripesEqualOneObjectForEveryHalftoneType) {
    // one object a stripe is exact only if engine A keeps nothing from line
    // to line: every type, every input ratio
    for (int type : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10})
        for (std::int32_t ratio : {-1, 0, 1, 2}) {
            SCOPED_TRACE("type " + std::to_string(type) + " ratio " + std::to_string(ratio));
            Resources res;
            res.replace[sample::kEngineAHeader] = pagetest::engine_a_header(type);
            kavrin::JobSettings s = pagetest::settings(2, false, ratio);
            const std::uint32_t width = width_for(s);
            const pagetest::Page one = pagetest::print(s, width, kHeight, res);
            for (unsigned threads : {2u, 4u, 8u}) {
                s.threads = threads;
                EXPECT_EQ(pagetest::print(s, width, kHeight, res).lines, one.lines) << threads;
            }
            EXPECT_EQ(one.lines, pagetest::reference(s, width, kHeight, res));
        }
}

TEST(PagePrinter, LongPagesCycleTheStripesInLineOrder) {
    // far more stripes than a page keeps in flight, with a sink and a caller
    // that stall now and then: the caller runs out of stripes and waits for
    // several, the sink waits for several finished in order, or for fewer
    // when the caller or the page's end waits on it
    std::atomic<std::uint32_t> spun{0};
    auto stall = [&](int n) {
        for (int i = 0; i < n; ++i) spun.fetch_add(1, std::memory_order_relaxed);
    };
    for (std::int32_t kind : {2, 0})
        for (unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(threads) + " threads");
            kavrin::JobSettings s = pagetest::settings(kind, false, 0);
            const std::uint32_t width = 24, height = 16 * 90 + 5;
            Resources res;
            const pagetest::Page one = pagetest::print(s, width, height, res);
            s.threads = threads;
            auto job = kavrin::JobPrinter::create(s, res.fetch());
            ASSERT_TRUE(job);
            pagetest::Page page;
            auto p = job->begin_page(width, height, [&](std::uint32_t line, std::span<const std::uint8_t> rows) {
                if (line % 400 == 0) stall(2'000'000);  // the caller fills every stripe and waits
                page.order.push_back(line);
                page.lines.emplace_back(rows.begin(), rows.end());
            });
            ASSERT_TRUE(p);
            for (std::uint32_t y = 0; y < height; ++y) {
                if (y % 89 < 8) stall(20'000);  // the workers and the sink run dry
                ASSERT_TRUE(p->write_line(pagetest::line_samples(s, width, y)));
            }
            ASSERT_TRUE(p->finish());
            ASSERT_EQ(page.lines.size(), height);
            for (std::uint32_t y = 0; y < height; ++y) {
                ASSERT_EQ(page.order[y], y) << "sink out of line order";
                ASSERT_EQ(page.lines[y], one.lines[y]) << "line " << y;
            }
        }
}

TEST(PagePrinter, EachPageStartsAfresh) {
    // engine B's error lines, engine A's objects kept from page to page: the
    // pages of one job equal one-page jobs, also after a page of another
    // width and after a page dropped unfinished
    for (std::int32_t kind : {1, 2})
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(threads) + " threads");
            kavrin::JobSettings s = pagetest::settings(kind, false, 0);
            s.threads = threads;
            Resources res;
            auto job = kavrin::JobPrinter::create(s, res.fetch());
            ASSERT_TRUE(job);
            const pagetest::Page single = pagetest::print(s, 40, 20, res);
            const pagetest::Page wide = pagetest::print(s, 56, 20, res);
            const std::uint32_t widths[] = {40, 40, 56, 40, 40};
            for (int n = 0; n < 5; ++n) {
                const std::uint32_t width = widths[n];
                std::vector<pagetest::Bytes> lines;
                auto page = job->begin_page(width, 20, [&](std::uint32_t, std::span<const std::uint8_t> rows) {
                    lines.emplace_back(rows.begin(), rows.end());
                });
                ASSERT_TRUE(page);
                EXPECT_EQ(page->plane_count(), 4u);
                EXPECT_EQ(page->row_bytes(), (width + 7) / 8);
                EXPECT_EQ(page->line_bytes(), 3u * width);
                const std::uint32_t written = n == 3 ? 7 : 20;  // page 3 is dropped
                for (std::uint32_t y = 0; y < written; ++y)
                    ASSERT_TRUE(page->write_line(pagetest::line_samples(s, width, y)));
                if (n == 3) continue;
                ASSERT_TRUE(page->finish());
                EXPECT_EQ(lines, width == 40 ? single.lines : wide.lines) << "page " << n;
            }
        }
}

TEST(PagePrinter, FailuresNameTheStepAndCarryTheCode) {
    struct Failure {
        const char* what;
        std::int32_t missing;  // resource made missing, or -1
        std::int32_t x;
        ResultCode code;
        const char* message;
        kavrin::JobStep step;
        std::int32_t resource;
        bool resourceMissing;
    };
    using kavrin::JobStep;
    const Failure table[] = {
        {"no index", 0, 720, RC_FAILED, "CmSetResourceThk with the resource index 0 (not found)",
         JobStep::ResourceIndex, 0, true},
        {"no table", sample::kLutResource, 720, RC_FAILED,
         "CmSetResourceThk with lookup-table resource 10 (not found)", JobStep::LookupTable, sample::kLutResource,
         true},
        {"resolution", -1, 300, RC_RESOURCE_NOT_FOUND,
         "CmSetResourceThk with the resource index 0: no entry fits kind 2", JobStep::ResourceIndex, 0, false},
        {"matrix", sample::kEngineAScreen, 720, RC_FAILED, "HalftoneSetResourceThk with resource 312 (not found)",
         JobStep::HalftoneResource, sample::kEngineAScreen, true},
    };
    for (const Failure& f : table) {
        SCOPED_TRACE(f.what);
        Resources res;
        if (f.missing >= 0) res.replace[f.missing] = {};
        kavrin::JobSettings s = pagetest::settings(2, false, 0, f.x, f.x);
        auto job = kavrin::JobPrinter::create(s, res.fetch());
        kavrin::JobError e;
        if (!job) {
            e = job.error();
        } else {
            auto page = job->begin_page(8, 1, [](std::uint32_t, std::span<const std::uint8_t>) {});
            ASSERT_FALSE(page);
            e = page.error();
        }
        EXPECT_EQ(e.code, f.code) << e.describe();
        EXPECT_EQ(e.message.rfind(f.message, 0), 0u) << e.message;
        EXPECT_NE(e.describe().find(e.name()), std::string::npos);
        EXPECT_EQ(e.step, f.step);
        EXPECT_EQ(e.resource, f.resource);
        EXPECT_EQ(e.resourceMissing, f.resourceMissing);
        EXPECT_TRUE(e.library());
    }
}

TEST(PagePrinter, RefusesBadPagesAndLines) {
    Resources res;
    kavrin::JobSettings s = pagetest::settings(2, false, 2);  // three dots a pixel
    auto job = kavrin::JobPrinter::create(s, res.fetch());
    ASSERT_TRUE(job);
    auto sink = [](std::uint32_t, std::span<const std::uint8_t>) {};
    EXPECT_EQ(job->begin_page(10, 4, sink).code(), RC_BAD_PARAMETER) << "not whole pixels";
    EXPECT_EQ(job->begin_page(0, 4, sink).code(), RC_BAD_PARAMETER);
    for (unsigned threads : {1u, 4u}) {
        s.threads = threads;
        auto job2 = kavrin::JobPrinter::create(s, res.fetch());
        ASSERT_TRUE(job2);
        std::uint32_t delivered = 0;
        auto page = job2->begin_page(9, 2, [&](std::uint32_t, std::span<const std::uint8_t>) { ++delivered; });
        ASSERT_TRUE(page);
        const pagetest::Bytes line(page->line_bytes(), 128);
        auto short_line = page->write_line(std::span(line).first(line.size() - 1));
        EXPECT_EQ(short_line.code(), RC_FAILED);
        EXPECT_NE(short_line.error().message.find("needs 27"), std::string::npos) << short_line.error().message;
        EXPECT_EQ(short_line.error().step, kavrin::JobStep::Page) << "the page printer's own refusal";
        EXPECT_FALSE(short_line.error().library());
        ASSERT_TRUE(page->write_line(line));
        auto early = page->finish();
        EXPECT_EQ(early.code(), RC_FAILED);
        EXPECT_NE(early.error().message.find("after 1 of 2 lines"), std::string::npos);
        EXPECT_EQ(delivered, 1u) << "the lines written reach the sink";
        EXPECT_FALSE(page->write_line(line)) << "nothing after finish";

        // the page's own height is all it takes
        auto full = job2->begin_page(9, 2, [](std::uint32_t, std::span<const std::uint8_t>) {});
        ASSERT_TRUE(full);
        ASSERT_TRUE(full->write_line(line));
        ASSERT_TRUE(full->write_line(line));
        auto extra = full->write_line(line);
        EXPECT_EQ(extra.code(), RC_FAILED);
        EXPECT_NE(extra.error().message.find("line 2 is past the page height"), std::string::npos)
            << extra.error().message;
    }
}

TEST(PagePrinter, AFailedBandEndsThePageWithItsStepOnEveryThreadCount) {
    // an engine A entry without its screen matrix: every band call fails,
    // on the caller's thread or a worker's; the page stops, nothing reaches
    // the sink, and the job's threads serve its next page just as well
    Resources res;
    res.replace[sample::kEngineAHeader] = pagetest::engine_a_header(2, false);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        kavrin::JobSettings s = pagetest::settings(2, false, 0);
        s.threads = threads;
        auto job = kavrin::JobPrinter::create(s, res.fetch());
        ASSERT_TRUE(job);
        for (int n = 0; n < 2; ++n) {
            std::uint32_t delivered = 0;
            const std::uint32_t width = 24, height = 16 * 40;
            auto page = job->begin_page(width, height, [&](std::uint32_t, std::span<const std::uint8_t>) { ++delivered; });
            ASSERT_TRUE(page);
            const pagetest::Bytes line = pagetest::line_samples(s, width, 0);
            std::uint32_t written = 0;
            while (written < height && page->write_line(line)) ++written;
            EXPECT_LT(written, height) << "page " << n << ": write_line reports the failure";
            auto r = page->finish();
            ASSERT_FALSE(r) << "page " << n;
            EXPECT_EQ(r.error().step, kavrin::JobStep::Halftone) << r.error().message;
            EXPECT_EQ(r.error().code, RC_FAILED);
            EXPECT_EQ(delivered, 0u);
        }
    }
}

TEST(PagePrinter, APageBegunBeforeTheLastEndedStillPrints) {
    // pages of a job are printed one at a time, but a driver that begins
    // the next before it ends the last still gets both pages, and a failed
    // page dropped while the next one runs does not wait on it
    Resources res;
    kavrin::JobSettings s = pagetest::settings(2, false, 0);
    const std::uint32_t width = 24, height = 16 * 12 + 3;
    const pagetest::Page one = pagetest::print(s, width, height, res);
    s.threads = 3;
    auto job = kavrin::JobPrinter::create(s, res.fetch());
    ASSERT_TRUE(job);
    std::vector<pagetest::Bytes> first, second;
    auto sink_into = [](std::vector<pagetest::Bytes>& to) {
        return [&to](std::uint32_t, std::span<const std::uint8_t> rows) { to.emplace_back(rows.begin(), rows.end()); };
    };
    auto a = job->begin_page(width, height, sink_into(first));
    ASSERT_TRUE(a);
    for (std::uint32_t y = 0; y < 40; ++y) ASSERT_TRUE(a->write_line(pagetest::line_samples(s, width, y)));
    auto b = job->begin_page(width, height, sink_into(second));
    ASSERT_TRUE(b);
    for (std::uint32_t y = 0; y < height; ++y) ASSERT_TRUE(b->write_line(pagetest::line_samples(s, width, y)));
    ASSERT_TRUE(b->finish());
    for (std::uint32_t y = 40; y < height; ++y) ASSERT_TRUE(a->write_line(pagetest::line_samples(s, width, y)));
    ASSERT_TRUE(a->finish());
    EXPECT_EQ(first, one.lines);
    EXPECT_EQ(second, one.lines);

    // a page whose threads stopped on a failure, still held while the next begins
    res.replace[sample::kEngineAHeader] = pagetest::engine_a_header(2, false);
    auto failing = kavrin::JobPrinter::create(s, res.fetch());
    ASSERT_TRUE(failing);
    auto begun = failing->begin_page(width, height, [](std::uint32_t, std::span<const std::uint8_t>) {});
    ASSERT_TRUE(begun);
    std::optional<kavrin::PagePrinter> c(std::move(*begun));
    const pagetest::Bytes line = pagetest::line_samples(s, width, 0);
    for (std::uint32_t y = 0; y < height && c->write_line(line); ++y) {
    }
    auto d = failing->begin_page(width, height, [](std::uint32_t, std::span<const std::uint8_t>) {});
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->write_line(line));
    c.reset();  // dropped while the next page runs
    EXPECT_FALSE(d->finish());
}

TEST(PagePrinter, DroppedPageStopsItsThreads) {
    Resources res;
    kavrin::JobSettings s = pagetest::settings(1, false, 0);
    s.threads = 4;
    auto job = kavrin::JobPrinter::create(s, res.fetch());
    ASSERT_TRUE(job);
    {
        auto page = job->begin_page(64, 500, [](std::uint32_t, std::span<const std::uint8_t>) {});
        ASSERT_TRUE(page);
        // 100 of 500 lines are written, so the page is destroyed with most of its lines
        // outstanding and no call to finish. If its threads waited for the missing lines, the test
        // would hang at the closing brace.
        for (std::uint32_t y = 0; y < 100; ++y) ASSERT_TRUE(page->write_line(pagetest::line_samples(s, 64, y)));
    }  // dropped unfinished
    EXPECT_EQ(pagetest::print(s, 64, 30, res).lines.size(), 30u) << "the job goes on";
}

}  // namespace
