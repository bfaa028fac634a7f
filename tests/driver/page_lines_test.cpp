// The page's lines at the dot grid: a nearest-neighbour enlargement made
// from libvips's pixel positions gives the bytes of libvips's own resize
// and placement, for whole and fractional factors, pages wider or higher
// than the image, images cut off at the margins, two samples a dot.
#include <gtest/gtest.h>

#include <vips/vips8>

#include <random>
#include <vector>

#include "image_input.h"
#include "page_layout.h"
#include "print_job.h"

using namespace kavrin::driver;

namespace {

std::vector<std::vector<std::uint8_t>> page_lines(const vips::VImage& srgb, const Placement& p, int sub,
                                                  Resampling r, bool viaVips) {
    std::vector<std::vector<std::uint8_t>> lines;
    const std::size_t bytes = static_cast<std::size_t>(p.pageWidth) * sub * 3;
    for_each_page_line(srgb, p, sub, r, [&](int y, const std::uint8_t* rgb) {
        EXPECT_EQ(y, static_cast<int>(lines.size()));
        lines.emplace_back(rgb, rgb + bytes);
    }, viaVips);
    return lines;
}

Placement placement(int pageW, int pageH, int imageW, int imageH, int left, int top, int areaLeft, int areaTop,
                    int areaW, int areaH) {
    Placement p;
    p.pageWidth = pageW;
    p.pageHeight = pageH;
    p.imageWidth = imageW;
    p.imageHeight = imageH;
    p.left = left;
    p.top = top;
    p.areaLeft = areaLeft;
    p.areaTop = areaTop;
    p.areaWidth = areaW;
    p.areaHeight = areaH;
    return p;
}

TEST(PageLines, NearestEnlargementGivesLibvipssBytes) {
    start_vips();
    std::mt19937 rng(17);
    struct Case {
        int pixelsW, pixelsH, sub;
        Placement p;
        Resampling r;
    };
    const Case cases[] = {
        {10, 6, 1, placement(48, 14, 48, 14, 0, 0, 0, 0, 48, 14), Resampling::Auto},        // 4.8 x 2.33
        {7, 5, 1, placement(7, 5, 7, 5, 0, 0, 0, 0, 7, 5), Resampling::Auto},               // 1 x 1
        {3, 4, 2, placement(9, 12, 9, 12, 0, 0, 0, 0, 9, 12), Resampling::Nearest},         // 6 x 3 samples
        {13, 11, 1, placement(40, 37, 30, 29, 5, 4, 2, 2, 36, 33), Resampling::Auto},       // on a sheet
        {13, 11, 1, placement(30, 25, 41, 36, -6, -5, 1, 1, 28, 23), Resampling::Auto},     // --fill, cut off
        {5, 9, 2, placement(17, 31, 16, 29, 1, 1, 0, 0, 17, 31), Resampling::Auto},          // 6.4 x 3.2
        {29, 3, 1, placement(29, 300, 29, 300, 0, 0, 0, 0, 29, 300), Resampling::Auto},      // 1 x 100
        {300, 150, 1, placement(1440, 360, 1440, 360, 0, 0, 0, 0, 1440, 360), Resampling::Auto},  // a photo's
        {8, 8, 1, placement(8, 8, 8, 8, 0, 0, 0, 0, 8, 8), Resampling::Linear},              // libvips's own
        {40, 30, 1, placement(20, 60, 20, 60, 0, 0, 0, 0, 20, 60), Resampling::Auto},        // reduced across
    };
    for (const Case& c : cases) {
        RgbImage image(c.pixelsW, c.pixelsH);
        for (auto& v : image.pixels) v = static_cast<std::uint8_t>(rng());
        const vips::VImage srgb = to_srgb(wrap_image(image), {}).image;
        const auto direct = page_lines(srgb, c.p, c.sub, c.r, false);
        const auto vips = page_lines(srgb, c.p, c.sub, c.r, true);
        ASSERT_EQ(vips.size(), static_cast<std::size_t>(c.p.pageHeight));
        EXPECT_EQ(direct, vips) << c.pixelsW << " x " << c.pixelsH << " pixels to " << c.p.imageWidth << " x "
                                << c.p.imageHeight << " dots on a page of " << c.p.pageWidth << " x "
                                << c.p.pageHeight << ", " << c.sub << " samples a dot";
    }
}

}  // namespace
