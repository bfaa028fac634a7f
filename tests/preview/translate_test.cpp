// Preview translation: saturation, channel tables, layouts, sharpening.
#include <cstdint>
#include <random>
#include <vector>

#include "preview_fixture.h"

using namespace preview_test;

namespace {

using Pixel = std::array<int, 3>;

// Sends one RGB pixel through a fresh object, in place, and gives the result back as ints. The
// checks are EXPECT_ ones because a failing ASSERT_ returns without a value, which does not
// compile in a function that has a result.
Pixel translate_one(const Settings& s, Pixel in) {
    PreviewObject* object = make_object(s);
    std::uint8_t px[3] = {static_cast<std::uint8_t>(in[0]), static_cast<std::uint8_t>(in[1]),
                          static_cast<std::uint8_t>(in[2])};
    EXPECT_EQ(PreviewTranslateColorsThk(object, 1, px, px, 0, nullptr), RC_OK);
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
    return {px[0], px[1], px[2]};
}

TEST(PreviewTranslate, Saturation) {
    struct Case {
        std::int32_t saturation;
        Pixel in, expected;
        const char* what;
    };
    // In whole numbers, s1 = 100 + saturation and s2 = 100 + saturation * 80 / 100. Each channel
    // becomes smallest + (channel - smallest) * s / 100, with s2 used only when blue is strictly
    // the smallest. For saturation 50 and {10, 60, 110}, 10 + 50 * 150 / 100 = 85 and 10 + 100 *
    // 150 / 100 = 160. For -50 and {110, 60, 10}, s2 is 60, which gives 70 and 40.
    const Case cases[] = {
        {50, {100, 100, 100}, {100, 100, 100}, "grey skips saturation"},
        {50, {10, 60, 110}, {10, 85, 160}, "red smallest"},
        {50, {50, 50, 150}, {50, 50, 200}, "R = G < B counts as red smallest"},
        {-50, {200, 50, 50}, {125, 50, 50}, "G = B < R is green smallest, not blue (s2 gives 140)"},
        {-50, {110, 60, 10}, {70, 40, 10}, "blue smallest gets 0.6, not 0.5"},
        {-50, {10, 61, 111}, {10, 35, 60}, "distances halved, remainders dropped"},
        {50, {100, 20, 221}, {140, 20, 255}, "green smallest, result above 255 clamps"},
        {-1, {110, 60, 10}, {110, 60, 10}, "s2 = 100 + (-80 / 100) truncates to 100"},
        {-1, {10, 60, 110}, {10, 59, 109}, "s1 = 99"},
        {1, {110, 60, 10}, {110, 60, 10}, "s2 = 100 for saturation 1"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.saturation = c.saturation;
        EXPECT_EQ(translate_one(s, c.in), c.expected) << c.what;
    }
}

// The numbers tell the two orders apart. Saturating first spreads 60 and 110 from red's 10, and
// red then rises to 20. Shifting red first would make 20 the smallest value and give {20, 80,
// 155}.
TEST(PreviewTranslate, TablesApplyAfterSaturation) {
    Settings s;
    s.saturation = 50;
    s.redShift = 10;
    EXPECT_EQ(translate_one(s, {10, 60, 110}), (Pixel{20, 85, 160}));
}

// The size of a pixel in bytes and the offset of each channel in it, for one pixel type. Tests
// index with these offsets, so one loop body serves every layout.
struct LayoutCase {
    std::int32_t pixelType;
    int bytes, red, green, blue;
};
// Type 1 is red first, type 2 is blue first, and type 3 has a pad byte at offset 0 before red,
// green and blue. The tests below rely on the pad being at offset 0 when they index it with p * 4.
constexpr LayoutCase kLayouts[] = {{1, 3, 0, 1, 2}, {2, 3, 2, 1, 0}, {3, 4, 1, 2, 3}};

// The three shifts differ so that swapped channels show up, and the second pixel is one level
// higher than the first so that a wrong pixel step does too.
TEST(PreviewTranslate, LayoutsAndUntouchedPadByte) {
    Settings s;
    s.redShift = 10;
    s.greenShift = 20;
    s.blueShift = 30;
    for (const LayoutCase& l : kLayouts) {
        PreviewObject* object = make_object(s, 0, l.pixelType);
        // The target starts as 0xAA and the source pad is set to 0x55. A copied pad byte would
        // read 0x55, so 0xAA afterwards proves that the call did not write there.
        std::vector<std::uint8_t> src(2 * l.bytes), dst(2 * l.bytes, 0xAA);
        for (int p = 0; p < 2; ++p) {
            if (l.bytes == 4) src[p * 4] = 0x55;
            src[p * l.bytes + l.red] = static_cast<std::uint8_t>(100 + p);
            src[p * l.bytes + l.green] = static_cast<std::uint8_t>(100 + p);
            src[p * l.bytes + l.blue] = static_cast<std::uint8_t>(100 + p);
        }
        ASSERT_EQ(PreviewTranslateColorsThk(object, 2, src.data(), dst.data(), 0, nullptr), RC_OK);
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(dst[p * l.bytes + l.red], 110 + p) << "type " << l.pixelType;
            EXPECT_EQ(dst[p * l.bytes + l.green], 120 + p) << "type " << l.pixelType;
            EXPECT_EQ(dst[p * l.bytes + l.blue], 130 + p) << "type " << l.pixelType;
            if (l.bytes == 4) {
                EXPECT_EQ(dst[p * 4], 0xAA) << "pad byte written";
            }
        }
        EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
    }
}

TEST(PreviewTranslate, NeutralSettingsCopyColourBytes) {
    // A fixed seed gives the same bytes on every platform, since the standard defines the output
    // of mt19937.
    std::mt19937 rng(7);
    // Sized for the four-byte layout; the three-byte ones use only the first 900 bytes.
    std::vector<std::uint8_t> src(300 * 4), dst(300 * 4);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    for (const LayoutCase& l : kLayouts) {
        PreviewObject* object = make_object({}, 0, l.pixelType);
        ASSERT_EQ(PreviewTranslateColorsThk(object, 300, src.data(), dst.data(), 0, nullptr),
                  RC_OK);
        for (int p = 0; p < 300; ++p)
            for (int off : {l.red, l.green, l.blue})
                ASSERT_EQ(dst[p * l.bytes + off], src[p * l.bytes + off]);
        EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
    }
}

// Runs a grey (or given) RGB run through an object with only sharpening.
std::vector<Pixel> sharpen(std::int32_t mode, const std::vector<Pixel>& run) {
    // Neutral settings leave the colours alone, so a difference between input and output comes
    // from the sharpening mode.
    PreviewObject* object = make_object({}, mode);
    std::vector<std::uint8_t> bytes;
    for (const Pixel& p : run)
        for (int v : p) bytes.push_back(static_cast<std::uint8_t>(v));
    // Source and target are the same buffer, so the cases in Modes also depend on the luminances
    // being taken before pixels are overwritten.
    EXPECT_EQ(PreviewTranslateColorsThk(object, static_cast<std::uint32_t>(run.size()),
                                        bytes.data(), bytes.data(), 0, nullptr),
              RC_OK);
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
    std::vector<Pixel> out;
    for (std::size_t i = 0; i < run.size(); ++i)
        out.push_back({bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2]});
    return out;
}

std::vector<Pixel> greys(std::initializer_list<int> levels) {
    std::vector<Pixel> out;
    for (int v : levels) out.push_back({v, v, v});
    return out;
}

// Only pixels 2 to count-3 can change, because the filter looks up to two pixels to each side.
// With L as luminance, the gain is 2 * L[i] - L[i-1] - L[i+1] in mode 1, the same with i-2 and i+2
// in mode 2, and the sum of both in mode 3.
TEST(PreviewSharpen, Modes) {
    struct Case {
        std::int32_t mode;
        std::vector<Pixel> in, expected;
        const char* what;
    };
    const Pixel colour{250, 10, 128};  // luminance 94
    // For greys 60, 120, 90, 120, 80 the middle pixel gains 180 - 240 = -60 in mode 1, 180 - 140 =
    // 40 in mode 2 and -20 in mode 3, giving 30, 130 and 70. For the coloured pixel, L = 94 gives
    // 188 - 240 = -52 in mode 1, so 250, 10, 128 become 198, 0 and 76.
    const Case cases[] = {
        {1, greys({100, 100, 100, 120, 100, 100, 100}), greys({100, 100, 100, 120, 100, 100, 100}),
         "a step of exactly 20 is no edge"},
        {1, greys({100, 100, 100, 121, 100, 100, 100}), greys({100, 100, 79, 163, 79, 100, 100}),
         "21 is an edge; neighbours use unsharpened luminances"},
        {1, greys({60, 120, 90, 120, 80}), greys({60, 120, 30, 120, 80}), "mode 1"},
        {2, greys({60, 120, 90, 120, 80}), greys({60, 120, 130, 120, 80}), "mode 2 uses L[0]"},
        {3, greys({60, 120, 90, 120, 80}), greys({60, 120, 70, 120, 80}), "mode 3"},
        {2, greys({100, 100, 100, 125, 100, 60}), greys({100, 100, 100, 215, 100, 60}),
         "mode 2: pixel count-3 uses L[count-1], pixel count-2 is left alone"},
        {3, greys({100, 100, 100, 125, 100, 60}), greys({100, 100, 75, 255, 100, 60}),
         "mode 3 clamps above"},
        {1,
         {{60, 60, 60}, {120, 120, 120}, colour, {120, 120, 120}, {80, 80, 80}},
         {{60, 60, 60}, {120, 120, 120}, {198, 0, 76}, {120, 120, 120}, {80, 80, 80}},
         "gain added to each channel, clamped below"},
        {2,
         {{60, 60, 60}, {120, 120, 120}, colour, {120, 120, 120}, {80, 80, 80}},
         {{60, 60, 60}, {120, 120, 120}, {255, 58, 176}, {120, 120, 120}, {80, 80, 80}},
         "gain added to each channel, clamped above"},
        {3, greys({0, 255, 0, 255}), greys({0, 255, 0, 255}), "fewer than five pixels"},
    };
    for (const Case& c : cases) EXPECT_EQ(sharpen(c.mode, c.in), c.expected) << c.what;
}

// In-place use is the harder case: sharpening reads neighbours that an earlier step may already
// have overwritten. A separate target shows what the result is without that overlap.
TEST(PreviewTranslate, InPlaceEqualsSeparateTarget) {
    Settings s;
    s.brightness = 20;
    s.contrast = 35;
    s.saturation = -30;
    s.greenShift = 5;
    std::mt19937 rng(11);
    const std::uint32_t count = 1000;
    for (const LayoutCase& l : kLayouts) {
        for (std::int32_t mode = 0; mode <= 3; ++mode) {
            PreviewObject* object = make_object(s, mode, l.pixelType);
            std::vector<std::uint8_t> src(count * l.bytes);
            // About two thirds of the bytes are 128 and the rest are random, which mixes level
            // stretches with steps large enough to count as edges.
            for (auto& b : src) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 128);
            std::vector<std::uint8_t> separate(src.size(), 0), inPlace = src;
            ASSERT_EQ(
                PreviewTranslateColorsThk(object, count, src.data(), separate.data(), 0, nullptr),
                RC_OK);
            ASSERT_EQ(PreviewTranslateColorsThk(object, count, inPlace.data(), inPlace.data(), 0,
                                                nullptr),
                      RC_OK);
            for (std::size_t i = 0; i < src.size(); ++i) {
                // The pad byte is not written in either run, so the in-place buffer keeps the
                // source's value and the separate one keeps its initial 0.
                if (l.bytes == 4 && i % 4 == 0) {
                    ASSERT_EQ(inPlace[i], src[i]);
                    ASSERT_EQ(separate[i], 0);
                } else {
                    ASSERT_EQ(inPlace[i], separate[i])
                        << "type " << l.pixelType << " mode " << mode;
                }
            }
            EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
        }
    }
}

// With no pixels and no sharpening, null buffers are accepted; with one pixel, a null source or
// target is refused. A null object has a return code of its own.
TEST(PreviewTranslate, EmptyRunAndMissingArguments) {
    PreviewObject* plain = make_object({}, 0);
    PreviewObject* sharp = make_object({}, 2);
    std::uint8_t px[3] = {1, 2, 3};
    EXPECT_EQ(PreviewTranslateColorsThk(plain, 0, nullptr, nullptr, 0, nullptr), RC_OK);
    // A zero-length working buffer cannot be obtained.
    EXPECT_EQ(PreviewTranslateColorsThk(sharp, 0, px, px, 0, nullptr), RC_NO_MEMORY);
    EXPECT_EQ(PreviewTranslateColorsThk(nullptr, 1, px, px, 0, nullptr), RC_LOCK_FAILED);
    EXPECT_EQ(PreviewTranslateColorsThk(plain, 1, nullptr, px, 0, nullptr), RC_FAILED);
    EXPECT_EQ(PreviewTranslateColorsThk(plain, 1, px, nullptr, 0, nullptr), RC_FAILED);
    // The call with a null source had px as its target and must not have changed its first byte.
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(PreviewDeleteThk(plain), RC_OK);
    EXPECT_EQ(PreviewDeleteThk(sharp), RC_OK);
}

}  // namespace
