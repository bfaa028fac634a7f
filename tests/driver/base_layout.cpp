// Size on paper: pixels per inch from the file or the options, sheets,
// margins, fit and fill, and the refusals.
#include <gtest/gtest.h>

#include "page_layout.h"
#include "driver_error.h"

using namespace kavrin::driver;

namespace {

// Turns the outcome of place_image into a number: 0 when the size is accepted, else the status of
// the ToolError. Other exceptions pass through and fail the test.
int status_of(const SizeOptions& o, int w, int h, std::optional<std::array<double, 2>> ppi, int xr, int yr) {
    try {
        place_image(o, w, h, ppi, xr, yr);
        return 0;
    } catch (const ToolError& e) {
        return e.status();
    }
}

}  // namespace

TEST(PageLayout, PixelsPerInchComeFromTheOptionsThenTheFile) {
    // Unequal across and down, so a mix-up of the axes shows: 600 pixels at 150 ppi would give
    // 5760 dots, not 2880.
    const std::array<double, 2> file{300, 150};
    SizeOptions none;
    Placement p = place_image(none, 600, 300, file, 1440, 720);
    EXPECT_EQ(p.pageWidth, 2880);  // 2 inches
    EXPECT_EQ(p.pageHeight, 1440); // 2 inches at 150 ppi
    EXPECT_EQ(p.ppiSource, "stored in the file");
    p = place_image(none, 600, 300, std::nullopt, 720, 720);
    EXPECT_EQ(p.pageWidth, 600 * 6) << "120 ppi without a stored resolution";
    SizeOptions ppi;
    ppi.ppi = 240;
    // The option wins over the file: 600 / 240 is 2.5 inches, where the stored 300 ppi would give
    // 1440 dots.
    EXPECT_EQ(place_image(ppi, 600, 300, file, 720, 720).pageWidth, 1800);
    SizeOptions width;
    width.printWidth = 4;
    p = place_image(width, 600, 300, file, 720, 720);
    EXPECT_EQ(p.pageWidth, 2880);
    EXPECT_EQ(p.pageHeight, 1440) << "square pixels at 150 ppi";
    // Engine pixels of three dots: the line is widened to whole ones.
    EXPECT_EQ(place_image(ppi, 601, 300, std::nullopt, 720, 720, 3).pageWidth % 3, 0);
}

TEST(PageLayout, SheetsMarginsFitAndFill) {
    SizeOptions o;
    o.paper = parse_paper("4x6in");
    o.margin = parse_length("0.5in");
    o.ppi = 100;
    // 200 x 100 pixels at 100 ppi: 2 x 1 inches, centred in 3 x 5.
    Placement p = place_image(o, 200, 100, std::nullopt, 720, 360);
    EXPECT_EQ(p.pageWidth, 4 * 720);
    EXPECT_EQ(p.pageHeight, 6 * 360);
    EXPECT_EQ(p.imageWidth, 2 * 720);
    // The first 360 is the half-inch margin; the printable 2160 dots less the image's 1440 leave
    // 720, half of them on each side.
    EXPECT_EQ(p.left, 360 + (3 * 720 - 2 * 720) / 2);
    EXPECT_EQ(p.top, 180 + (5 * 360 - 360) / 2);

    o.ppi.reset();
    o.scaling = Scaling::Fit;
    p = place_image(o, 200, 100, std::nullopt, 720, 360);
    EXPECT_EQ(p.imageWidth, 3 * 720) << "as wide as the printable area";
    EXPECT_EQ(p.imageHeight, 360 * 3 / 2);
    EXPECT_NEAR(p.xPpi, 200.0 / 3, 1e-9);
    // A 2:1 image 5 inches high is 10 inches wide, against 3 printable.
    o.scaling = Scaling::Fill;
    p = place_image(o, 200, 100, std::nullopt, 720, 360);
    EXPECT_EQ(p.imageHeight, 5 * 360) << "as high as the printable area";
    EXPECT_LT(p.left, p.areaLeft) << "the sides are cut off";
    EXPECT_EQ(p.areaWidth, 3 * 720);
}

TEST(PageLayout, RefusalsAreUsageErrors) {
    // In the order of the array: an image far below one dot, 0.72 dots of width, 60 inches on A4,
    // a fit without paper, margins that take 10 of Letter's 8.5 inches, and 3600 x 2400 dots
    // against a limit of a million.
    SizeOptions huge;
    huge.ppi = 1e9;
    SizeOptions narrow;
    narrow.printWidth = 0.001;
    SizeOptions tooBig;
    tooBig.paper = parse_paper("A4");
    tooBig.ppi = 10;
    SizeOptions fitless;
    fitless.scaling = Scaling::Fit;
    SizeOptions margins;
    margins.paper = parse_paper("Letter");
    margins.margin = parse_length("5in");
    SizeOptions dots;
    dots.maxDots = 1000000;
    const SizeOptions cases[] = {huge, narrow, tooBig, fitless, margins, dots};
    for (const SizeOptions& o : cases) EXPECT_EQ(status_of(o, 600, 400, std::nullopt, 720, 720), kExitUsage);
    // At the default 120 ppi this is 360000 x 180000 dots, about 65 billion.
    EXPECT_EQ(status_of(SizeOptions{}, 30000, 30000, std::nullopt, 1440, 720), kExitUsage)
        << "over 4 Gdots, from the header alone";

    for (const char* bad : {"B9", "0x10mm", "10x", "axb", "10x10furlong"}) EXPECT_THROW(parse_paper(bad), ToolError) << bad;
    EXPECT_NEAR(parse_paper("A4").width, 210 / 25.4, 1e-9);
    EXPECT_NEAR(parse_paper("100x150mm").height, 150 / 25.4, 1e-9);
    // Lengths come back in inches, and 72 points make one.
    EXPECT_NEAR(parse_length("72pt"), 1, 1e-9);
    EXPECT_NEAR(parse_length("25.4"), 1, 1e-9) << "millimetres by default";
    EXPECT_THROW(parse_length("-1mm"), ToolError);
    EXPECT_THROW(parse_length("5 parsecs"), ToolError);
}
