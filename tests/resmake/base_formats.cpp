// Resource encodings and resource makers of the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "blue_noise.h"
#include "builtin_resources.h"
#include "icc_lut.h"
#include "lut_resource.h"
#include "resource_set.h"

using namespace kavrin::driver;

namespace {

// The high byte comes first and the cast to 16 bits restores the sign: bytes 255, 156 make 0xFF9C,
// which reads as -100. Without the cast it would read 65436. The caller must keep at + 1 inside
// the vector.
int be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>((b[at] << 8) | b[at + 1]);
}
// Same as be16 with the low byte first: 245, 1 reads 501, and 255, 255 reads -1.
int le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

TEST(BlueNoise, IsAPermutationAndSpreadsEveryPrefix) {
    struct Case {
        int w, h;
        double xScale;
    };
    for (const Case c : {Case{16, 16, 1.0}, Case{32, 16, 0.5}}) {
        const auto ranks = void_and_cluster(c.w, c.h, c.xScale, 7);
        // Has to stop the test on failure, since the set's last element and the neighbour lookups
        // below rely on a full matrix.
        ASSERT_EQ(ranks.size(), static_cast<std::size_t>(c.w * c.h));
        std::set<std::uint32_t> seen(ranks.begin(), ranks.end());
        EXPECT_EQ(seen.size(), ranks.size());
        // As many distinct unsigned values as cells, the largest being one less than that count,
        // can only be 0 to cells - 1, each once.
        EXPECT_EQ(*seen.rbegin(), ranks.size() - 1);
        EXPECT_EQ(ranks, void_and_cluster(c.w, c.h, c.xScale, 7)) << "same seed, same matrix";

        // Neighbouring cells (across the tile's edges too) both below a
        // rank: none for the lowest sixteenth, and far fewer than white
        // noise for the lowest quarter.
        auto touching = [&](std::uint32_t limit) {
            // Each cell looks only right and down, so a touching pair counts once; the modulo
            // makes the last column and row meet the first.
            int n = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    if (ranks[y * c.w + x] >= limit) continue;
                    n += ranks[y * c.w + (x + 1) % c.w] < limit;
                    n += ranks[((y + 1) % c.h) * c.w + x] < limit;
                }
            return n;
        };
        const double cells = static_cast<double>(ranks.size());
        EXPECT_EQ(touching(static_cast<std::uint32_t>(cells / 16)), 0) << c.w << "x" << c.h;
        // There are 2 * cells neighbour pairs, and in a random order both ends fall in the lowest
        // quarter with chance 1/4 * (quarter - 1) / (cells - 1). For 16x16 that is 512 * 0.25 * 63
        // / 255, about 31.6, so at most 22 pairs pass.
        const double quarter = cells / 4, whiteNoise = 2 * cells * (quarter / cells) * ((quarter - 1) / (cells - 1));
        EXPECT_LT(touching(static_cast<std::uint32_t>(quarter)), 0.7 * whiteNoise) << c.w << "x" << c.h;
    }
}

TEST(LutEncoding, HeaderFieldsAndTablesLandAtTheirOffsets) {
    LutResource lut;
    lut.gridSize = 3;
    lut.axis = grid_levels(3);
    lut.grid.assign(27 * 4, 7);
    lut.blackOnly = {0, 100, 255};
    lut.composite.assign(12, 9);
    // Distinct and negative values make a swapped field, a wrong byte order or a lost sign show up
    // in the checks below.
    lut.toneParams = {350, -100, 1, 2, 3};
    lut.engineParams = {300, -2, 511, 4};
    lut.hueShift = {-5, 6, -7};
    lut.saturationBoost = -10;
    lut.pairReduction = {1, -2, 3};
    lut.dominantReduction = {200, 10, 20};
    const auto b = encode_lut(lut);
    // A 76-byte header, three axes of 3 levels, 27 nodes of 4 bytes, then the black-only and
    // composite tables: 208 bytes.
    ASSERT_EQ(b.size(), 76u + 9 + 108 + 3 + 12);
    EXPECT_EQ(b[15], 50);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[32], 200);
    EXPECT_EQ(static_cast<std::int8_t>(b[36]), -5);
    EXPECT_EQ(static_cast<std::int8_t>(b[39]), -10);
    EXPECT_EQ(static_cast<std::int8_t>(b[43]), -2);
    EXPECT_EQ(be16(b, 48), 350);
    EXPECT_EQ(be16(b, 50), -100);
    EXPECT_EQ(be16(b, 64), 300);
    EXPECT_EQ(be16(b, 66), -2);
    EXPECT_EQ(be16(b, 68), 511);
    EXPECT_EQ(b[72], 3);
    EXPECT_EQ(b[74], 3);
    EXPECT_EQ(b[75], 4);
    EXPECT_EQ(b[76], 0);
    // The middle level of three is 127.5, rounded up.
    EXPECT_EQ(b[77], 128);
    EXPECT_EQ(b[84], 255);  // last level of the third axis
    EXPECT_EQ(b[76 + 9 + 108 + 1], 100);  // black-only table after the grid

    LutResource bad = lut;
    bad.gridSize = 33;
    EXPECT_THROW(encode_lut(bad), std::invalid_argument);
    // Starts again from the valid table, so the one missing grid byte is the only possible cause
    // of the second throw.
    bad = lut;
    bad.grid.pop_back();
    EXPECT_THROW(encode_lut(bad), std::invalid_argument);
}

TEST(GridLevels, RiseFromZeroTo255) {
    for (int n : {2, 17, 25, 32}) {
        const auto levels = grid_levels(n);
        EXPECT_EQ(levels.front(), 0);
        EXPECT_EQ(levels.back(), 255);
        EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
        // Sorted alone would let equal neighbours through; an unchanged count in a set makes the
        // rise strict.
        EXPECT_EQ(std::set<int>(levels.begin(), levels.end()).size(), levels.size());
    }
    EXPECT_EQ(grid_levels(25)[1], 11);  // i * 255 / 24 rounded
}

TEST(EngineResources, ByteLayouts) {
    const auto list = engine_b_list({501, 510, 511});
    // Three numbers and a closing -1, two bytes each.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(le16(list, 0), 501);
    EXPECT_EQ(le16(list, 4), 511);
    EXPECT_EQ(le16(list, 6), -1);

    const auto grid = engine_b_grid(grid_levels(32));
    // A two-byte count, then one byte for each of the 32 levels, so the last level sits at 33.
    ASSERT_EQ(grid.size(), 34u);
    EXPECT_EQ(le16(grid, 0), 32);
    EXPECT_EQ(grid[33], 255);

    const auto m = engine_b_matrix(4, 2, {0, 1, 2, 3, 4, 5, 6, 300});
    ASSERT_EQ(m.size(), 4u + 16);
    EXPECT_EQ(m[0], 4);
    EXPECT_EQ(m[1], 2);
    EXPECT_EQ(m[2], 2);
    // The eighth entry, after 4 header bytes and seven entries of two bytes; 300 would not survive
    // in a single byte.
    EXPECT_EQ(le16(m, 4 + 14), 300);
    // Twelve entries do fill 6 by 2, so it is the shape that is refused, not the count.
    EXPECT_THROW(engine_b_matrix(6, 2, std::vector<std::uint32_t>(12)), std::invalid_argument);

    // 8-bit thresholds scaled into lowest..255; a side of 256 is written 255.
    std::vector<std::uint32_t> ranks(256 * 2);
    for (std::size_t i = 0; i < ranks.size(); ++i) ranks[i] = static_cast<std::uint32_t>(i);
    const auto a = engine_a_matrix(256, 2, ranks, 1);
    EXPECT_EQ(a[0], 255);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a.back(), 255);
    // The search skips the two side bytes and covers the thresholds, here 512 ranks squeezed into
    // 1..255.
    EXPECT_EQ(*std::min_element(a.begin() + 2, a.end()), 1) << "no threshold 0 in a screen";
    EXPECT_THROW(engine_a_matrix(255, 1, std::vector<std::uint32_t>(255), 1), std::invalid_argument);
}

TEST(ToneCompensation, EngineBCoverageOfTheStoredLevelIsTheInk) {
    for (int tone : {250, 350, 500}) {
        for (double ink : {0.0, 10.0, 64.0, 128.0, 200.0, 255.0}) {
            const double v = compensated_level(ink, tone, 100);
            // Recomputes the dot independently and checks that compensated_level inverts it. At
            // tone 250 a stored level of 128 gives a dot of about 349.9, hence ink 128 / 349.9 *
            // 255, about 93.3. The dot is never below 255 for these tones, which is why the level
            // is at least the ink.
            const double dot = ((255 - v) * (255 - v) * (tone - 100) / 255 + 25500) / 100;
            EXPECT_NEAR(v / dot * 255, ink, 0.01) << tone << " " << ink;
            EXPECT_GE(v, ink) << "engine B's dots lighten, so the level rises";
        }
    }
}

TEST(BuiltinSet, HoldsEveryResourceTheChainAsksFor) {
    std::set<int> numbers;
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i) {
        numbers.insert(kBuiltinResources[i].number);
        EXPECT_GT(kBuiltinResources[i].size, 0u);
    }
    for (int n : {0, 300, 310, 311, 312, 313, 500, 501, 510, 511}) EXPECT_TRUE(numbers.count(n)) << n;
    std::set<int> tables;
    for (int kind = 0; kind <= 3; ++kind)
        for (const Resolution& r : kBuiltinResolutions)
            for (bool mono : {false, true}) {
                const int n = lut_number(kind, r, mono);
                EXPECT_TRUE(numbers.count(n)) << n;
                // Kind 0 shares kind 3's colour table, as checked below for 720x720, so inserting
                // its numbers too would be reported as duplicates.
                if (kind > 0) {
                    EXPECT_TRUE(tables.insert(n).second) << "one table per set-up: " << n;
                }
            }
    for (const Resolution& r : kBuiltinResolutions) {
        const int n = lut_number(3, r, false, kDitheredTables);
        EXPECT_TRUE(numbers.count(n)) << n;
        // The set still holds the standard tables' numbers, so a dithered number must differ from
        // those as well as from the other dithered ones.
        EXPECT_TRUE(tables.insert(n).second) << "kind 3's dithered colour table of its own: " << n;
        EXPECT_EQ(lut_number(3, r, true, kDitheredTables), lut_number(3, r, true)) << "one monochrome kernel";
        EXPECT_EQ(lut_number(1, r, false, kDitheredTables), lut_number(1, r, false));
    }
    EXPECT_EQ(lut_number(0, {720, 720}, false), lut_number(3, {720, 720}, false));
    EXPECT_EQ(lut_number(1, {720, 720}, false), 100);
}

TEST(BuiltinIndex, EntriesWithinTheReaderLimits) {
    const std::string text = builtin_index_text();
    const auto slash = text.find('/');
    ASSERT_NE(slash, std::string::npos);
    // The first slash after the marker must be the one that opens the end line; a stray slash in
    // an entry would be found earlier and fail here.
    EXPECT_EQ(text.find('/', slash + 1), text.find("/end")) << "one marker before the end line";
    std::size_t lines = 0, longest = 0, start = 0;
    // Steps over both line-end bytes, so lengths exclude them; text after the last line end is not
    // counted.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        ++lines;
        longest = std::max(longest, end - start);
    }
    EXPECT_LE(longest, 255u);
    // The count is unsigned: with fewer than 7 lines it wraps to a huge number, and both checks
    // below fail.
    const std::size_t entries = lines - 3 /* preamble */ - 1 /* end */ - 3 /* lists */;
    EXPECT_LE(entries, 100u);
    // kinds 1, 2 and 3, kind 2's ink-limited and kind 3's dithered variant:
    // 4 resolutions, 2 classes, 2 tables each
    EXPECT_EQ(entries, 5u * 4 * 2 * 2);
}
