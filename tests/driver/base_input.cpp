// Inputs through libvips: every format and depth to 8-bit sRGB on white,
// stored resolutions, embedded and given profiles, and the header checks
// that come before any decoding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "image_input.h"
#include "support/input_fixtures.h"
#include "support/temp_dir.h"
#include "driver_error.h"

using namespace kavrin::driver;
using vips::VImage;
namespace fs = std::filesystem;

namespace {

// A flat w x h image of one colour: bands values at the format's scale.
VImage flat(int w, int h, std::vector<double> values, VipsBandFormat format, VipsInterpretation kind) {
    // libvips has to be running before the first image is made, and building a fixture may be the
    // first use of it in a test.
    start_vips();
    // Adding the values, one per band, gives a float image, hence the cast back to the wanted
    // format. Setting the interpretation only labels the numbers and converts nothing, so callers
    // must pass values on that format's scale.
    return (VImage::black(w, h, VImage::option()->set("bands", static_cast<int>(values.size()))) + values)
        .cast(format)
        .copy(VImage::option()->set("interpretation", kind));
}

// Reads the top left pixel, which stands for the whole picture where the image is flat.
std::array<int, 3> first_pixel(const RgbImage& img) { return {img.pixels[0], img.pixels[1], img.pixels[2]}; }

}  // namespace

TEST(InputFormats, EveryFormatAndDepthBecomesTheSameSrgb) {
    TempDir dir{"input"};
    struct Case {
        const char* name;    // file name: the extension picks the format
        VImage image;
        std::array<int, 3> expect;
        int tolerance;       // JPEG and lossy WebP round colours
    };
    const double res = 300 / 25.4;  // pixels per millimetre
    // 16-bit values are the 8-bit ones times 257, because 65535 / 255 = 257: 200 becomes 51400 and
    // must come back as exactly 200. The lossless formats get no tolerance, apart from the
    // half-transparent case, where blending may round either way.
    const Case cases[] = {
        {"rgb8.png", flat(8, 6, {200, 100, 50}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {200, 100, 50}, 0},
        {"rgb16.png", flat(8, 6, {200 * 257, 100 * 257, 50 * 257}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16),
         {200, 100, 50}, 0},
        {"grey8.png", flat(8, 6, {90}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), {90, 90, 90}, 0},
        {"grey16.tif", flat(8, 6, {90 * 257}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16), {90, 90, 90}, 0},
        // half-transparent black over white
        {"rgba8.png", flat(8, 6, {0, 0, 0, 128}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {127, 127, 127}, 1},
        {"rgba16.tif", flat(8, 6, {0, 0, 0, 65535}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16), {0, 0, 0}, 0},
        {"rgb8.tif", flat(8, 6, {200, 100, 50}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {200, 100, 50}, 0},
        {"rgb16.tif", flat(8, 6, {200 * 257, 100 * 257, 50 * 257}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16),
         {200, 100, 50}, 0},
        {"rgb.jpg", flat(16, 16, {200, 100, 50}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {200, 100, 50}, 3},
        {"grey.jpg", flat(16, 16, {90}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), {90, 90, 90}, 2},
        {"rgb.webp", flat(16, 16, {200, 100, 50}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {200, 100, 50}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / c.name;
        const bool resolution = std::string(c.name).find("webp") == std::string::npos;  // WebP stores none
        // The vertical resolution is half the horizontal one, so swapped axes would show up as 150
        // x 300 instead of 300 x 150.
        c.image.copy(VImage::option()->set("xres", res)->set("yres", res / 2)).write_to_file(p.c_str());
        const InputImage in = open_image(p);
        EXPECT_EQ(in.width, c.image.width());
        // Fatal, because the optionals are dereferenced next.
        ASSERT_EQ(in.xPpi.has_value(), resolution);
        if (resolution) {
            // Files may round the resolution. PNG stores whole pixels per metre, so 300 ppi is
            // kept as 11811, which reads back as 299.9994.
            EXPECT_NEAR(*in.xPpi, 300, 0.1);
            EXPECT_NEAR(*in.yPpi, 150, 0.1);
        }
        const SrgbImage srgb = to_srgb(in, {});
        // None of these images carries a profile, and the colour text must say so.
        EXPECT_NE(srgb.colour.find("untagged"), std::string::npos) << srgb.colour;
        const RgbImage img = to_rgb_image(srgb.image, p);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first_pixel(img)[k], c.expect[k], c.tolerance) << k;
    }
}

TEST(InputFormats, PaletteAndFirstPageOfAMultiPageTiff) {
    TempDir dir{"input"};
    // Two pages stacked: libvips writes a page per page-height.
    VImage pages = flat(4, 4, {10, 20, 30}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB)
                       .join(flat(4, 4, {240, 230, 220}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB),
                             VIPS_DIRECTION_VERTICAL)
                       .copy();
    // The joined image is 8 rows high, so a page height of 4 makes two pages of it. Reading both
    // would give a height of 8.
    pages.set("page-height", 4);
    const fs::path p = dir.path / "pages.tif";
    pages.write_to_file(p.c_str());
    const InputImage in = open_image(p);
    EXPECT_EQ(in.height, 4) << "the first page only";
    EXPECT_EQ(first_pixel(to_rgb_image(to_srgb(in, {}).image, p)), (std::array<int, 3>{10, 20, 30}));
}

TEST(InputColour, EmbeddedProfileIsHonouredAndGivenOneReplacesIt) {
    TempDir dir{"input"};
    // The profile is also written to a file, because it is used by name twice: by the transform
    // that builds the fixture and later as the given input profile.
    const std::vector<std::uint8_t> wide = test::wide_gamut_profile();
    const fs::path wideFile = dir.path / "wide.icc";
    std::ofstream(wideFile, std::ios::binary).write(reinterpret_cast<const char*>(wide.data()),
                                                    static_cast<std::streamsize>(wide.size()));
    // A saturated sRGB colour, expressed in the wide space and tagged.
    const VImage srgb = flat(8, 8, {30, 160, 60}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
    // With "embedded" off the source is taken as sRGB from the named profile. The result holds
    // wide-space numbers and carries the wide profile, which makes the file saved from it the
    // tagged one.
    VImage inWide = srgb.icc_transform(wideFile.c_str(), VImage::option()
                                                             ->set("input_profile", "srgb")
                                                             ->set("embedded", false)
                                                             ->set("intent", VIPS_INTENT_RELATIVE));
    const fs::path tagged = dir.path / "tagged.png", untagged = dir.path / "untagged.png";
    inWide.write_to_file(tagged.c_str());
    VImage bare = inWide.copy();
    // The same numbers without their profile. The removal works on a copy, so inWide keeps its
    // own.
    bare.remove(VIPS_META_ICC_NAME);
    bare.write_to_file(untagged.c_str());

    ColourOptions relative;
    // The intent matches the one the fixture was made with, so converting back undoes that
    // transform.
    relative.intent = Intent::Relative;
    const SrgbImage t = to_srgb(open_image(tagged), relative);
    EXPECT_NE(t.colour.find("embedded ICC profile"), std::string::npos) << t.colour;
    EXPECT_NE(t.colour.find("relative colorimetric"), std::string::npos) << t.colour;
    const auto back = first_pixel(to_rgb_image(t.image, tagged));
    // The colour went through 8-bit rounding twice, once into the wide space and once back, hence
    // the tolerance of 2.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], (std::array<int, 3>{30, 160, 60})[k], 2) << k;

    const SrgbImage u = to_srgb(open_image(untagged), relative);
    const auto raw = first_pixel(to_rgb_image(u.image, untagged));
    // Shows that the fixture can tell the cases apart: if the wide numbers were close to the sRGB
    // ones, the check on the tagged file would pass even with its profile ignored.
    EXPECT_GT(std::abs(raw[0] - 30) + std::abs(raw[1] - 160) + std::abs(raw[2] - 60), 30)
        << "the wide-space numbers read as sRGB are another colour";

    // --input-profile on the untagged file gives the tagged result.
    ColourOptions given = relative;
    given.inputProfile = wideFile;
    const SrgbImage g = to_srgb(open_image(untagged), given);
    // Exact equality, since the same numbers go through the same profile and intent whether it was
    // embedded or given.
    EXPECT_EQ(first_pixel(to_rgb_image(g.image, untagged)), back);
    EXPECT_NE(g.colour.find("wide.icc"), std::string::npos) << g.colour;
}

TEST(InputColour, CmykNeedsAProfile) {
    TempDir dir{"input"};
    const fs::path p = dir.path / "cmyk.tif";
    flat(4, 4, {0, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK).write_to_file(p.c_str());
    try {
        to_srgb(open_image(p), {});
        FAIL() << "untagged CMYK converted";
    } catch (const ToolError& e) {
        // The message must name the option that solves the problem for the user.
        EXPECT_NE(std::string(e.what()).find("--input-profile"), std::string::npos) << e.what();
    }
    ColourOptions given;
    given.inputProfile = KAVRIN_TEST_CMYK_PROFILE;
    const auto white = first_pixel(to_rgb_image(to_srgb(open_image(p), given).image, p));
    // Not exactly 255, as the profile's own white and the rounding may take a little off.
    for (int v : white) EXPECT_GT(v, 240) << "no ink is paper white";
}

TEST(InputLimits, HeaderIsCheckedBeforeDecoding) {
    TempDir dir{"input"};
    const fs::path bomb = dir.path / "bomb.png";
    // The picture claims 30000 x 30000 = 900 million pixels. If the limit were checked only after
    // decoding, this test would have to unpack them all.
    ASSERT_TRUE(test::write_png_bomb(bomb));
    try {
        open_image(bomb);
        FAIL() << "the header was not checked";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("30000 x 30000 pixels, over the limit"), std::string::npos)
            << e.what();
    }
    InputLimits raised;
    // 1 << 30 is 1,073,741,824, just above the 900,000,000 pixels claimed. Only the width is
    // looked at, so no pixels are asked for.
    raised.maxPixels = 1ull << 30;
    EXPECT_EQ(open_image(bomb, raised).width, 30000) << "the header alone opens under a raised limit";

    // libvips accepts load options in brackets after a file name. Here the brackets must not pick
    // a page.
    const fs::path named = dir.path / "x.png[page=1]";
    EXPECT_THROW(open_image(named), ToolError) << "options in a name are not read";
    // A directory must be refused with the tool's own error as well.
    EXPECT_THROW(open_image(dir.path), ToolError);
}

TEST(InputResolution, OnlyAResolutionTheFileStoresCounts) {
    // libvips gives PNG and JPEG files that store none 72 dpi: those must
    // print at the default instead.
    TempDir dir{"input"};
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        bool (*write)(const fs::path&);
        std::optional<double> ppi;
    };
    // PNG densities are per metre: 2835 * 0.0254 = 72.01 and 11811 * 0.0254 = 300.0. JPEG
    // densities have unit 1 for inches and 2 for centimetres: 118 * 2.54 = 299.72. The 72.png case
    // matters because a stored 72 must count although it equals the value libvips fills in, so the
    // number alone cannot decide.
    const Case cases[] = {
        {"bare.png", [](const fs::path& p) { return test::write_png_grey(p, 120, 120, 128); }, std::nullopt},
        {"aspect.png",  // pHYs of unit "unknown": a pixel aspect, no size
         [](const fs::path& p) { return test::write_png_grey(p, 120, 120, 128, 1, 1, PNG_RESOLUTION_UNKNOWN); },
         std::nullopt},
        {"72.png", [](const fs::path& p) { return test::write_png_grey(p, 120, 120, 128, 2835, 2835); }, 72.0},
        {"300.png", [](const fs::path& p) { return test::write_png_grey(p, 120, 120, 128, 11811, 11811); }, 300.0},
        {"bare.jpg", [](const fs::path& p) { return test::write_jpeg_grey(p, 120, 120, 128); }, std::nullopt},
        {"96.jpg", [](const fs::path& p) { return test::write_jpeg_grey(p, 120, 120, 128, 1, 96, 96); }, 96.0},
        {"cm.jpg", [](const fs::path& p) { return test::write_jpeg_grey(p, 120, 120, 128, 2, 118, 118); }, 299.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / c.name;
        ASSERT_TRUE(c.write(p));
        const InputImage in = open_image(p);
        // Presence is compared first, which makes the dereference below valid whenever a value is
        // expected.
        ASSERT_EQ(in.xPpi.has_value(), c.ppi.has_value()) << (in.xPpi ? *in.xPpi : 0);
        if (c.ppi) {
            EXPECT_NEAR(*in.xPpi, *c.ppi, 0.1);
        }
    }
}

TEST(InputOrientation, ExifOrientationIsAppliedWithTheResolution) {
    TempDir dir{"input"};
    // A camera's picture: stored landscape, 300 x 150 ppi, to be shown turned
    // a quarter clockwise (orientation 6).  Its left column is dark.
    VImage im = flat(60, 40, {230}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)
                    .insert(flat(6, 40, {20}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), 0, 0)
                    .copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 150 / 25.4));
    // Only the tag is set and the pixels stay as stored, so the turn has to happen on reading.
    im.set(VIPS_META_ORIENTATION, 6);
    const fs::path p = dir.path / "camera.jpg";
    im.write_to_file(p.c_str());
    const InputImage in = open_image(p);
    EXPECT_EQ(in.orientation, 6);
    // The stored 60 x 40 is reported as 40 x 60, so callers get the size as shown.
    EXPECT_EQ(in.width, 40);
    EXPECT_EQ(in.height, 60);
    ASSERT_TRUE(in.xPpi);
    EXPECT_NEAR(*in.xPpi, 150, 0.1) << "the axes' resolutions turn with them";
    EXPECT_NEAR(*in.yPpi, 300, 0.1);
    const RgbImage img = to_rgb_image(to_srgb(in, {}).image, p);
    // The dark band, 6 columns wide as stored, becomes rows 0 to 5. A turn the other way would put
    // it in rows 54 to 59 and leave row 1 light. The bounds of 60 and 200 leave room for JPEG
    // rounding of the greys 20 and 230.
    EXPECT_LT(img.at(20, 1)[0], 60) << "the dark column is the top row now";
    EXPECT_GT(img.at(20, 50)[0], 200);

    // Upright files are read in order, as before.
    const fs::path upright = dir.path / "upright.jpg";
    // The same picture with just the tag changed, so any difference in size comes from the
    // orientation.
    im.set(VIPS_META_ORIENTATION, 1);
    im.write_to_file(upright.c_str());
    const InputImage u = open_image(upright);
    EXPECT_EQ(u.orientation, 1);
    EXPECT_EQ(u.width, 60);
}
