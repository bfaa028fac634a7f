// Translation calls only read their object: many threads may translate
// through one preview or colour-matching object at once, and separate
// halftone objects run side by side.  Built with ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/sample_chain.h"

namespace {

// The per-thread arrays and result vectors below are sized by this, so a new value also needs
// matching rows in the kinds and modes tables; missing ones would silently become 0.
constexpr int kThreads = 8;
constexpr int kRounds = 40;

// Fills a buffer from a linear congruential generator. The same seed gives the same bytes, so a
// thread can rebuild its input instead of sharing it. The byte is taken from bit 17 upwards
// because the low bits of such a generator repeat quickly: the lowest one merely alternates.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 17);
    }
    return v;
}

// Starts kThreads threads, passing each its number, and joins them all before returning. The
// callers' lambdas capture locals by reference, which is valid only because no thread outlives
// this call.
template <typename Fn>
void run_threads(Fn fn) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(fn, t);
    for (auto& th : threads) th.join();
}

TEST(Concurrency, PreviewObjectSharedByThreads) {
    ColorSettings s{};
    s.brightness = 20;
    s.contrast = -10;
    s.saturation = 30;
    s.redShift = 5;
    PreviewOptions o{3, nullptr};
    PreviewObject* obj = nullptr;
    ASSERT_EQ(PreviewNewThk(&s, nullptr, nullptr, nullptr, &o, nullptr, 1, &obj), RC_OK);

    constexpr std::uint32_t kPixels = 500;
    std::vector<std::vector<std::uint8_t>> expected(kThreads);
    // The reference results are made on one thread before the others start, so a mismatch later
    // points to interference between calls.
    for (int t = 0; t < kThreads; ++t) {
        const auto src = pattern(kPixels * 3, t);
        expected[t].resize(src.size());
        ASSERT_EQ(PreviewTranslateColorsThk(obj, kPixels, src.data(), expected[t].data(), 0, nullptr), RC_OK);
    }
    // Each thread writes only its own element, so the counters need no lock, and the checks wait
    // until all threads are joined. The type is int because neighbouring elements of vector<bool>
    // may share a byte.
    std::vector<int> mismatches(kThreads, 0);
    run_threads([&](int t) {
        const auto src = pattern(kPixels * 3, t);
        std::vector<std::uint8_t> dst(src.size());
        for (int r = 0; r < kRounds; ++r) {
            if (PreviewTranslateColorsThk(obj, kPixels, src.data(), dst.data(), 0, nullptr) != RC_OK ||
                dst != expected[t])
                ++mismatches[t];
        }
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(PreviewDeleteThk(obj), RC_OK);
}

TEST(Concurrency, ColorMatchingObjectSharedByThreads) {
    const HalftoneParams p = sample::params(1, 1, 720, 720, 64);
    CmObject* cm = nullptr;
    ASSERT_TRUE(sample::make_cm(p, sample::resource, &cm));

    constexpr std::int32_t kPixels = 2000;
    // The output size depends on the loaded table: 2000 pixels take 6000 bytes in and 2000 *
    // channels bytes out.
    const std::int32_t channels = CmGetLutThk(cm)->channelCount;
    std::vector<std::vector<std::uint8_t>> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        const auto src = pattern(kPixels * 3, 100 + t);
        expected[t].resize(static_cast<std::size_t>(kPixels) * channels);
        ASSERT_EQ(CmTranslateColorsThk(cm, kPixels, src.data(), expected[t].data(), 0, nullptr), RC_OK);
    }
    std::vector<int> mismatches(kThreads, 0);
    run_threads([&](int t) {
        const auto src = pattern(kPixels * 3, 100 + t);
        std::vector<std::uint8_t> dst(expected[t].size());
        for (int r = 0; r < kRounds; ++r) {
            if (CmTranslateColorsThk(cm, kPixels, src.data(), dst.data(), 0, nullptr) != RC_OK ||
                dst != expected[t])
                ++mismatches[t];
        }
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(CmDeleteThk(cm), RC_OK);
}

// One complete print job of the given kind: colour matching, halftone
// object, a few lines of bands; returns the dot planes.
std::vector<std::uint8_t> print_job(std::int32_t kind, std::int32_t colorMode) {
    constexpr std::uint32_t kWidth = 96;
    const HalftoneParams p = sample::params(kind, colorMode, 720, 720, kWidth);
    std::vector<std::uint8_t> out;
    CmObject* cm = nullptr;
    // An empty result stands for a job that could not be set up; the caller asserts that its
    // reference is not empty, so two failed jobs cannot pass as equal.
    if (!sample::make_cm(p, sample::resource, &cm)) return out;
    HalftoneObject* ht = nullptr;
    if (sample::make_halftone(p, CmGetLutThk(cm), sample::resource, &ht)) {
        const std::uint32_t stride = kWidth / 8;
        const std::size_t bytesPerPixel = colorMode != 0 ? 4 : 1;  // widest input layout
        for (std::uint32_t line = 0; line < 16; ++line) {
            const auto src = pattern(kWidth * bytesPerPixel, line);
            // Room for four planes of one line: 96 dots make a stride of 12 bytes, so 48 bytes a
            // line and 768 for a full job.
            std::vector<std::uint8_t> planes(stride * 4);
            if (HalftoneThk(ht, src.data(), planes.data(), stride, 0, kWidth, 0, 0, line, 0, nullptr) != RC_OK)
                break;
            out.insert(out.end(), planes.begin(), planes.end());
        }
        // The halftone object was created with the record of cm, so it is deleted first and that
        // record exists for its whole life.
        HalftoneDeleteThk(ht);
    }
    CmDeleteThk(cm);
    return out;
}

TEST(Concurrency, SeparateHalftoneObjectsSideBySide) {
    // Together the two tables pair kinds 0 to 3 with colour mode 1 and then with mode 0, so
    // different paths run at the same time.
    const std::int32_t kinds[kThreads] = {0, 1, 2, 3, 0, 1, 2, 3};
    const std::int32_t modes[kThreads] = {1, 1, 1, 1, 0, 0, 0, 0};
    std::vector<std::vector<std::uint8_t>> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        expected[t] = print_job(kinds[t], modes[t]);
        ASSERT_FALSE(expected[t].empty()) << "kind " << kinds[t] << " colour mode " << modes[t];
    }
    std::vector<int> mismatches(kThreads, 0);
    run_threads([&](int t) {
        // Each round builds and deletes its own objects, so creation and deletion overlap between
        // threads as well as the halftoning itself.
        for (int r = 0; r < 4; ++r)
            if (print_job(kinds[t], modes[t]) != expected[t]) ++mismatches[t];
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
