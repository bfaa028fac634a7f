// Calibration through the engines: the curves file, a cast table brought
// back to neutral, the grey aims of an engine with a lighter black, the
// colour field, and the built-in tables against the grey and colour goals.
#include <gtest/gtest.h>

#include <cmath>

#include "builtin_resources.h"
#include "calibrate.h"
#include "chart.h"
#include "job_defaults.h"
#include "commands.h"
#include "icc_lut.h"
#include "proof.h"

using namespace kavrin::tool;

namespace {

double mean_abs(const std::vector<Lab>& greys, int channel) {
    double s = 0;
    for (const Lab& g : greys) s += std::abs(g[channel]) / double(greys.size());
    return s;
}

}  // namespace

TEST(InkCurves, TextRoundTripsAndBadLinesAreNamed) {
    CurveSet set;
    InkCurves c = InkCurves::identity();
    c.level[1][5] = 50.5;
    c.grey = {{0, {200, 190, 180, 250}}, {128, {90, 80, 70, 10}}};
    c.fieldSize = 2;
    c.field.assign(8, {});
    c.field[7] = {8, -8, 4, 0};  // at red, green, blue 255
    c.black = 11.87;
    set[{1, false, 720, 720}] = c;
    InkCurves m = InkCurves::identity();
    m.level[3][32] = 240;
    set[{2, true, 1440, 720}] = m;
    InkCurves d = InkCurves::identity();
    d.level[2][7] = 70;
    set[{3, false, 720, 720, kDitheredTables}] = d;
    set[{3, false, 720, 720}] = InkCurves::identity();
    const std::string text = format_curves(set, "# test\n");
    EXPECT_NE(text.find("\n3 colour 720x720 dithered yellow "), std::string::npos);
    EXPECT_NE(text.find("\n3 colour 720x720 yellow "), std::string::npos) << "standard tables as before";
    const CurveSet back = parse_curves(text);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_DOUBLE_EQ(back.at({3, false, 720, 720, kDitheredTables}).level[2][7], 70);
    EXPECT_DOUBLE_EQ(back.at({3, false, 720, 720}).level[2][7], 56);
    const InkCurves& b = back.at({1, false, 720, 720});
    EXPECT_DOUBLE_EQ(b.level[1][5], 50.5);
    EXPECT_DOUBLE_EQ(b.black, 11.87);
    EXPECT_EQ(back.at({3, false, 720, 720}).black, 0) << "no darkest line: the profile's rendering";
    EXPECT_EQ(b.grey.size(), 2u);
    std::array<double, 4> g{};
    ASSERT_TRUE(b.grey_at(64, g));
    EXPECT_DOUBLE_EQ(g[0], 145);  // halfway between the two greys
    EXPECT_FALSE(b.grey_at(200, g));
    EXPECT_DOUBLE_EQ(back.at({2, true, 1440, 720}).level[3][32], 240);
    ASSERT_EQ(b.fieldSize, 2);
    EXPECT_NEAR(b.field_at(255, 255, 255)[1], -8, 1e-9);
    EXPECT_NEAR(b.field_at(255, 255, 0)[0], 0, 1e-9);
    EXPECT_NEAR(b.field_at(255, 255, 51)[0], 8 * 51 / 255.0, 1e-9);  // trilinear
    EXPECT_EQ(back.at({2, true, 1440, 720}).field_at(10, 20, 30), (std::array<double, 4>{}));
    EXPECT_DOUBLE_EQ(b.apply(1, 44), 50.5 + (48 - 50.5) * 4 / 8.0);
    EXPECT_EQ(b.apply(1, 0), 0);

    const std::string ramp = " 0 8 16 24 32 40 48 56 64 72 80 88 96 104 112 120 128 136 144 152 160 "
                             "168 176 184 192 200 208 216 224 232 240 248 255";
    struct Bad {
        std::string text, expect;
    };
    const Bad bad[] = {
        {"1 colour 720x720 cyan" + ramp + "\n4 colour 720x720 cyan" + ramp, "line 2: kind must be"},
        {"1 colours 720x720 cyan" + ramp, "colour or mono"},
        {"1 colour 720 cyan" + ramp, "resolution"},
        {"1 colour 720x720 violet" + ramp, "unknown ink violet"},
        {"1 colour 720x720 cyan 0 8", "33 levels"},
        {"1 colour 720x720 cyan" + ramp + " 255", "more than 33"},
        {"1 colour 720x720 grey 128 1 2 3 4\n1 colour 720x720 grey 64 1 2 3 4", "must rise"},
        {"1 colour 720x720 grey 255 1 2 3 4", "0..254"},
        {"1 colour 720x720 grey 10 1 2 300 4", "four grey levels"},
        {"1 colour 720x720 field 0 0 0 1 2 3 4\n1 colour 720x720 field 0 0 255 1 2 3 4", "not a cube"},
        {"1 colour 720x720 field 0 0 0 1 2 3", "four level changes"},
        {"1 colour 720x720 dithered cyan" + ramp, "kind 3 colour"},
        {"3 mono 720x720 dithered black" + ramp, "kind 3 colour"},
        {"2 colour 720x720 inklimit cyan" + ramp, "dithered"},
        {"3 colour 720x720 dithered", "ink name"},
        {"1 colour 720x720 darkest 0", "black L*"},
        {"1 colour 720x720 darkest dark", "black L*"},
    };
    for (const Bad& c : bad) {
        try {
            parse_curves(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

TEST(Calibrate, BringsACastTableBackToNeutral) {
    // Engine B's model compensation with a quarter more magenta: greys go pink.
    InkCurves cast;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < kCurvePoints; ++i)
            cast.level[k][i] = std::min(255.0, compensated_level(curve_amount(i), 250, 100) * (k == 1 ? 1.25 : 1.0));
    CalibrationJob job;
    job.key = {1, false, 360, 360};
    job.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    job.gridSize = 9;
    job.greyPasses = 6;
    job.start = cast;
    const ResourceMap base = builtin_resource_map();
    const CalibrationResult r = calibrate(job, base);
    ASSERT_EQ(r.greyBefore.size(), grey_levels(job).size());
    ASSERT_EQ(r.greyBefore.size(), 8u);
    EXPECT_GT(mean_abs(r.greyBefore, 1), 4) << "the cast shows";
    EXPECT_LT(mean_abs(r.greyAfter, 1), 1.5);
    EXPECT_LT(mean_abs(r.greyAfter, 2), 1.5);
    for (std::size_t i = 0; i < r.greyAfter.size(); ++i) {
        EXPECT_LT(std::hypot(r.greyAfter[i][1], r.greyAfter[i][2]), 3) << "grey " << i;
        EXPECT_NEAR(r.greyAfter[i][0], r.greyTarget[i][0], 3) << "grey " << i;
    }
    // What the calibration measured is what a table made with its curves prints.
    const std::vector<Lab> again = measure_greys(job, base, &r.curves);
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i][0], r.greyAfter[i][0], 1e-9);
}

TEST(Calibrate, RampsLineariseEachInkToTheProfile) {
    // From nothing: the black-only table of a monochrome job.
    CalibrationJob job;
    job.key = {3, true, 360, 360};
    job.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    job.gridSize = 9;
    const CalibrationResult r = calibrate(job, builtin_resource_map());
    for (std::size_t i = 0; i < r.greyAfter.size(); ++i)
        EXPECT_NEAR(r.greyAfter[i][0], r.greyTarget[i][0], 2.5) << "grey " << i;
    for (int i = 1; i < kCurvePoints; ++i) EXPECT_GE(r.curves.level[3][i], r.curves.level[3][i - 1]);
}

TEST(Calibrate, AnEngineWithALighterBlackKeepsTheShadowsLightness) {
    // Engine A's black dot takes no other ink: its black is lighter than the
    // profile's.  The grey aims start there, rise, and are back on the
    // profile's lightness well before the mid-tones; the dark greys inside
    // the profile's gamut stay close to their own lightness instead of
    // taking a share of the lost range each.
    CalibrationJob job;
    job.key = {2, false, 360, 360};
    job.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    job.gridSize = 17;
    job.greyPasses = 1;
    const CalibrationResult r = calibrate(job, builtin_resource_map());
    IccLutOptions o;
    o.outputProfile = KAVRIN_TEST_CMYK_PROFILE;
    const IccTransform t(o);
    const std::vector<int> levels = grey_levels(job);
    ASSERT_EQ(r.greyTarget.size(), levels.size());
    const double black = t.ink_lab(t.cmyk(0, 0, 0))[0];
    EXPECT_GT(r.greyTarget.front()[0], black + 3) << "the engine's own black";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double own = t.ink_lab(t.cmyk(levels[i], levels[i], levels[i]))[0];
        if (i > 0) {
            EXPECT_GT(r.greyTarget[i][0], r.greyTarget[i - 1][0]) << "grey " << levels[i];
        }
        EXPECT_GE(r.greyTarget[i][0], own - 1e-9) << "grey " << levels[i];
        if (own >= 32) {
            EXPECT_NEAR(r.greyTarget[i][0], own, 1e-6) << "grey " << levels[i];
        } else if (own >= 24) {
            EXPECT_LT(r.greyTarget[i][0] - own, 2) << "grey " << levels[i];
        }
    }
}

TEST(Calibrate, TheColourFieldMovesOffColoursTowardsTheProfile) {
    // From the greys' curves alone the field's colours print far from what
    // the profile means by them; a few rounds bring them most of the way.
    CalibrationJob job;
    job.key = {1, false, 360, 360};
    job.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    job.gridSize = 9;
    job.greyPasses = 1;
    job.fieldPasses = 2;
    const CalibrationResult r = calibrate(job, builtin_resource_map());
    EXPECT_GT(r.colourBefore, 2.5) << "the colours start off";
    EXPECT_LT(r.colourAfter, 0.6 * r.colourBefore);
    EXPECT_EQ(r.curves.field.size(), std::size_t(r.curves.fieldSize) * r.curves.fieldSize * r.curves.fieldSize);
}

// The built-in tables on the chart: the goals they meet.
struct PrintSetup {
    int kind;
    bool mono;
    Resolution res;
    int variant = 0;  // HalftoneParams.variant; the table variant is the drivers' default for it
};

class BuiltinProof : public ::testing::TestWithParam<PrintSetup> {};

TEST_P(BuiltinProof, ChartMeetsTheGreyAndColourGoals) {
    const PrintSetup s = GetParam();
    PrintSettings p;
    p.kind = s.kind;
    p.mono = s.mono;
    p.xResolution = s.res.x;
    p.yResolution = s.res.y;
    p.variant = s.variant;
    default_tables(p, false, false, true);
    // A quarter of the dots of the default 120 pixels an inch, to stay
    // quick; the numbers agree with the default's within a few hundredths.
    p.ppi = 60;
    ProofOptions o;
    o.chart = true;
    o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    const ProofReport r = proof_of(make_chart(), p, ResourceSource(), o);
    EXPECT_TRUE(r.grey.monotonic);
    EXPECT_LE(r.grey.meanAbsA, 1.5);
    EXPECT_LE(r.grey.meanAbsB, 1.5);
    EXPECT_LE(r.grey.maxAbsAB, 3);
    if (s.mono) {
        EXPECT_GE(r.grey.distinctSteps, 15);
        EXPECT_LT(r.grey.darkestL, 23) << "solid black";
        return;
    }
    EXPECT_LE(r.inGamut.mean, 3);
    EXPECT_LE(r.inGamut.p95, 6);
    // A lighter black than the profile's costs range in the shadows only:
    // mid and light greys keep the input's lightness.
    for (const PatchReading& g : r.greySteps) {
        if (g.input[0] < 50) continue;
        EXPECT_NEAR(g.print[0], g.input[0], 2) << "grey of input L* " << g.input[0];
    }
    // The profile's black (16.5) where the engine's rules reach it; engine A
    // prints a black dot without other ink, so its black is solid black ink.
    EXPECT_LT(r.grey.darkestL, s.kind == 2 ? 23.5 : 17);
    if (s.kind == 3) {
        // solved on the engine's measured prints: neutral and down to the
        // darkest neutral within the ink limit
        EXPECT_LE(r.grey.maxAbsAB, 1.5);
        EXPECT_LT(r.grey.darkestL, 14.6);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BuiltinProof,
                         ::testing::Values(PrintSetup{1, false, {720, 720}}, PrintSetup{1, false, {1440, 720}},
                                           PrintSetup{2, false, {720, 720}}, PrintSetup{2, false, {1440, 720}},
                                           PrintSetup{3, false, {720, 720}}, PrintSetup{3, false, {1440, 720}},
                                           // the all-dither kernel: magenta and yellow stack
                                           PrintSetup{3, false, {720, 720}, 1}, PrintSetup{3, false, {1440, 720}, 3},
                                           PrintSetup{1, true, {720, 720}},
                                           PrintSetup{2, true, {1440, 720}}, PrintSetup{3, true, {720, 720}}));
