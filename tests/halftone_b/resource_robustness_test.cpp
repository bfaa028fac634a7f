// Seeded random objects, resources and bands: half of the rounds are valid,
// the others spoil one thing at random.  Whatever the bytes, the engine
// answers with a code and never reads or writes outside what it was given
// (the sanitizer build checks the second half).
#include <random>

#include "engine_b_fixture.h"

namespace kavrin {
namespace {

using testing::LutFixture;
using testing::Planes;

TEST(EngineBRobustness, RandomResourcesAndBands) {
    std::mt19937 rng(20261218);
    // The arguments are converted to their common type and one of them is returned by value.
    auto pick = [&](auto... values) {
        const std::array<std::common_type_t<decltype(values)...>, sizeof...(values)> all{values...};
        return all[rng() % all.size()];
    };
    auto bytes = [&](std::size_t n) {
        std::vector<std::uint8_t> out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    };
    int completed = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // -1 marks a valid round; 0 to 8 each name the one input that is spoiled further down.
        const int spoil = rng() % 2 == 0 ? -1 : static_cast<int>(rng() % 9);

        const std::array<std::int32_t, 2> resolution =
            pick(std::array{720, 720}, std::array{720, 360}, std::array{1440, 720}, std::array{360, 360});
        HalftoneParams p = testing::engine_b_params(pick(0, 1, 3, 5), pick(0, 1, 2), resolution[0],
                                                    resolution[1], pick(0u, 1u, 7u, 33u),
                                                    pick(0, 1, 2), pick(-1, 0, 1));
        if (p.colorMode != 0) p.pixelFormat = pick(1, 3, 4);
        if (spoil == 0) p.yResolution = 540;

        std::vector<std::uint8_t> axis = pick(std::vector<std::uint8_t>{0, 255},
                                              std::vector<std::uint8_t>{0, 64, 255},
                                              std::vector<std::uint8_t>{0, 1, 2, 200, 255});
        if (spoil == 1) axis = bytes(1 + rng() % 4);
        LutFixture f(axis);
        if (spoil == 2) f.lut.gridSize0 = pick(0, 1, 33, -3);
        if (spoil == 3) f.lut.channelCount = pick(3, 5, 0);
        // resize() may move the storage, so both pointers into it are set again afterwards.
        f.data.resize(f.data.size() * 2);
        f.lut.data = f.data.data();
        f.lut.dataBlock = f.data.data();
        // Spread limits exist for 250, 350 and 500; 400 fits none of their rows.
        f.lut.toneParams[0] = spoil == 4 ? 400 : pick(250, 350, 500);
        f.lut.toneParams[1] = spoil == 5 ? pick(0, -5, 20000) : pick(100, 1, 250);

        testing::EngineB b;
        // Creation succeeds in spoiled rounds too, because the bad values are refused only when
        // the resources arrive.
        ASSERT_EQ(b.create(p, f.lut), RC_OK);
        std::vector<std::uint8_t> list = testing::list_resource({1, 2, 3, -1});
        if (spoil == 6) list = bytes(rng() % 40);
        std::vector<std::uint8_t> grid = testing::grid_resource();
        if (spoil == 7) grid = bytes(rng() % 40);
        const std::uint8_t mw = pick(1, 2, 4, 8), mh = pick(1, 4, 16);
        // A header of width, height and bytes per cell comes first, and the cells start at byte 4.
        // Their values are left random, since valid rounds must accept any cell contents.
        std::vector<std::uint8_t> matrix = bytes(4 + std::size_t{mw} * mh * 2);
        matrix[0] = mw;
        matrix[1] = mh;
        matrix[2] = 2;
        if (spoil == 8) {
            matrix[pick(0, 1, 2)] = pick(0, 3, 1);
            if (rng() % 2 == 0) matrix.resize(rng() % matrix.size());
        }

        bool accepted = true;
        std::int32_t next = 0;
        // Feeding goes on after a refusal, so the calls that follow a failed one are exercised as
        // well.
        for (const auto* resource : {&list, &grid, &matrix}) {
            const ResultCode rc = testing::feed(b.object, *resource, &next);
            EXPECT_TRUE(rc == RC_OK || rc == RC_BAD_PARAMETER || rc == RC_BAD_OPTION ||
                        rc == RC_RESOURCE_NOT_FOUND || rc == RC_NOT_EXPECTED)
                << rc;
            accepted = accepted && rc == RC_OK;
        }
        // Nothing is claimed for spoiled rounds, as the spoiling can be harmless: writing height 1
        // over a height of 1 changes nothing.
        if (spoil < 0) {
            EXPECT_TRUE(accepted);
        }
        for (int band = 0; band < 6; ++band) {
            const std::uint32_t width = p.lineWidth;
            // start may equal width, and count is drawn from what is left, so start + count never
            // passes the end of the line.
            const std::uint32_t start = rng() % (width + 1);
            const std::uint32_t count = rng() % (width - start + 1);
            const auto bitOffset = static_cast<std::int32_t>(rng() % 8);
            const std::vector<std::uint8_t> src = bytes(std::size_t{count} * 4);
            // The stride is the exact number of bytes touched, rounded up: offset 7 with 2 dots
            // gives (7 + 2 + 7) / 8 = 2. Offset 0 with no dots gives 0, which is raised to 1 for
            // the planes.
            const std::uint32_t stride = (static_cast<std::uint32_t>(bitOffset) + count + 7) / 8;
            Planes out(stride == 0 ? 1 : stride);
            const BandArgs args{src.empty() ? nullptr : src.data(), out.data(), out.stride, bitOffset,
                                count, start, 0, static_cast<std::uint32_t>(rng() % 40), 0, nullptr};
            // Once a resource has been refused, each band gets RC_NOT_EXPECTED, even one with a
            // count of 0.
            EXPECT_EQ(engine_b_band(b.object, args), accepted ? RC_OK : RC_NOT_EXPECTED);
        }
        completed += accepted;
    }
    // About 200 of the 400 rounds are drawn as valid, so 150 leaves room for chance.
    EXPECT_GT(completed, 150);  // the valid paths were exercised too
}

}  // namespace
}  // namespace kavrin
