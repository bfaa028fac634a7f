// The page's lines: whichever way they are made, the bytes of libvips's
// whole-page chain (resample, cut to the area, placed on paper).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "image_input.h"
#include "page_lines.h"

using namespace kavrin::driver;
using vips::VImage;

namespace {

// Every pixel different from its neighbours, so a column or line taken
// one off shows.
VImage noise(int w, int h) {
    // The cast comes first so that the product is computed in size_t and not in int.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    // A fixed seed gives the same pixels on every run, so a failing line can be reproduced.
    std::uint32_t state = 12345;
    for (auto& b : px) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30: the low bits of such a generator repeat after a few steps and would
        // make neighbours alike.
        b = static_cast<std::uint8_t>(state >> 23);
    }
    // new_from_memory only points at px, which is gone when the function returns; copy_memory
    // gives the image pixels of its own.
    return VImage::new_from_memory(px.data(), px.size(), w, h, 3, VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

// The order is page, image, the image's corner, then the printable area. All ten are plain ints,
// so the compiler does not notice two that are swapped.
Placement placed(int pageW, int pageH, int imageW, int imageH, int left, int top, int areaL, int areaT, int areaW,
                 int areaH) {
    Placement p;
    p.pageWidth = pageW;
    p.pageHeight = pageH;
    p.imageWidth = imageW;
    p.imageHeight = imageH;
    p.left = left;
    p.top = top;
    p.areaLeft = areaL;
    p.areaTop = areaT;
    p.areaWidth = areaW;
    p.areaHeight = areaH;
    return p;
}

// The reference for the tests below: page_image builds the whole page and its pixels are copied
// out. write_to_memory hands over a buffer that the caller must release with g_free.
std::vector<std::uint8_t> whole_page(const VImage& srgb, const Placement& p, int sub, Resampling r) {
    std::size_t n = 0;
    void* data = page_image(srgb, p, sub, r).write_to_memory(&n);
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    g_free(data);
    return bytes;
}

// Widths in place are in dots. With sub = 2 each dot has two samples across, so 60 dots from 25
// pixels are a scale of 120 / 25 = 4.8.
struct Case {
    const char* what;
    int srcW, srcH;
    Placement place;
    int sub;
    Resampling resampling;
    bool turned = false;  // libvips's small tiles downstream of a turn
};

}  // namespace

TEST(PageLines, SameBytesAsTheWholePageChain) {
    start_vips();
    const Case cases[] = {
        {"4.8 x 2.4 on paper", 25, 15, placed(140, 50, 120, 36, 10, 7, 0, 0, 140, 50), 1, Resampling::Auto},
        {"whole factors, no paper", 20, 10, placed(60, 20, 60, 20, 0, 0, 0, 0, 60, 20), 1, Resampling::Auto},
        {"kept size", 30, 20, placed(40, 30, 30, 20, 5, 5, 0, 0, 40, 30), 1, Resampling::Auto},
        {"odd factors, cut by the margins and the sheet", 20, 12, placed(80, 25, 97, 29, -7, -3, 4, 2, 70, 20), 1,
         Resampling::Auto},
        {"cut on the right and at the foot", 17, 9, placed(50, 30, 61, 33, 8, 6, 2, 3, 44, 24), 1, Resampling::Auto},
        {"two samples a dot", 25, 15, placed(70, 40, 60, 36, 4, 2, 0, 0, 70, 40), 2, Resampling::Auto},
        {"down only, 7.3 times", 9, 11, placed(12, 90, 9, 80, 1, 5, 0, 0, 12, 90), 1, Resampling::Nearest},
        {"enlarged across, reduced down", 20, 40, placed(100, 24, 96, 20, 2, 2, 0, 0, 100, 24), 1, Resampling::Auto},
        {"linear", 25, 15, placed(130, 40, 120, 36, 5, 2, 0, 0, 130, 40), 1, Resampling::Linear},
        {"nearest on a reduction", 40, 30, placed(24, 18, 20, 15, 2, 1, 0, 0, 24, 18), 1, Resampling::Nearest},
        {"turned, 2.4 x 2.4 across tiles", 120, 60, placed(700, 200, 288, 144, 400, 30, 0, 0, 700, 200), 1,
         Resampling::Auto, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sides are swapped before the turn, so the source is srcW x srcH either way and the
        // placement fits both.
        const VImage src = c.turned ? noise(c.srcH, c.srcW).rot90() : noise(c.srcW, c.srcH);
        const std::vector<std::uint8_t> want = whole_page(src, c.place, c.sub, c.resampling);
        const std::size_t lineBytes = static_cast<std::size_t>(c.place.pageWidth) * c.sub * 3;
        std::vector<std::uint8_t> got;
        // The callback gets no line number; lines are joined as they arrive, and one that is
        // missing, extra or out of order shows in the comparison.
        for_each_page_line(src, c.place, c.sub, c.resampling, "noise",
                           [&](const std::uint8_t* rgb) { got.insert(got.end(), rgb, rgb + lineBytes); });
        ASSERT_EQ(got.size(), want.size());
        // Line by line, to name the first that differs. The size check above keeps these ranges
        // inside both buffers.
        for (int y = 0; y < c.place.pageHeight; ++y)
            ASSERT_TRUE(std::equal(want.begin() + y * lineBytes, want.begin() + (y + 1) * lineBytes,
                                   got.begin() + y * lineBytes))
                << "line " << y;
    }
}

// Scales that land pixels exactly between two (2.4, 7.5) and odd ones,
// placed anywhere, cut anywhere.
TEST(PageLines, RandomPlacementsGiveTheSameBytes) {
    start_vips();
    std::uint32_t state = 7;
    // Gives 0 to n - 1 and advances the shared state; n must not be 0.
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < 60; ++i) {
        const int w = 5 + next(40), h = 5 + next(30), sub = 1 + next(2);
        const double factors[] = {1.0, 2.4, 7.5, 1.37, 3.0, 4.8, 1.0 + next(500) / 100.0};
        // Halved for two samples a dot, rounding down: 25 pixels at factor 1.0 become 12 dots, or
        // 24 samples, fewer than the source has, and the case is skipped below.
        const int imageW = std::max(w, static_cast<int>(w * factors[next(7)])) / sub;
        const int imageH = std::max(h, static_cast<int>(h * factors[next(7)]));
        if (imageW * sub < w) continue;  // a reduction: libvips's own path, covered above
        const int pageW = imageW + next(60), pageH = imageH + next(40);
        // The image may start up to 10 dots left of the sheet or end up to 9 past its right edge.
        // The area starts at 0 to 4 and is at least 4 narrower than the page, so it does not reach
        // beyond the sheet.
        const Placement p = placed(pageW, pageH, imageW, imageH, next(pageW - imageW + 20) - 10,
                                   next(pageH - imageH + 10) - 5, next(5), next(5), pageW - next(5) - 4,
                                   pageH - next(5) - 4);
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << w << "x" << h << " to " << imageW << "x" << imageH
                                        << " sub " << sub << " at " << p.left << "," << p.top);
        const VImage src = noise(w, h);
        const std::vector<std::uint8_t> want = whole_page(src, p, sub, Resampling::Auto);
        std::vector<std::uint8_t> got;
        const std::size_t lineBytes = static_cast<std::size_t>(pageW) * sub * 3;
        for_each_page_line(src, p, sub, Resampling::Auto, "noise",
                           [&](const std::uint8_t* rgb) { got.insert(got.end(), rgb, rgb + lineBytes); });
        // Equality of the vectors covers their lengths as well as their bytes.
        ASSERT_TRUE(got == want);
    }
}

TEST(PageLines, AFailingLineStopsTheWalk) {
    start_vips();
    const Placement p = placed(140, 50, 120, 36, 10, 7, 0, 0, 140, 50);
    int lines = 0;
    EXPECT_THROW(for_each_page_line(noise(25, 15), p, 1, Resampling::Auto, "noise",
                                    [&](const std::uint8_t*) {
                                        if (++lines == 20) throw std::runtime_error("full");
                                    }),
                 std::runtime_error);
    // A walk that went on after the exception would call back again and raise the count.
    EXPECT_EQ(lines, 20);
}
