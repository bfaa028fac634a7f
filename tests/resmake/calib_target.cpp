// Measurement targets and instrument readings: the patch set and its page,
// the CGATS files ArgyllCMS reads and writes, and calibration from readings.
#include <gtest/gtest.h>

#include <cmath>

#include "calibrate.h"
#include "cgats.h"
#include "commands.h"
#include "target.h"
#include "driver_error.h"

using namespace kavrin::tool;

namespace {

// The second value picks the target: true gives the 17 black-only patches, false the colour set
// with ramps, greys and cube.
const CurveKey kMono{1, true, 720, 720};

// A hand-written reading of the monochrome target (paper, then black at
// 16, 32, ..., 255), as chartread writes it: XYZ, keywords, a comment.
std::string mono_ti3(int rows = 17, const std::string& fields = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z") {
    // The header always says 8 fields, so a replacement `fields` must also name eight columns.
    // `rows` sets both NUMBER_OF_SETS and the rows written, so 16 or 18 gives a file that agrees
    // with itself and differs only from the target.
    std::string s = "CTI3\n\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\n"
                    "ORIGINATOR \"Argyll chartread\"\nKEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"OUTPUT\"\n"
                    "COLOR_REP \"CMYK_XYZ\"\n# measured by hand\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n" +
                    fields + "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + std::to_string(rows) + "\nBEGIN_DATA\n";
    for (int i = 0; i < rows; ++i) {
        // The curve below gives Y = 90 at k = 0, about 28 at k = 128 and 3.6 at k = 255.
        const int k = ramp_level(i);
        // paper at 90 % of D50; black ink darkens it steeply at first
        const double y = 90.0 * (0.04 + 0.96 * std::pow(1 - k / 255.0, 1.8));
        char row[160];
        // Ink is written in percent with four decimals: level 16 becomes 6.2745, the text
        // BadFilesAreRefusedClearly searches for. X and Z are Y scaled by the D50 white, which
        // keeps every patch neutral.
        std::snprintf(row, sizeof row, "%d 0 0 0 %.4f %.4f %.4f %.4f\n", i + 1, k * 100.0 / 255.0,
                      y * 0.9642, y, y * 0.8249);
        s += row;
    }
    return s + "END_DATA\n";
}

// Parsing and matching against the target share one try block, so `expect` may come from either
// stage. It need only be part of the message. An exception other than ToolError escapes and fails
// the calling test.
void expect_refused(const std::string& text, const std::string& expect) {
    try {
        const CgatsTable t = parse_cgats(text, "bad.ti3");
        const TargetPatches p = target_patches(kMono, KAVRIN_TEST_CMYK_PROFILE, InkCurves::identity(), 2);
        read_ti3(t, p.levels, "bad.ti3");
        ADD_FAILURE() << "accepted: " << expect;
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
    }
}

}  // namespace

TEST(Target, PatchSetAndLocations) {
    const TargetPatches mono = target_patches(kMono, KAVRIN_TEST_CMYK_PROFILE, InkCurves::identity(), 3);
    EXPECT_EQ(mono.levels.size(), 17u);  // paper and the black ramp
    const TargetPatches colour =
        target_patches({1, false, 720, 720}, KAVRIN_TEST_CMYK_PROFILE, builtin_curves({1, false, 720, 720}), 3);
    // Paper, 16 steps for each of 4 inks, 8 greys of 5 patches and 81 cube patches: 186 in all, so
    // the neutral blacks start at index 186.
    const std::size_t cubeEnd = 1 + 4 * 16 + 8 * 5 + 81u;
    ASSERT_EQ(colour.levels.size(), cubeEnd + 8 * kNeutralBlacks);
    EXPECT_EQ(colour.levels[0], (InkLevels{0, 0, 0, 0}));
    // `ramps` and `greys` hold indices into `levels`, not ink values; entry 16 of ramp 2 is full
    // yellow.
    EXPECT_EQ(colour.levels[static_cast<std::size_t>(colour.ramps[2][16])], (InkLevels{0, 0, 255, 0}));
    // Entry 0 of a grey is its centre and entry k + 1 the patch with ink k moved. The step may go
    // up or down, hence the absolute difference.
    for (const auto& g : colour.greys)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::abs(colour.levels[static_cast<std::size_t>(g[k + 1])][k] - colour.levels[static_cast<std::size_t>(g[0])][k]),
                      kGreyStep);
    // after the cube, each grey's CMY from no black to full black
    for (std::size_t g = 0; g < colour.greys.size(); ++g) {
        const InkLevels& grey = colour.levels[static_cast<std::size_t>(colour.greys[g][0])];
        for (int i = 0; i < kNeutralBlacks; ++i) {
            const InkLevels& n = colour.levels[cubeEnd + g * kNeutralBlacks + static_cast<std::size_t>(i)];
            // The grey's own black is put in place of the patch's, so only cyan, magenta and
            // yellow are compared.
            EXPECT_EQ((InkLevels{n[0], n[1], n[2], grey[3]}), grey) << "grey " << g << ", black " << i;
            // Starting from -1 lets the first black be 0 while each later one must be strictly
            // higher.
            const int below = i == 0 ? -1 : colour.levels[cubeEnd + g * kNeutralBlacks + static_cast<std::size_t>(i) - 1][3];
            EXPECT_GT(n[3], below);
        }
        EXPECT_EQ(colour.levels[cubeEnd + g * kNeutralBlacks][3], 0);
        EXPECT_EQ(colour.levels[cubeEnd + (g + 1) * kNeutralBlacks - 1][3], 255);
    }
    // chartread takes every location as a word: quoted, strip E too
    const std::string ti2 = format_cgats(target_ti2(colour.levels, 20));
    for (int i = 0; i < static_cast<int>(colour.levels.size()); ++i)
        EXPECT_NE(ti2.find(" \"" + patch_location(i, 20) + "\" "), std::string::npos) << patch_location(i, 20);
    EXPECT_EQ(patch_location(0, 20), "A1");
    // With 20 patches to a strip, index 39 is 1 * 20 + 19: second strip, twentieth patch. After
    // strip Z, index 520 goes on to AA.
    EXPECT_EQ(patch_location(39, 20), "B20");
    EXPECT_EQ(patch_location(26 * 20, 20), "AA1");
    EXPECT_THROW(target_patches(kMono, KAVRIN_TEST_CMYK_PROFILE, InkCurves::identity(), 1), ToolError);
}

TEST(Target, PageHoldsEachPatchInItsPlace) {
    // Four patches in three columns leave the second row part filled, so patch 3 tests the
    // vertical pitch as well.
    const std::vector<InkLevels> patches{{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 128}, {0, 255, 255, 0}};
    TargetLayout layout;
    layout.columns = 3;
    const TargetPrint t = print_target({2, false, 360, 360}, patches, layout, builtin_resource_map());
    ASSERT_EQ(t.print.planes.size(), 4u);
    EXPECT_EQ(t.rows, 2);
    // Share of a patch's dots that one plane inks. Patches start a pitch apart but only
    // `patchDots` of it is read, leaving out the gap; the 3 must match `layout.columns`.
    auto coverage = [&](int patch, int plane) {
        const int x0 = (patch % 3) * t.pitchDots[0], y0 = (patch / 3) * t.pitchDots[1];
        int n = 0;
        for (int y = 0; y < t.patchDots[1]; ++y)
            for (int x = 0; x < t.patchDots[0]; ++x) n += t.print.planes[static_cast<std::size_t>(plane)].dot(x0 + x, y0 + y);
        return double(n) / (t.patchDots[0] * t.patchDots[1]);
    };
    EXPECT_EQ(coverage(0, 0) + coverage(0, 3), 0);
    EXPECT_GT(coverage(1, 0), 0.97);
    EXPECT_EQ(coverage(1, 1), 0);
    EXPECT_NEAR(coverage(2, 3), 128 / 255.0, 0.03);  // engine A prints levels linearly
    EXPECT_EQ(coverage(2, 0), 0);
    EXPECT_GT(coverage(3, 1), 0.97);
    EXPECT_GT(coverage(3, 2), 0.97);
    // nothing in the gaps
    std::uint64_t gap = 0;
    // Column `patchDots[0] + 1` is the second dot past the first patch, followed down the whole
    // page through both rows.
    for (const BitPlane& p : t.print.planes)
        for (int y = 0; y < t.print.height; ++y) gap += p.dot(t.patchDots[0] + 1, y);
    EXPECT_EQ(gap, 0u);

    const CgatsTable ti2 = target_ti2(patches, 3);
    EXPECT_EQ(ti2.kind, "CTI2");
    ASSERT_EQ(ti2.rows.size(), 4u);
    EXPECT_EQ(ti2.rows[3][static_cast<std::size_t>(ti2.field("SAMPLE_LOC"))], "B1");
    EXPECT_EQ(*ti2.keyword("STEPS_IN_PASS"), "3");
    // The simulated reading reads back as these patches; paper is white.
    const CgatsTable ti3 = parse_cgats(format_cgats(simulated_ti3(t, patches, 3)), "sim.ti3");
    // Passing the same patches makes the reader match the ink values too, so rounding in the
    // written file must not change a level.
    const std::vector<Lab> lab = read_ti3(ti3, patches, "sim.ti3");
    EXPECT_NEAR(lab[0][0], 100, 0.01);
    EXPECT_LT(lab[1][2], -30) << "cyan is blue";
    EXPECT_GT(lab[3][1], 40) << "magenta and yellow make red";
}

TEST(Ti3, HandWrittenReadingCalibratesTheBlackRamp) {
    const CgatsTable t = parse_cgats(mono_ti3(), "hand.ti3");
    EXPECT_EQ(t.kind, "CTI3");
    EXPECT_EQ(*t.keyword("DEVICE_CLASS"), "OUTPUT");
    const TargetPatches p = target_patches(kMono, KAVRIN_TEST_CMYK_PROFILE, InkCurves::identity(), 5);
    const std::vector<Lab> lab = read_ti3(t, p.levels, "hand.ti3");
    ASSERT_EQ(lab.size(), 17u);
    // The paper's Y of 90 would be about L* 96 against D50 itself; dividing by the paper makes it
    // 100.
    EXPECT_NEAR(lab[0][0], 100, 1e-6) << "relative to the paper";
    for (std::size_t i = 1; i < lab.size(); ++i) EXPECT_LT(lab[i][0], lab[i - 1][0]);
    CalibrationJob job;
    job.key = kMono;
    job.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    const CalibrationResult r = calibrate_measured(job, p, lab);
    const auto& k = r.curves.level[3];
    // Equal neighbours are allowed: the stored curve may be flat but must not fall.
    for (int i = 1; i < kCurvePoints; ++i) EXPECT_GE(k[i], k[i - 1]);
    // This ink darkens faster than the profile's black: less of it is stored.
    EXPECT_LT(k[16], 128);
}

TEST(Ti3, BadFilesAreRefusedClearly) {
    // XYZ_W stands where CMYK_K was, keeping eight names so that the missing black is the fault
    // found, not the column count.
    std::string noBlack = mono_ti3(17, "SAMPLE_ID CMYK_C CMYK_M CMYK_Y XYZ_W XYZ_X XYZ_Y XYZ_Z");
    std::string noXyz = mono_ti3(17, "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y SPECTRAL");
    std::string moved = mono_ti3();
    // Row 2 is level 16, or 6.2745 %; 9 % would be about level 23. Should the row format change,
    // find() returns npos and replace() throws, rather than leaving the file unaltered.
    moved.replace(moved.find("2 0 0 0 6.2745"), 14, "2 0 0 0 9.0000");
    std::string word = mono_ti3();
    word.replace(word.find("2 0 0 0 6.2745"), 14, "2 0 0 0 six___");
    std::string sets = mono_ti3();
    sets.replace(sets.find("NUMBER_OF_SETS 17"), 17, "NUMBER_OF_SETS 18");
    const std::pair<std::string, std::string> cases[] = {
        {mono_ti3(16), "16 patches, the target has 17"},
        {mono_ti3(18), "18 patches, the target has 17"},
        {noBlack, "no CMYK_K field"},
        {noXyz, "no measurements"},
        {moved, "patch 2 has other ink values"},
        {word, "patch 2: CMYK_K is not a number"},
        {sets, "NUMBER_OF_SETS says 18"},
        {"", "empty"},
        {"CTI3\nBEGIN_DATA\n1 2\nEND_DATA\n", "line 2: BEGIN_DATA before the data format"},
        {"CTI3\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\n", "no BEGIN_DATA"},
        {"CTI3\nDESCRIPTOR \"open\n", "line 2: a quoted value does not end"},
        {"CTI3\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n",
         "line 7: a data row has 1 values for 2 fields"},
        {"CTI3\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2\n", "no complete data section"},
    };
    // Failures in the helper are not fatal, so a wrongly accepted file does not keep the later
    // cases from running.
    for (const auto& [text, expect] : cases) expect_refused(text, expect);
}
