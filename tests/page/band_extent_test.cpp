// kavrin.hpp's band sizes, the checked band call and the shared ownership of
// the colour object.
#include <gtest/gtest.h>

#include "page/page_fixture.h"

namespace {

TEST(BandExtent, SizesByEngineRatioAndFormat) {
    struct Row {
        std::int32_t kind, colorMode, pixelFormat, ratio;
        std::uint32_t count;
        std::int32_t bitOffset;
        std::size_t input, dots, planeBytes;
        std::uint32_t planes;
    };
    const Row rows[] = {
        // engine A: scaledCount pixels, ratio + 1 dots each
        {2, 2, 3, 0, 10, 0, 40, 10, 2, 4},
        {2, 2, 1, 0, 10, 0, 30, 10, 2, 4},   // 3-byte RGB
        {2, 2, 3, 1, 9, 0, 16, 8, 1, 4},     // 4 pixels, 8 dots
        {2, 2, 3, 2, 10, 3, 12, 9, 2, 4},    // 3 pixels, 9 dots from bit 3
        {2, 2, 3, -1, 3, 0, 48, 6, 1, 4},    // 6 pixels from 12
        {2, 2, 4, -1, 3, 0, 24, 6, 1, 4},    // not converted: 6 pixels of 4 bytes
        {2, 0, 0, -1, 3, 0, 6, 6, 1, 1},     // grey: one byte a pixel
        {2, 2, 0, 0, 5, 0, 20, 5, 1, 4},     // colour type on 1-byte pixels reads 4
        {2, 2, 3, 0, 0, 5, 0, 0, 1, 4},      // count 0 at bit 5 rewrites a byte
        {2, 2, 3, 0, 0, 0, 0, 0, 0, 4},
        // engine B: count dots
        {1, 2, 3, 0, 11, 0, 44, 11, 2, 4},
        {1, 2, 1, 0, 11, 0, 44, 11, 2, 4},   // 4-byte pixels whatever the format
        {1, 2, 3, 1, 5, 0, 12, 5, 1, 4},     // 3 pixels for 5 dots
        {3, 2, 3, -1, 5, 0, 20, 5, 1, 4},
        {1, 0, 0, -1, 5, 7, 10, 5, 2, 1},    // two grey bytes a dot
        {0, 0, 0, 1, 5, 0, 3, 5, 1, 1},
    };
    for (const Row& r : rows) {
        HalftoneParams p{};
        p.kind = r.kind;
        p.colorMode = r.colorMode;
        p.pixelFormat = r.pixelFormat;
        p.inputRatio = r.ratio;
        const kavrin::BandExtent e = kavrin::band_extent(p, r.count, r.bitOffset);
        SCOPED_TRACE("kind " + std::to_string(r.kind) + " format " + std::to_string(r.pixelFormat) +
                     " ratio " + std::to_string(r.ratio) + " count " + std::to_string(r.count));
        EXPECT_EQ(e.inputBytes, r.input);
        EXPECT_EQ(e.dots, r.dots);
        EXPECT_EQ(e.planeBytes, r.planeBytes);
        EXPECT_EQ(e.planes, r.planes);
    }
}

struct Chain {
    pagetest::Resources res;
    HalftoneParams params;
    kavrin::ColorMatch cm;
    Chain(std::int32_t kind, std::int32_t ratio)
        : params(kavrin::job_params(pagetest::settings(kind, false, ratio), 64)),
          cm(kavrin::ColorMatch::create(sample::settings(), params).value()) {
        auto fetch = res.fetch();
        for (std::int32_t n = cm.first_resource(); n != -1;) n = *cm.set_resource(fetch(n));
    }
    kavrin::Halftone halftone() {
        auto fetch = res.fetch();
        kavrin::Halftone ht = kavrin::Halftone::create(params, cm).value();
        for (std::int32_t n = ht.first_resource(); n != -1;) n = *ht.set_resource(fetch(n));
        return ht;
    }
};

TEST(CheckedBand, RefusesShortSpansAndWritesNothing) {
    for (std::int32_t kind : {1, 2})
        for (std::int32_t ratio : {-1, 0, 1}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " ratio " + std::to_string(ratio));
            Chain chain(kind, ratio);
            kavrin::Halftone ht = chain.halftone();
            const std::uint32_t count = 20;
            const kavrin::BandExtent e = kavrin::band_extent(chain.params, count, 3);
            std::vector<std::uint8_t> src(e.inputBytes, 90), planes(3 * 8 + e.planeBytes, 0xAA);
            kavrin::Band b{src, planes, 8, 3, count, 0, 0};
            b.src = std::span(src).first(src.size() - 1);
            EXPECT_EQ(ht.band(b).code(), RC_FAILED);
            b.src = src;
            b.planes = std::span(planes).first(planes.size() - 1);
            EXPECT_EQ(ht.band(b).code(), RC_FAILED);
            EXPECT_EQ(planes, std::vector<std::uint8_t>(planes.size(), 0xAA));
            b.planes = planes;
            EXPECT_TRUE(ht.band(b)) << "exact sizes are enough";
            b.bitOffset = 9;  // the library's own refusal
            EXPECT_EQ(ht.band(b).code(), kind == 2 ? RC_FAILED : RC_BAD_PARAMETER);
        }
}

TEST(Ownership, HalftoneKeepsTheColourObjectAlive) {
    for (std::int32_t kind : {1, 2}) {
        Chain chain(kind, 0);
        kavrin::Halftone ht = chain.halftone();
        kavrin::Halftone second = chain.halftone();
        EXPECT_TRUE(chain.cm.close()) << "deferred while halftone objects use it";
        EXPECT_EQ(chain.cm.get(), nullptr);
        std::vector<std::uint8_t> src(64 * 4, 40), planes(4 * 8);
        // under the address sanitizer a freed table would be caught here
        EXPECT_TRUE(ht.band({src, planes, 8, 0, 64, 0, 0}));
        ht = std::move(second);  // deletes the first, keeps the colour object
        EXPECT_TRUE(ht.band({src, planes, 8, 0, 64, 0, 1}));
        EXPECT_TRUE(ht.close());
    }
}

}  // namespace
