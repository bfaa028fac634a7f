// The measured proof: CIEDE2000 wiring, statistics on synthetic prints
// whose differences are known, and the chart's grey-balance readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "chart.h"
#include "proof.h"

using namespace kavrin::driver;

namespace {

// An image of one colour; the tests then change single pixels through at(), which points at a
// pixel's red, green and blue bytes.
RgbImage flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.at(x, y);
            p[0] = r, p[1] = g, p[2] = b;
        }
    return img;
}

}  // namespace

TEST(Proof, DeltaE2000MatchesPublishedPairs) {
    // Pairs from Sharma, Wu and Dalal's CIEDE2000 test data.
    struct Pair {
        Lab a, b;
        double dE;
    };
    // The first two pairs are saturated blues, where the formula's rotation term counts; the third
    // is a large difference and the last lies near black, so an error in one term is unlikely to
    // pass all four.
    const Pair pairs[] = {{{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
                          {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
                          {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
                          {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082}};
    for (const Pair& p : pairs) EXPECT_NEAR(delta_e_2000(p.a, p.b), p.dE, 5e-4);
}

TEST(Proof, StatisticsOfAPrintWithAKnownDifference) {
    // 10 x 10 pixels; the print differs in the first column only.
    const RgbImage input = flat(10, 10, 128, 128, 128);
    RgbImage print = input;
    // Only red changes, from 128 to 160, in 10 of the 100 pixels.
    for (int y = 0; y < 10; ++y) print.at(0, y)[0] = 160;
    const LabConverter lab;
    const std::uint8_t grey[3] = {128, 128, 128}, redder[3] = {160, 128, 128};
    const double d = delta_e_2000(lab.lab(grey), lab.lab(redder));
    // Makes sure the difference is large enough for the checks built on it to mean something.
    ASSERT_GT(d, 5);
    ProofOptions o;
    // No blending with neighbours: each pixel is compared by itself, which makes the expected
    // figures exact.
    o.viewRadius = 0;
    const ProofReport r = make_proof(input, print, o);
    // Ten pixels at d and ninety at 0 average d / 10. In sorted order the last tenth is d, so the
    // 95th percentile already falls among them and equals the maximum.
    EXPECT_NEAR(r.all.mean, d / 10, 1e-9);
    EXPECT_NEAR(r.all.p95, d, 1e-9);  // 10 % of the pixels differ
    EXPECT_NEAR(r.all.max, d, 1e-9);
    EXPECT_EQ(r.all.count, 100u);
    EXPECT_EQ(r.inGamut.count, 100u);  // no profile: every pixel counts

    // Seen from a distance the column blends with its neighbour: smaller, not gone.
    o.viewRadius = 1;
    const ProofReport seen = make_proof(input, print, o);
    EXPECT_LT(seen.all.max, d);
    EXPECT_GT(seen.all.max, d / 4);
}

// The chart as its own print fixes the zero point of the readings; a print altered in two known
// ways then shows that each alteration moves the figure meant for it.
TEST(Proof, ChartAgainstItselfAndAgainstAColourCast) {
    const RgbImage chart = make_chart();
    ProofOptions o;
    o.chart = true;
    const ProofReport same = make_proof(chart, chart, o);
    EXPECT_EQ(same.all.max, 0);
    ASSERT_EQ(same.greySteps.size(), 16u);
    ASSERT_EQ(same.patches.size(), 16u);
    EXPECT_LT(same.grey.maxAbsAB, 0.01);
    EXPECT_TRUE(same.grey.monotonic);
    EXPECT_EQ(same.grey.distinctSteps, 16);
    EXPECT_NEAR(same.grey.darkestL, 0, 0.01);

    // A magenta cast on the grey steps, and the two darkest steps merged.
    RgbImage cast = chart;
    // Green falls by a tenth, 200 to 180 for example, which pushes a* up. The change reaches 4
    // pixels past each step's area, so blending at its edges does not mix uncast pixels into the
    // reading.
    for (const ChartPatch& p : chart_grey_steps())
        for (int y = p.y0 - 4; y < p.y1 + 4; ++y)
            for (int x = p.x0 - 4; x < p.x1 + 4; ++x) cast.at(x, y)[1] = static_cast<std::uint8_t>(cast.at(x, y)[1] * 9 / 10);
    // Copies the second grey step's block over the first. Two equal neighbours break the strict
    // rise in L* and leave 15 distinct steps of 16.
    for (int y = 24; y < 48; ++y)
        for (int x = 0; x < 32; ++x) std::copy_n(cast.at(x + 32, y), 3, cast.at(x, y));
    const ProofReport r = make_proof(chart, cast, o);
    EXPECT_GT(r.grey.meanAbsA, 3);
    EXPECT_FALSE(r.grey.monotonic);
    EXPECT_EQ(r.grey.distinctSteps, 15);
    EXPECT_GT(r.greySteps[5].print[1], 3) << "a* of a grey step";
    // The input side is read from the untouched chart, so it stays neutral while the print's a*
    // shows the cast.
    EXPECT_NEAR(r.greySteps[5].input[1], 0, 0.01);
}

TEST(Proof, GamutKeepsWhatTheProfilePrints) {
    // Saturated sRGB blue lies outside a press profile's gamut; mid grey inside.
    RgbImage input = flat(2, 1, 128, 128, 128);
    input.at(1, 0)[0] = 0, input.at(1, 0)[1] = 0, input.at(1, 0)[2] = 255;
    ProofOptions o;
    // With two pixels side by side, a wider view would blend the blue into the grey and blur which
    // of them is in the gamut.
    o.viewRadius = 0;
    o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    // The input serves as its own print because only the counts matter here: both pixels are
    // compared, and one is kept as inside.
    const ProofReport r = make_proof(input, input, o);
    EXPECT_EQ(r.all.count, 2u);
    EXPECT_EQ(r.inGamut.count, 1u);
}

TEST(Proof, PrintableBoundIsEachPrintableColoursDistanceToTheEngine) {
    // black (not printable: L* under 15), a dark grey twice, a mid grey;
    // the engine prints nothing darker than L* 30
    RgbImage input = flat(4, 1, 128, 128, 128);
    // Pixel 0 becomes black, 1 and 2 the dark grey 60, and 3 keeps 128.
    for (int x = 0; x < 3; ++x) input.at(x, 0)[0] = input.at(x, 0)[1] = input.at(x, 0)[2] = x == 0 ? 0 : 60;
    ProofOptions o;
    o.viewRadius = 0;
    const ProofReport without = make_proof(input, input, o);
    EXPECT_FALSE(without.engineBound);
    EXPECT_EQ(proof_json(without, 0).find("PrintableBound"), std::string::npos);
    int asked = 0;
    // Stands in for an engine whose black is L* 30: a darker colour is as far off as its L* falls
    // short, a lighter one is 0 away. The counter shows how often make_proof asks.
    o.engineNearest = [&](const Lab& lab) {
        ++asked;
        return std::max(0.0, 30 - lab[0]);
    };
    const ProofReport r = make_proof(input, input, o);
    ASSERT_TRUE(r.engineBound);
    // Three pixels are printable but hold only two colours, 60 and 128. The repeated grey is asked
    // about once yet counts twice in the statistics.
    EXPECT_EQ(asked, 2) << "once a colour, printable ones only";
    ASSERT_EQ(r.printableBound.count, 3u);
    EXPECT_EQ(r.printableBound.count, r.printable.count);
    EXPECT_EQ(r.printable.max, 0) << "the print is the input";
    // Grey 60 has an L* of about 25.3, so its distance is about 4.7. Over the three printable
    // pixels, two at that distance and one at 0, the mean is two thirds of it, about 3.1.
    const double dark = 30 - LabConverter().lab(flat(1, 1, 60, 60, 60))[0][0];
    EXPECT_NEAR(r.printableBound.max, dark, 1e-9);
    EXPECT_NEAR(r.printableBound.mean, 2 * dark / 3, 1e-9);
    EXPECT_NE(proof_json(r, 0).find("\"deltaE2000PrintableBound\""), std::string::npos);
}

TEST(Proof, EngineGamutKeepsWhatTheEnginePrintsBesideTheProfilesGamut) {
    // dark grey, mid grey and blue; the engine prints only the mid grey
    RgbImage input = flat(3, 1, 128, 128, 128);
    input.at(0, 0)[0] = input.at(0, 0)[1] = input.at(0, 0)[2] = 20;
    input.at(2, 0)[0] = 0, input.at(2, 0)[1] = 0, input.at(2, 0)[2] = 255;
    RgbImage print = input;
    print.at(1, 0)[0] = 140;  // the mid grey printed off
    ProofOptions o;
    o.viewRadius = 0;
    o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    const ProofReport without = make_proof(input, print, o);
    EXPECT_FALSE(without.engineGamut);
    EXPECT_EQ(proof_json(without, 0).find("InEngineGamut"), std::string::npos);
    int asked = 0;
    // The two answers fall on either side of the limit up to which a colour counts as inside the
    // engine's print. Only the mid grey, L* about 54 and neutral, gets 1.5; the dark grey is too
    // dark, the blue too dark and too saturated.
    o.engineDistance = [&](const Lab& lab) {
        ++asked;
        return lab[0] > 40 && std::hypot(lab[1], lab[2]) < 10 ? 1.5 : 2.5;
    };
    // The three colours repeated along a row of six pixels, to tell a question for each colour
    // from one for each pixel.
    const RgbImage twice = [&] {
        RgbImage w(6, 1);
        for (int x = 0; x < 6; ++x) std::copy_n(input.at(x % 3, 0), 3, w.at(x, 0));
        return w;
    }();
    const ProofReport r = make_proof(input, print, o);
    ASSERT_TRUE(r.engineGamut);
    EXPECT_EQ(r.inEngineGamut.count, 1u);
    // One pixel is inside, so the mean is that pixel's own difference; deltaE runs in pixel order,
    // and index 1 is the mid grey.
    EXPECT_NEAR(r.inEngineGamut.mean, r.deltaE[1], 1e-12);
    EXPECT_GT(r.inEngineGamut.mean, 1) << "the mid grey's difference";
    // the profile's figure keeps its meaning beside it
    EXPECT_EQ(r.inGamut.count, without.inGamut.count);
    EXPECT_DOUBLE_EQ(r.inGamut.mean, without.inGamut.mean);
    EXPECT_NE(proof_json(r, 0).find("\"deltaE2000InEngineGamut\": {\"mean\": "), std::string::npos);
    // asked once a colour
    asked = 0;
    make_proof(twice, twice, o);
    EXPECT_EQ(asked, 3);
}

TEST(Proof, HeatMapRunsFromBlueThroughGreenAndYellowToRed) {
    const auto zero = heat_colour(0), three = heat_colour(3), six = heat_colour(6), big = heat_colour(40);
    EXPECT_GT(zero[2], zero[0]);
    EXPECT_GT(three[1], three[0]);
    EXPECT_GT(six[0], 200);
    EXPECT_GT(six[1], 200);
    // The scale ends at 12 or below: larger differences take the same colour instead of running
    // past the red.
    EXPECT_EQ(big, heat_colour(12));
    EXPECT_GT(big[0], 200);
    EXPECT_LT(big[1], 60);
}

TEST(Proof, PicturesHoldTheThreePanelsAndThePlot) {
    const RgbImage chart = make_chart();
    ProofOptions o;
    o.chart = true;
    const ProofReport r = make_proof(chart, chart, o);
    const RgbImage pic = proof_picture(chart, chart, r);
    // Three panels of the chart's width with two gaps of 8 pixels between them.
    EXPECT_EQ(pic.width, 3 * chart.width + 16);
    EXPECT_EQ(pic.height, chart.height);
    // The second panel starts after the first and one gap, so its top left pixel must be the
    // chart's.
    EXPECT_EQ(std::vector<std::uint8_t>(pic.at(chart.width + 8, 0), pic.at(chart.width + 8, 0) + 3),
              std::vector<std::uint8_t>(chart.at(0, 0), chart.at(0, 0) + 3));
    const std::string svg = grey_plot_svg(r, "t");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the tag.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const std::string json = proof_json(r, 0);
    for (const char* key : {"\"deltaE2000\"", "\"p95\"", "\"greyBalance\"", "\"greySteps\"", "\"patches\""})
        EXPECT_NE(json.find(key), std::string::npos) << key;
}
