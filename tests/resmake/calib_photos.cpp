// The built-in tables on two photographs (ImageMagick's built-in rose and
// wizard, written as PNG by the build): the colour goals every colour kind
// meets against the input, within the printer profile's gamut.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

#include "commands.h"
#include "image_input.h"
#include "builtin_resources.h"
#include "dark_ramp.h"
#include "engine_gamut.h"
#include "engine_grids_file.h"
#include "icc_lut.h"
#include "ink_curves.h"
#include "proof.h"

using namespace kavrin::tool;

namespace {

struct PhotoSetup {
    const char* photo;
    int kind;
    Resolution res;
};

std::string name_of(const ::testing::TestParamInfo<PhotoSetup>& info) {
    const PhotoSetup& s = info.param;
    return std::string(s.photo) + "_kind" + std::to_string(s.kind) + "_" + std::to_string(s.res.x) + "x" +
           std::to_string(s.res.y);
}

void PrintTo(const PhotoSetup& s, std::ostream* os) {
    *os << s.photo << ", kind " << s.kind << ", " << s.res.x << "x" << s.res.y;
}

class BuiltinPhotoProof : public ::testing::TestWithParam<PhotoSetup> {};

}  // namespace

TEST_P(BuiltinPhotoProof, MeetsTheColourGoals) {
    const PhotoSetup s = GetParam();
    const RgbImage photo = read_image(std::string(KAVRIN_TEST_PHOTOS) + "/" + s.photo + ".png");
    PrintSettings p;
    p.kind = s.kind;
    p.xResolution = s.res.x;
    p.yResolution = s.res.y;
    ProofOptions o;
    o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    const ProofReport r = proof_of(photo, p, ResourceSource(), o);
    ASSERT_GT(r.inGamut.count, r.all.count / 2) << "most of the photograph lies in the gamut";
    EXPECT_LE(r.inGamut.mean, 3);
    EXPECT_LE(r.inGamut.p95, 6);
}

INSTANTIATE_TEST_SUITE_P(Photos, BuiltinPhotoProof,
                         ::testing::Values(PhotoSetup{"rose", 1, {720, 720}}, PhotoSetup{"rose", 1, {1440, 720}},
                                           PhotoSetup{"rose", 2, {720, 720}}, PhotoSetup{"rose", 2, {1440, 720}},
                                           PhotoSetup{"rose", 3, {720, 720}}, PhotoSetup{"rose", 3, {1440, 720}},
                                           PhotoSetup{"wizard", 1, {720, 720}}, PhotoSetup{"wizard", 1, {1440, 720}},
                                           PhotoSetup{"wizard", 2, {720, 720}}, PhotoSetup{"wizard", 2, {1440, 720}},
                                           PhotoSetup{"wizard", 3, {720, 720}},
                                           PhotoSetup{"wizard", 3, {1440, 720}}),
                         name_of);

namespace {

// Printable colours (input chroma under 40, L* 15..95) of the dark scenes
// and the others: the 95th percentile a set-up reaches.
struct ScenePhoto {
    const char* photo;
    int kind;
    Resolution res;
    double printableP95;
};

std::string scene_name(const ::testing::TestParamInfo<ScenePhoto>& info) {
    return std::string(info.param.photo) + "_kind" + std::to_string(info.param.kind) + "_" +
           std::to_string(info.param.res.x) + "x" + std::to_string(info.param.res.y);
}

class DarkScenes : public ::testing::TestWithParam<ScenePhoto> {};

PrintSettings photo_settings(int kind, const Resolution& res, int variant = 0) {
    PrintSettings p;
    p.kind = kind;
    p.variant = variant;
    p.xResolution = res.x;
    p.yResolution = res.y;
    if (kind == 3 && variant == 1) p.color.tableVariant = kDitheredTables;
    return p;
}

}  // namespace

TEST_P(DarkScenes, PrintsThePrintableColours) {
    const ScenePhoto s = GetParam();
    const RgbImage photo = read_image(std::string(KAVRIN_TEST_PHOTOS) + "/" + s.photo + ".png");
    ProofOptions o;
    o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    const ProofReport r = proof_of(photo, photo_settings(s.kind, s.res), ResourceSource(), o);
    ASSERT_GT(r.printable.count, r.all.count / 20);
    EXPECT_LE(r.printable.p95, s.printableP95);
}

// Kind 1 meets 6 on every one (the city lights 5.5); kind 3, its tables
// solved on its engine's measured prints, on every scene.
INSTANTIATE_TEST_SUITE_P(
    DarkScenes, DarkScenes,
    ::testing::Values(ScenePhoto{"night", 1, {720, 720}, 6}, ScenePhoto{"night", 1, {1440, 720}, 6},
                      ScenePhoto{"interior", 1, {720, 720}, 6}, ScenePhoto{"interior", 1, {1440, 720}, 6},
                      ScenePhoto{"portrait", 1, {720, 720}, 6}, ScenePhoto{"portrait", 1, {1440, 720}, 6},
                      ScenePhoto{"street", 1, {720, 720}, 6}, ScenePhoto{"street", 1, {1440, 720}, 6},
                      ScenePhoto{"rose", 1, {720, 720}, 6}, ScenePhoto{"wizard", 1, {720, 720}, 6},
                      ScenePhoto{"night", 3, {720, 720}, 6}, ScenePhoto{"night", 3, {1440, 720}, 6},
                      ScenePhoto{"interior", 3, {720, 720}, 6}, ScenePhoto{"interior", 3, {1440, 720}, 6},
                      ScenePhoto{"portrait", 3, {720, 720}, 6}, ScenePhoto{"portrait", 3, {1440, 720}, 6},
                      ScenePhoto{"street", 3, {720, 720}, 6}, ScenePhoto{"street", 3, {1440, 720}, 6},
                      ScenePhoto{"rose", 3, {720, 720}, 6}, ScenePhoto{"wizard", 3, {720, 720}, 6}),
    scene_name);

// Kind 1's colours inside the profile's gamut print no further off than
// with the tables before they rendered for its black (legacy-tables), by
// more than 0.3: the 95th percentile each photograph reached with those.
TEST(KindOnePhotos, InGamutNoWorseThanTheLegacyTables) {
    struct Case {
        const char* photo;
        Resolution res;
        double legacyP95;
    };
    const Case cases[] = {{"rose", {720, 720}, 3.51},      {"wizard", {720, 720}, 1.64},
                          {"night", {720, 720}, 5.78},     {"interior", {720, 720}, 3.12},
                          {"portrait", {720, 720}, 3.17},  {"street", {720, 720}, 3.84},
                          {"rose", {1440, 720}, 3.26},     {"wizard", {1440, 720}, 1.39},
                          {"night", {1440, 720}, 5.33},    {"interior", {1440, 720}, 3.28},
                          {"portrait", {1440, 720}, 2.61}, {"street", {1440, 720}, 3.40}};
    ProofOptions o;
    o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " " + std::to_string(c.res.x));
        const RgbImage photo = read_image(std::string(KAVRIN_TEST_PHOTOS) + "/" + c.photo + ".png");
        const ProofReport r = proof_of(photo, photo_settings(1, c.res), ResourceSource(), o);
        ASSERT_GT(r.inGamut.count, 0u);
        EXPECT_LE(r.inGamut.p95, c.legacyP95 + 0.3);
    }
}

// Kind 2's tables, solved on engine A's measured prints, against the
// profile's rendering it printed before: the colours inside the profile's
// gamut and inside the engine's own print no further off by more than 0.3
// (the 95th percentiles the profile's rendering reached), and the dark
// scenes' printable colours come nearer (it reached 12.1 to 16.6).
TEST(KindTwoPhotos, ShadowsComeNearerAndInGamutColoursNoFurther) {
    struct Case {
        const char* photo;
        Resolution res;
        double gamutBefore, engineBefore, printable;
    };
    const Case cases[] = {{"rose", {720, 720}, 5.75, 5.22, 7},      {"wizard", {720, 720}, 1.81, 2.32, 6},
                          {"night", {720, 720}, 8.67, 7.83, 7.5},   {"interior", {720, 720}, 9.22, 9.01, 12.5},
                          {"portrait", {720, 720}, 7.71, 6.67, 10.5}, {"street", {720, 720}, 7.56, 7.39, 12.5},
                          {"rose", {1440, 720}, 5.67, 5.12, 7},     {"wizard", {1440, 720}, 1.65, 2.15, 6},
                          {"night", {1440, 720}, 8.36, 7.59, 7.5},  {"interior", {1440, 720}, 7.17, 8.42, 12.5},
                          {"portrait", {1440, 720}, 5.84, 4.24, 10.5}, {"street", {1440, 720}, 7.88, 7.48, 12.5}};
    const EngineModelSet grids = parse_engine_models(read_engine_grids(KAVRIN_TEST_ENGINE_GRIDS));
    const CurveSet curves = parse_curves(kBuiltinInkCurves);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " " + std::to_string(c.res.x));
        const CurveKey key{2, false, c.res.x, c.res.y};
        const EngineGamut gamut = make_engine_gamut(grids.at(key), curves.at(key), IccLutOptions{}.inkLimit * 255 / 100);
        ProofOptions o;
        o.cmykProfile = KAVRIN_TEST_CMYK_PROFILE;
        o.engineDistance = [&](const Lab& lab) { return engine_gamut_distance(gamut, lab, kGamutTolerance); };
        const RgbImage photo = read_image(std::string(KAVRIN_TEST_PHOTOS) + "/" + c.photo + ".png");
        const ProofReport r = proof_of(photo, photo_settings(2, c.res), ResourceSource(), o);
        ASSERT_GT(r.inGamut.count, 0u);
        ASSERT_GT(r.inEngineGamut.count, 0u);
        EXPECT_LE(r.inGamut.p95, c.gamutBefore + 0.3);
        EXPECT_LE(r.inEngineGamut.p95, c.engineBefore + 0.3);
        EXPECT_LE(r.printable.p95, c.printable);
    }
}

namespace {
struct RampSetup {
    int kind, variant;
    Resolution res;
    int distinct;      // of kDarkRampSteps
    double darkestL;   // the first step prints at most this: the engine's black
};
class DarkRamp : public ::testing::TestWithParam<RampSetup> {};
}  // namespace

TEST_P(DarkRamp, KeepsTheShadowStepsApart) {
    const RampSetup s = GetParam();
    ProofOptions o;
    o.darkRamp = true;
    const ProofReport r = proof_of(make_dark_ramp(), photo_settings(s.kind, s.res, s.variant), ResourceSource(), o);
    EXPECT_GE(r.shadows.distinct, s.distinct);
    EXPECT_LE(r.shadows.darkestL, s.darkestL);
    for (std::size_t i = 1; i < r.rampSteps.size(); ++i)
        EXPECT_GT(r.rampSteps[i].print[0], r.rampSteps[i - 1].print[0]) << r.rampSteps[i].name;
    // neutral: kind 3's greys at L* 22 to 28, solved on a model blended
    // across its dither's creases, printed a* -1.75 to -2.0
    for (const auto& step : r.rampSteps) {
        EXPECT_LE(std::abs(step.print[1]), 1.5) << step.name;
        EXPECT_LE(std::abs(step.print[2]), 1.5) << step.name;
    }
}

INSTANTIATE_TEST_SUITE_P(DarkRamp, DarkRamp,
                         ::testing::Values(RampSetup{1, 0, {720, 720}, 16, 14}, RampSetup{1, 0, {1440, 720}, 16, 14},
                                           // kind 3: the darkest neutral within its tables' ink limit
                                           RampSetup{3, 0, {720, 720}, 16, 14.6}, RampSetup{3, 0, {1440, 720}, 16, 14.6},
                                           RampSetup{3, 1, {720, 720}, 16, 14.6}, RampSetup{3, 1, {1440, 720}, 16, 14.6}));

namespace {
// Flat patches of colours in a row, printed through kind 1's built-in
// table: each patch's input and printed Lab, read inside its edges.
struct PatchPair {
    Lab in, out;
};
std::vector<PatchPair> print_flat_patches(const std::vector<std::array<std::uint8_t, 3>>& colours,
                                          const Resolution& res) {
    constexpr int kSide = 24, kInset = 6;
    RgbImage sheet(kSide * static_cast<int>(colours.size()), kSide);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) std::copy_n(colours[static_cast<std::size_t>(x / kSide)].data(), 3, sheet.at(x, y));
    RgbImage print;
    proof_of(sheet, photo_settings(1, res), ResourceSource(), ProofOptions{}, &print);
    const LabConverter lab;
    std::vector<PatchPair> out;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int x0 = static_cast<int>(i) * kSide + kInset, x1 = x0 + kSide - 2 * kInset;
        out.push_back({lab.patch_lab(sheet, x0, kInset, x1, kSide - kInset),
                       lab.patch_lab(print, x0, kInset, x1, kSide - kInset)});
    }
    return out;
}
}  // namespace

// Dark near-neutrals off the grey axis (a street's haze, a room's shadows):
// the tables' per-ink curves print them, not the greys' own levels, so a
// curve bent by the darkest greys' balance casts them all.
TEST(NearNeutrals, PrintWithoutACast) {
    const std::vector<std::array<std::uint8_t, 3>> colours = {{70, 66, 65}, {60, 60, 52}, {75, 65, 59},
                                                              {66, 62, 54}, {72, 68, 66}, {79, 69, 64},
                                                              {113, 88, 85}, {52, 58, 53}};
    for (const Resolution res : {Resolution{720, 720}, Resolution{1440, 720}}) {
        SCOPED_TRACE(res.x);
        const std::vector<PatchPair> read = print_flat_patches(colours, res);
        double meanA = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            const Lab& in = read[i].in;
            const Lab& out = read[i].out;
            SCOPED_TRACE(testing::Message() << "colour " << i << ": a* " << in[1] << " printed " << out[1]);
            EXPECT_LE(std::abs(out[1] - in[1]), 1.5);
            EXPECT_LE(delta_e_2000(in, out), 2.5);
            meanA += (out[1] - in[1]) / double(read.size());
        }
        // the legacy tables lean 0.3 (720x720) and 0.7 (1440x720) on these
        EXPECT_LE(std::abs(meanA), 0.75) << "no cast over them all";
    }
}

// Dark olives (a street's haze at night) take nearly solid black and
// yellow: a ramp of them darkens at every step towards black and prints
// near its input, the L* 16 one well below where a black short of its
// full level left it (L* 25, one step lighter towards black, the ramp 8.1
// off on average).  Solved on its model at 1440x720 that one prints L*
// 23.2, lighter than the profile means (22.5) but with more of its yellow
// and nearer (6.35 off, 6.86 rendered over the profile).
TEST(DarkOlives, DarkenTowardsBlackNearTheirInput) {
    std::vector<std::array<std::uint8_t, 3>> ramp;
    for (int g = 50; g >= 10; g -= 5)
        ramp.push_back({static_cast<std::uint8_t>(g * 6 / 5), static_cast<std::uint8_t>(g), 0});
    for (const Resolution res : {Resolution{720, 720}, Resolution{1440, 720}}) {
        SCOPED_TRACE(res.x);
        const std::vector<PatchPair> read = print_flat_patches(ramp, res);
        double mean = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(read[i].out[0], read[i - 1].out[0] - 0.2) << "step " << i << ", input L* " << read[i].in[0];
            }
            mean += delta_e_2000(read[i].in, read[i].out) / double(read.size());
        }
        EXPECT_LE(read[2].out[0], 24) << "input L* " << read[2].in[0];
        EXPECT_LE(mean, 7.25);  // 6.97 at 720x720, 6.83 at 1440x720
    }
}
