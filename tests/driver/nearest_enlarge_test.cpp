// Nearest-neighbour enlargement from maps against libvips's own resize of
// the same image (placed on a white sheet as the page printer places it):
// every line, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image_input.h"
#include "nearest_enlarge.h"

using namespace kavrin::driver;
using vips::VImage;

namespace {

struct Size {
    int srcW, srcH, outW, outH;
    int left = 0, top = 0, right = 0, bottom = 0;  // white page around the image
};

// An empty string when the two walks give the same lines, else where they part.
std::string compare_with_libvips(const Size& c, std::mt19937& rng) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.srcW) * c.srcH * 3);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(rng());
    const VImage src = VImage::new_from_memory(pixels.data(), pixels.size(), c.srcW, c.srcH, 3, VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const double hs = double(c.outW) / c.srcW, vs = double(c.outH) / c.srcH;
    VImage ref = src.resize(hs, VImage::option()->set("vscale", vs)->set("kernel", VIPS_KERNEL_NEAREST));
    const std::string name = std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " to " +
                             std::to_string(c.outW) + "x" + std::to_string(c.outH) + " at " +
                             std::to_string(c.left) + "," + std::to_string(c.top);
    if (ref.width() != c.outW || ref.height() != c.outH) return "";  // the page printer then keeps libvips's
    const int pageW = c.left + c.outW + c.right, pageH = c.top + c.outH + c.bottom;
    if (pageW != c.outW || pageH != c.outH)
        ref = ref.embed(c.left, c.top, pageW, pageH,
                        VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", std::vector<double>{255}));
    EnlargeMaps maps = nearest_maps(c.srcW, c.srcH, hs, vs, c.outW, c.outH);
    maps.pageWidth = pageW;
    maps.pageHeight = pageH;
    maps.left = c.left;
    maps.top = c.top;
    const std::size_t lineBytes = static_cast<std::size_t>(pageW) * 3;
    std::vector<std::uint8_t> want(lineBytes * pageH), got(want.size());
    for_each_line(ref, "ref", [&](int y, const std::uint8_t* rgb) {
        std::copy_n(rgb, lineBytes, want.begin() + static_cast<std::ptrdiff_t>(lineBytes * y));
    });
    int next = 0;
    std::string order;
    for_each_enlarged_line(src, maps, "src",
                           [&](int y, const std::uint8_t* rgb) {
                               if (y != next++) order = name + ": line " + std::to_string(y) + " out of order";
                               std::copy_n(rgb, lineBytes, got.begin() + static_cast<std::ptrdiff_t>(lineBytes * y));
                           });
    if (!order.empty()) return order;
    if (next != pageH) return name + ": " + std::to_string(next) + " lines";
    for (std::size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return name + ": differs at line " + std::to_string(i / lineBytes) + ", pixel " +
                   std::to_string(i % lineBytes / 3);
    return "";
}

}  // namespace

TEST(NearestEnlarge, SamplesAsLibvipsResizeDoes) {
    start_vips();
    std::mt19937 rng(20270101);
    std::vector<Size> cases = {
        {250, 125, 1200, 300},  // the photo's 4.8 x 2.4, where positions meet whole pixels every 5
        {5, 5, 24, 12},         // the same ratios, one period
        {3, 7, 10, 7},          // across only
        {7, 3, 7, 10},          // down only
        {1, 1, 9, 7},           // one pixel
        {1, 40, 3, 97},         // one column
        {101, 99, 707, 100},    // just over whole factors
        {97, 89, 679, 623},     // thirds and sevenths
        {640, 2, 6399, 3},      // wide, just under 10x
        {250, 125, 1200, 300, 37, 11, 5, 23},  // placed on a sheet
        {5, 5, 24, 12, 0, 3, 9, 0},
        {7, 3, 7, 10, 2, 0, 0, 1},
    };
    std::uniform_int_distribution<int> side(1, 90);
    std::uniform_real_distribution<double> scale(1.0, 7.0);
    for (int i = 0; i < 120; ++i) {
        const int w = side(rng), h = side(rng);
        cases.push_back({w, h, std::max(w, static_cast<int>(std::lround(w * scale(rng)))),
                         std::max(h, static_cast<int>(std::lround(h * scale(rng))))});
    }
    for (const Size& c : cases) {
        if (c.outW % c.srcW == 0 && c.outH % c.srcH == 0) continue;  // whole factors: libvips's own fast path
        const std::string where = compare_with_libvips(c, rng);
        EXPECT_EQ(where, "");
    }
}
