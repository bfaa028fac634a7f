// The SIMD preview routines against the plain one, at every level this
// processor runs: every saturation, random tone settings, the three pixel
// types, run lengths around the vector widths, in place and into another
// buffer (whose bytes the xRGB layout's byte 0 must keep).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "preview/preview_run.h"
#include "preview_fixture.h"

namespace {

using kavrin::SimdLevel;

std::vector<std::uint8_t> random_pixels(std::mt19937& rng, std::size_t bytes) {
    std::vector<std::uint8_t> px(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        switch (rng() % 6) {  // greys, ends and near-ties are the edge cases of saturation
            case 0: px[i] = 0; break;
            case 1: px[i] = 255; break;
            case 2: px[i] = i > 0 ? px[i - 1] : 0; break;
            case 3: px[i] = static_cast<std::uint8_t>(i > 0 ? px[i - 1] + 1 : 1); break;
            default: px[i] = static_cast<std::uint8_t>(rng()); break;
        }
    }
    return px;
}

TEST(PreviewSimd, EveryLevelMatchesThePlainRoutine) {
    std::mt19937 rng(2718);
    const std::uint32_t counts[] = {0, 1, 3, 4, 7, 15, 16, 17, 63, 64, 65, 1001};
    for (std::int32_t saturation = -50; saturation <= 50; ++saturation) {
        preview_test::Settings s;
        s.saturation = saturation;
        s.brightness = static_cast<std::int32_t>(rng() % 101) - 50;
        s.contrast = static_cast<std::int32_t>(rng() % 101) - 50;
        s.redShift = static_cast<std::int32_t>(rng() % 101) - 50;
        const std::int32_t pixelType = 1 + (saturation + 51) % 3;
        PreviewObject* object = preview_test::make_object(s, 0, pixelType);
        ASSERT_NE(object, nullptr);
        const std::size_t step = pixelType == 3 ? 4 : 3;
        for (std::uint32_t count : counts) {
            const auto src = random_pixels(rng, count * step);
            const auto background = random_pixels(rng, count * step);
            std::vector<std::uint8_t> expected = background;
            kavrin::preview_run_plain(*object, count, src.data(), expected.data());
            std::vector<std::uint8_t> inPlaceExpected = src;
            kavrin::preview_run_plain(*object, count, inPlaceExpected.data(), inPlaceExpected.data());
            for (SimdLevel level : kavrin::kSimdLevels) {
                if (!kavrin::simd_supported(level)) continue;
                const kavrin::PreviewRun run = kavrin::preview_run_for(level);
                std::vector<std::uint8_t> got = background;
                run(*object, count, src.data(), got.data());
                ASSERT_EQ(expected, got) << kavrin::simd_level_name(level) << " saturation " << saturation
                                         << " type " << pixelType << " count " << count;
                std::vector<std::uint8_t> inPlace = src;
                run(*object, count, inPlace.data(), inPlace.data());
                ASSERT_EQ(inPlaceExpected, inPlace) << kavrin::simd_level_name(level) << " in place, saturation "
                                                    << saturation << " type " << pixelType << " count " << count;
            }
        }
        EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
    }
}

// The entry point takes the chosen routine for runs apart or in place and
// the plain one where the runs overlap otherwise: both as the plain order.
TEST(PreviewSimd, OverlappingRunsKeepThePlainOrder) {
    std::mt19937 rng(31);
    preview_test::Settings s;
    s.saturation = 30;
    s.brightness = 12;
    PreviewObject* object = preview_test::make_object(s, 0, 1);
    ASSERT_NE(object, nullptr);
    const std::uint32_t count = 200;
    std::vector<std::uint8_t> buffer = random_pixels(rng, (count + 2) * 3);
    std::vector<std::uint8_t> expected = buffer;
    kavrin::preview_run_plain(*object, count, expected.data() + 6, expected.data() + 3);
    ASSERT_EQ(PreviewTranslateColorsThk(object, count, buffer.data() + 6, buffer.data() + 3, 0, nullptr), RC_OK);
    EXPECT_EQ(expected, buffer);
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
}

}  // namespace
