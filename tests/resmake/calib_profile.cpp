// The ICC profiles of what the engines print: a soft proof through one
// (sRGB into the profile and back to CIELAB, as GIMP or Scribus proofs)
// against the simulated print of the same colours through the built-in set.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "engine_profile.h"
#include "lab_measure.h"
#include "resource_source.h"
#include "simulate.h"
#include "driver_error.h"

using namespace kavrin::tool;

namespace {

// Each colour fills a 16-pixel square, and 4 pixels at every side stay unread, so what the print
// and its simulation blend across a border with the next colour does not reach the reading.
constexpr int kPatch = 16, kMargin = 4, kColumns = 10;

// sRGB colours across the cube, dark ones among them.
std::vector<std::array<std::uint8_t, 3>> test_colours() {
    std::vector<std::array<std::uint8_t, 3>> out;
    // Five levels a channel give 125 colours, blue changing fastest: index 0 is black, 1 is (0, 0,
    // 40) and 124 is white.
    const int levels[] = {0, 40, 100, 170, 255};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels) out.push_back({std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
    return out;
}

// Prints the colours as one sheet of patches and returns the Lab read from each, in the order
// given: the caller pairs the result with its colours by index.
std::vector<Lab> printed(const CurveKey& key, const std::vector<std::array<std::uint8_t, 3>>& colours) {
    // Rounded up so that a part-filled last row still gets its place: 125 colours take (125 + 9) /
    // 10 = 13 rows, the last with five patches.
    const int rows = static_cast<int>((colours.size() + kColumns - 1) / kColumns);
    RgbImage img(kColumns * kPatch, rows * kPatch);
    for (std::size_t i = 0; i < colours.size(); ++i)
        for (int y = 0; y < kPatch; ++y)
            for (int x = 0; x < kPatch; ++x)
                std::copy_n(colours[i].data(), 3, img.at(int(i % kColumns) * kPatch + x, int(i / kColumns) * kPatch + y));
    PrintSettings s;
    s.kind = key.kind;
    s.xResolution = key.xResolution;
    s.yResolution = key.yResolution;
    // One image pixel covers six printer rows, so at 720 the sheet prints at 120 ppi and a patch
    // is 96 rows high, enough for the dither to average out.
    s.ppi = key.yResolution / 6.0;
    const PrintResult print = print_image(img, s, ResourceSource());
    // Simulated at the sheet's own pixel size, so the patch positions used to fill the sheet also
    // hold for reading it.
    const RgbImage sim = simulate_print(print, img.width, img.height);
    const LabConverter lab;
    std::vector<Lab> out;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int px = int(i % kColumns) * kPatch, py = int(i / kColumns) * kPatch;
        out.push_back(lab.patch_lab(sim, px + kMargin, py + kMargin, px + kPatch - kMargin, py + kPatch - kMargin));
    }
    return out;
}

struct ProfileCase {
    CurveKey key;
};

class EngineProfile : public ::testing::TestWithParam<ProfileCase> {};

}  // namespace

TEST_P(EngineProfile, SoftProofsWhatThePrintShows) {
    const CurveKey key = GetParam().key;
    const std::vector<std::uint8_t> bytes = engine_profile(key, builtin_resource_map());
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(p), cmsSigLabData);
    // Checked in the direction from Lab to ink, the one the first transform below needs.
    for (int intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION})
        EXPECT_TRUE(cmsIsIntentSupported(p, static_cast<cmsUInt32Number>(intent), LCMS_USED_AS_OUTPUT));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    // The proof runs in two steps, sRGB to ink and ink to Lab. The ink amounts stay doubles in
    // between, so no 8-bit rounding adds to the difference measured.
    cmsHTRANSFORM toInk = cmsCreateTransform(srgb, TYPE_RGB_8, p, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM toLab = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toInk, nullptr);
    ASSERT_NE(toLab, nullptr);
    const auto colours = test_colours();
    const auto prints = printed(key, colours);
    std::vector<double> de;
    // The same index picks the colour, its soft proof and its simulated print; the goals below are
    // on the difference between the last two, not on either one's distance from the input.
    for (std::size_t i = 0; i < colours.size(); ++i) {
        double ink[4];
        cmsCIELab proof;
        cmsDoTransform(toInk, colours[i].data(), ink, 1);
        cmsDoTransform(toLab, ink, &proof, 1);
        de.push_back(delta_e_2000({proof.L, proof.a, proof.b}, prints[i]));
    }
    const DeltaEStats s = delta_e_stats(de);
    std::printf("%s: soft proof against the print, CIEDE2000 mean %.2f, 95th %.2f, max %.2f\n", describe(key).c_str(),
                s.mean, s.p95, s.max);
    EXPECT_LE(s.mean, 1.5);
    EXPECT_LE(s.p95, 3.0);
    EXPECT_LE(s.max, 7.5);  // under heavy black, between the grid's nine levels
    for (cmsHTRANSFORM t : {toInk, toLab}) cmsDeleteTransform(t);
    for (cmsHPROFILE q : {p, srgb, lab}) cmsCloseProfile(q);
}

INSTANTIATE_TEST_SUITE_P(SetUps, EngineProfile,
                         ::testing::Values(ProfileCase{{1, false, 720, 720}}, ProfileCase{{2, false, 1440, 720}},
                                           ProfileCase{{3, false, 720, 720}}));

// Three ways to fail, each expected as a ToolError: a key with the monochrome flag set, a set
// without the key's table, and a table that is there but unreadable.
TEST(EngineProfileErrors, RefusesMonochromeAndMissingTables) {
    EXPECT_THROW(engine_profile({1, true, 720, 720}, builtin_resource_map()), ToolError);
    ResourceMap set = builtin_resource_map();
    set.erase(lut_number({1, false, 720, 720}));
    EXPECT_THROW(engine_profile({1, false, 720, 720}, set), ToolError);
    // Starts again from the full set, since the table was erased above.
    set = builtin_resource_map();
    // Three bytes are too short for a table, so finding the entry must not be enough: its content
    // has to be checked as well.
    set[lut_number({1, false, 720, 720})] = {1, 2, 3};
    EXPECT_THROW(engine_profile({1, false, 720, 720}, set), ToolError);
}
