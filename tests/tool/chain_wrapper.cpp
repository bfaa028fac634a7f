// The C++ layer over the C interface: results carry the library's code,
// objects delete themselves, and sized calls refuse short spans.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kavrin.hpp"

// A Result<int> converts implicitly from a plain int as well as from an Error, so a function can
// return either one directly. The bool test tells the two apart, and code() can be read in both
// states: RC_OK beside a value, the error's own code otherwise.
TEST(Wrapper, ResultCarriesValueOrCodeWithItsName) {
    kavrin::Result<int> ok = 5;
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 5);
    EXPECT_EQ(ok.code(), RC_OK);
    kavrin::Result<int> bad = kavrin::Error{RC_BAND_OUT_OF_RANGE};
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.code(), RC_BAND_OUT_OF_RANGE);
    EXPECT_STREQ(bad.error().name(), "RC_BAND_OUT_OF_RANGE");
    // A number outside the list still gets a printable name instead of a null pointer, which
    // matters because callers stream the name into messages.
    EXPECT_STREQ(kavrin::result_name(12345), "RC_UNKNOWN");
    // RC_UNKNOWN and "unknown result code" are the fallback texts, so a code that has lost its own
    // entry in either table fails here and is printed by its number.
    for (ResultCode c : {RC_FAILED, RC_NO_MEMORY, RC_LOCK_FAILED, RC_UNLOCK_FAILED, RC_FREE_FAILED,
                         RC_NOT_EXPECTED, RC_BAD_PARAMETER, RC_BAD_OPTION, RC_BAD_FORMAT,
                         RC_BAND_OUT_OF_RANGE, RC_BAD_FLAGS, RC_UNEXPECTED_BUFFER, RC_RESOURCE_NOT_FOUND}) {
        EXPECT_STRNE(kavrin::result_name(c), "RC_UNKNOWN") << c;
        EXPECT_STRNE(kavrin::result_meaning(c), "unknown result code") << c;
    }
    EXPECT_TRUE(kavrin::check(RC_OK));
    EXPECT_EQ(kavrin::check(RC_BAD_FLAGS).code(), RC_BAD_FLAGS);
}

TEST(Wrapper, CreationErrorsComeBackAsCodes) {
    ColorSettings settings{};
    PreviewOptions options{};
    settings.brightness = 51;
    // One field is wrong at a time, and it goes back to 0 before the next call, so each code can
    // have only one cause. Brightness 51 is also refused by the command line.
    EXPECT_EQ(kavrin::Preview::create(settings, options, 1).code(), RC_BAD_PARAMETER);
    settings.brightness = 0;
    options.sharpenMode = 4;
    EXPECT_EQ(kavrin::Preview::create(settings, options, 1).code(), RC_BAD_OPTION);
    options.sharpenMode = 0;
    EXPECT_EQ(kavrin::Preview::create(settings, options, 0).code(), RC_BAD_FORMAT);
}

TEST(Wrapper, ObjectsCloseOnceAndMoveOwnership) {
    ColorSettings settings{};
    PreviewOptions options{};
    auto made = kavrin::Preview::create(settings, options, 3);
    ASSERT_TRUE(made);
    kavrin::Preview a = std::move(made.value());
    ASSERT_NE(a.get(), nullptr);
    // After the move the source must hold null. If both objects kept the pointer, both destructors
    // would close the same library object.
    kavrin::Preview b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);

    std::uint8_t px[8] = {0, 10, 20, 30, 0, 40, 50, 60};
    // Source and target are the same two 4-byte pixels, so this also covers translation in place.
    // With zeroed settings the numbers come back unchanged: px[5] goes in as 40 and stays 40.
    EXPECT_TRUE(b.translate(px, px, 2));
    EXPECT_EQ(px[5], 40) << "neutral settings";
    // Two pixels need 8 bytes and the source span has 7, so the call must fail even though the
    // array behind it is long enough.
    EXPECT_EQ(b.translate({px, 7}, px, 2).code(), RC_FAILED) << "a span too short for the count";

    EXPECT_TRUE(b.close());
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_TRUE(b.close()) << "closing again does nothing";
}

TEST(Wrapper, ResourceProtocolThroughSpans) {
    ColorSettings settings{};
    HalftoneParams params{};
    params.kind = 1;
    params.pixelFormat = 1;
    params.colorMode = 1;
    params.xResolution = params.yResolution = 360;
    params.lineWidth = 4;
    auto cm = kavrin::ColorMatch::create(settings, params);
    ASSERT_TRUE(cm);
    // Loading is a dialogue: the library names the resource it wants, the caller supplies it, and
    // the answer is the next number. It starts with 0, the index.
    EXPECT_EQ(cm->first_resource(), 0);
    // The only entry starts with 7 and carries 360 360, the same resolution as the params above,
    // so setting this index must answer with 7 as the resource wanted next.
    const std::string index = "x\r\n/\r\nhead\r\n7 0 a b 360 360 c 0\r\n/\r\nz a\r\nb\r\nc\r\n";
    auto next = cm->set_resource({reinterpret_cast<const std::uint8_t*>(index.data()), index.size()});
    ASSERT_TRUE(next) << next.error().name();
    EXPECT_EQ(*next, 7);
    // A lookup table cut short is refused by the sized call.
    const std::uint8_t stub[10] = {};
    EXPECT_FALSE(cm->set_resource(stub));
    std::uint8_t out[8];
    const std::uint8_t rgb[3] = {1, 2, 3};
    // Both spans are long enough for one pixel, so only the negative count can cause the refusal.
    // Turned into an unsigned size, -1 would become a huge length.
    EXPECT_EQ(cm->translate(rgb, {out, 8}, -1).code(), RC_FAILED);
}

TEST(Wrapper, LongTranslationRunsMatchShortOnes) {
    // A run longer than the library's 16-bit byte positions is cut into
    // pieces; every pixel comes out as it does alone.
    ColorSettings settings{};
    HalftoneParams params{};
    params.kind = 1;
    params.pixelFormat = 1;
    params.colorMode = 1;
    params.xResolution = params.yResolution = 360;
    params.lineWidth = 4;
    auto cm = kavrin::ColorMatch::create(settings, params);
    ASSERT_TRUE(cm);
    const std::string index = "x\r\n/\r\nhead\r\n7 0 a b 360 360 c 0\r\n/\r\nz a\r\nb\r\nc\r\n";
    ASSERT_TRUE(cm->set_resource({reinterpret_cast<const std::uint8_t*>(index.data()), index.size()}));
    // a 2-point table: ink = 255 - component, black = 0
    std::vector<std::uint8_t> lut(76, 0);
    // The value is stored high byte first: 250 >> 8 is 0 and 250 & 0xFF is 250.
    lut[48] = 250 >> 8;
    lut[49] = 250 & 0xFF;
    lut[51] = 100;
    lut[72] = lut[73] = lut[74] = 2;
    lut[75] = 4;
    // Each of the three inputs gets a curve of two entries, 0 and 255, so the curves leave the end
    // values as they are.
    for (int a = 0; a < 3; ++a) {
        lut.push_back(0);
        lut.push_back(255);
    }
    // Eight grid corners of four inks follow, with red changing slowest. Corner r=0, g=0, b=1
    // gives 255, 255, 0, 0. That makes 32 bytes, and with the 76 before the curves, the 6 of the
    // curves and the 10 zeros at the end the table is 124 bytes long.
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                for (int v : {255 * (1 - r), 255 * (1 - g), 255 * (1 - b), 0}) lut.push_back(static_cast<std::uint8_t>(v));
    lut.insert(lut.end(), 2 + 8, 0);
    auto done = cm->set_resource(lut);
    ASSERT_TRUE(done) << done.error().name();
    const int n = 30000;  // 90,000 source bytes, 120,000 target bytes
    std::vector<std::uint8_t> src(static_cast<std::size_t>(n) * 3), dst(static_cast<std::size_t>(n) * 4);
    // The i / 5 term keeps the pattern from repeating every 256 bytes. A source position wrapped
    // by 65536 would therefore read other values, and the comparison below would notice.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    ASSERT_TRUE(cm->translate(src, dst, n));
    // Pixel 21845 starts at source byte 65535, the last one a 16-bit position can hold, and its
    // other two bytes lie beyond it. It is checked with the pixel before it and both ends of the
    // run.
    for (int p : {0, 21844, 21845, 29999}) {
        std::uint8_t one[4];
        ASSERT_TRUE(cm->translate({&src[static_cast<std::size_t>(p) * 3], 3}, one, 1));
        EXPECT_EQ(std::memcmp(one, &dst[static_cast<std::size_t>(p) * 4], 4), 0) << "pixel " << p;
    }
}
