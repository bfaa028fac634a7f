// The built-in tables on two photographs (ImageMagick's built-in rose and
// wizard, written as PNG by the build): the colour goals every colour kind
// meets against the input, within the printer profile's gamut.
#include <gtest/gtest.h>

#include <ostream>

#include "commands.h"
#include "image_input.h"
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
