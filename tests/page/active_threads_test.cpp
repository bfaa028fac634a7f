// A page whose running threads change while its lines come in (a job moving
// its processors between pages) gives the bytes of one thread: the wave's
// workers and the stripes' are held back and let go mid-page, from the
// writing thread and from another one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "page/page_fixture.h"

namespace {

struct Case {
    std::int32_t kind;
    bool mono;
    std::int32_t x, y;
};

TEST(ActiveThreads, SharesChangedMidPageKeepTheBytesOfOneThread) {
    // kind 1: the wave on one object; kinds 0 and 2: stripes, an object a
    // worker (engine B's dither and engine A)
    const Case cases[] = {{1, false, 1440, 720}, {1, true, 720, 720}, {0, false, 720, 720}, {2, false, 1440, 720}};
    constexpr std::uint32_t kWidth = 2600, kHeight = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.mono ? " mono" : " colour"));
        kavrin::JobSettings s = pagetest::settings(c.kind, c.mono, 0, c.x, c.y);
        pagetest::Resources res;
        const auto expected = pagetest::reference(s, kWidth, kHeight, res);
        s.threads = 4;
        auto job = kavrin::JobPrinter::create(s, res.fetch());
        ASSERT_TRUE(job);
        std::vector<pagetest::Bytes> lines;
        auto page = job->begin_page(kWidth, kHeight, [&](std::uint32_t, std::span<const std::uint8_t> rows) {
            lines.emplace_back(rows.begin(), rows.end());
        });
        ASSERT_TRUE(page);
        std::atomic<bool> writing{true};
        std::thread other([&] {
            // 0 counts as 1; more than the page has runs them all
            for (unsigned k = 0; writing.load(); k = (k + 1) % 6) {
                page->set_active_threads(k);
                std::this_thread::yield();
            }
        });
        bool written = true;
        for (std::uint32_t y = 0; y < kHeight && written; ++y) {
            // held to one, then all, from the writer too: both while lines wait
            if (y == kHeight / 4) page->set_active_threads(1);
            if (y == kHeight / 2) page->set_active_threads(4);
            written = static_cast<bool>(page->write_line(pagetest::line_samples(s, kWidth, y)));
        }
        writing = false;
        other.join();
        ASSERT_TRUE(written);
        page->set_active_threads(0);  // counts as one: the last lines still go out
        ASSERT_TRUE(page->finish());
        EXPECT_EQ(lines, expected);
    }
}

}  // namespace
