// Colour error diffusion on small hand-made tables: constant tables (every
// grid point the same four inks), a 4 x 4 ramp matrix 0..15 or a 16 x 16
// ramp 0..255, tone percentages 500 / 100 and 720 x 720 (limits 55, 22, 8, 3).
// Levels used below: edThreshold[100] = 166, [190] = 174, [200] = 175,
// [3] = 83, [0] = [255] = 128; dotValue[0] = 1275, [3] = 1251, [200] = 302,
// [255] = 255.
#include "engine_b_fixture.h"
#include "halftone_b/kernels.h"

#include <map>
#include <memory>

namespace kavrin {
namespace {

using testing::EngineB;
using testing::LutFixture;
using testing::Planes;
using testing::band_args;
using testing::engine_b_params;
using testing::matrix_resource;
using testing::xrgb;

constexpr std::array<std::uint8_t, 3> kGrey = {10, 10, 10};
constexpr std::array<std::uint8_t, 3> kWhite = {255, 255, 255};
constexpr std::array<std::uint8_t, 3> kBlack = {0, 0, 0};

std::vector<std::uint8_t> ramp_matrix_16x16() {
    std::vector<std::int16_t> cells;
    for (int i = 0; i < 256; ++i) cells.push_back(static_cast<std::int16_t>(i));
    return matrix_resource(16, 16, cells);
}

struct Kernel {
    LutFixture f;
    std::unique_ptr<EngineB> b;

    explicit Kernel(std::array<std::uint8_t, 4> inks, HalftoneParams p = engine_b_params(1, 2, 720, 720, 32),
                    const std::vector<std::uint8_t>& matrix = testing::ramp_matrix_4x4()) {
        f.fill(inks[0], inks[1], inks[2], inks[3]);
        b = std::make_unique<EngineB>(p, f.lut);
        EXPECT_EQ(b->setup(matrix), RC_OK);
    }
    EngineBObject& o() { return b->o(); }
    std::int16_t* line(int k) { return error_line(o(), k); }
    ResultCode run(const std::vector<std::uint8_t>& src, Planes& out, std::uint32_t count,
                   std::uint32_t start, std::uint32_t line, std::int32_t bitOffset = 0) {
        return engine_b_band(b->object, band_args(src.data(), out, count, start, line, bitOffset));
    }
    // Non-zero cells of error line k by column.
    std::map<std::int32_t, std::int16_t> cells(int k) {
        std::map<std::int32_t, std::int16_t> out;
        for (std::int32_t x = -30; x < static_cast<std::int32_t>(o().params.lineWidth) + 30; ++x)
            if (line(k)[x] != 0) out[x] = line(k)[x];
        return out;
    }
};

// Channel 0 at level 100 prints nothing and spreads narrowly (row A); the
// next line reads the error back.  Columns 5 and 6 of lines 0 and 1.
TEST(ColorErrorDiffusion, ErrorTravelsToTheNextLine) {
    Kernel k({100, 0, 0, 0});
    Planes out(4);
    // Line 0: matrix value 1 at column 5, so e = 100 and the carry is 400;
    // the white pixel at column 6 clears its cells and the carry.
    ASSERT_EQ(k.run(xrgb({kGrey, kWhite}), out, 2, 5, 0), RC_OK);
    using Cells = std::map<std::int32_t, std::int16_t>;
    EXPECT_EQ(k.cells(0), (Cells{{3, 400}, {4, 400}, {5, 800}, {7, 400}}));
    EXPECT_TRUE(k.cells(1).empty());
    EXPECT_TRUE(k.cells(2).empty());
    // Line 1: column 5 reads 800 >> 5 = 25, e = 125; column 6 reads
    // (1000 >> 5) = 31, e = 131, and stores the carry 500 of column 5.
    ASSERT_EQ(k.run(xrgb({kGrey, kGrey}), out, 2, 5, 1), RC_OK);
    EXPECT_EQ(k.cells(0), (Cells{{3, 900}, {4, 1424}, {5, 1524}, {6, 1548}, {7, 1948}, {8, 524}}));
    for (std::uint8_t byte : out.bytes) EXPECT_EQ(byte, 0);
    EXPECT_EQ(k.o().lastLine, 1u);
    EXPECT_EQ(k.o().lastEnd, 7u);
}

TEST(ColorErrorDiffusion, ADotRemovesItsDotValue) {
    Kernel k({200, 0, 0, 0});
    Planes out(4);
    // 200 reaches 175 + 24; e = 200 - 302.
    ASSERT_EQ(k.run(xrgb({kGrey, kWhite}), out, 2, 0, 0), RC_OK);
    EXPECT_EQ(k.cells(0), (std::map<std::int32_t, std::int16_t>{{-2, -408}, {-1, -408}, {0, -816}, {2, -408}}));
    EXPECT_EQ(out.at(0, 0), 0x80);
    EXPECT_EQ(out.at(1, 0) | out.at(2, 0) | out.at(3, 0), 0);
}

// Level 190 on channels 0, 1 and 3 against threshold 174: the offset is
// added for channels 0 and 3 and subtracted for channel 1.
TEST(ColorErrorDiffusion, ThresholdOffsetByNoise) {
    std::vector<std::int16_t> cells(16, 0);
    const std::int16_t column0[4] = {0, 8, 130, 250};  // offsets +24, +20, -20, -24
    for (int r = 0; r < 4; ++r) cells[static_cast<std::size_t>(r * 4)] = column0[r];
    Kernel k({190, 190, 0, 190}, engine_b_params(1, 2, 720, 720, 32), matrix_resource(4, 4, cells));
    const bool channel0[4] = {false, false, true, true};
    for (std::uint32_t line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        Planes out(4);
        // Far-apart columns on successive lines: no error reaches another dot.
        ASSERT_EQ(k.run(xrgb({kGrey, kWhite}), out, 2, 8 * line, line), RC_OK);
        EXPECT_EQ(out.dot(0, 0), channel0[line]);
        EXPECT_EQ(out.dot(1, 0), !channel0[line]);
        EXPECT_FALSE(out.dot(2, 0));
        EXPECT_EQ(out.dot(3, 0), channel0[line]);
    }
}

// With colour mode 1 a black pixel keeps planes 0 and 1 empty; a component
// of 255 always empties its channel.
TEST(ColorErrorDiffusion, BlackPixelsAndFullComponents) {
    struct Case {
        std::int32_t colorMode;
        std::array<std::uint8_t, 3> pixel;
        bool plane0, plane1;
    } cases[] = {
        {1, kBlack, false, false}, {2, kBlack, true, true}, {1, kGrey, true, true},
        {2, {255, 0, 0}, false, true}, {2, {0, 255, 0}, true, false}, {1, {0, 0, 255}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.colorMode << " " << int(c.pixel[0]) << ","
                                          << int(c.pixel[1]) << "," << int(c.pixel[2]));
        Kernel k({255, 255, 0, 255}, engine_b_params(1, c.colorMode, 720, 720, 32));
        Planes out(4);
        ASSERT_EQ(k.run(xrgb({c.pixel, kWhite}), out, 2, 0, 0), RC_OK);
        EXPECT_EQ(out.dot(0, 0), c.plane0);
        EXPECT_EQ(out.dot(1, 0), c.plane1);
        EXPECT_TRUE(out.dot(3, 0));  // channel 3 follows the table
    }
}

// Channel 3 at level 0: its error counts while the history holds ink (the
// start value counts as ink), and is dropped at the third dot without it.
TEST(ColorErrorDiffusion, BlackHistoryDropsChannelThreeError) {
    Kernel k({0, 0, 0, 0});
    k.line(2)[1] = 9600;  // 300 levels owed
    k.line(2)[2] = 9600;
    Planes out(4);
    ASSERT_EQ(k.run(xrgb({kGrey, kGrey, kGrey, kGrey}), out, 4, 0, 1), RC_OK);
    // Column 1 prints and spreads e = 300 - 1275 over row F (flag set: -15..+14).
    EXPECT_EQ(out.at(3, 0), 0x40);
    // Column 2 reads nothing and keeps only the incoming carry.
    EXPECT_EQ(k.line(2)[2], -975);
    EXPECT_EQ(k.line(2)[-14], -975);
    EXPECT_EQ(k.line(2)[15], -975);
    EXPECT_EQ(k.line(2)[16], 0);
}

// A dot at level 3 (the last limit) with the spread flag set: channels 0
// and 3 take row E through the lowered limit, channel 1 takes row F.
TEST(ColorErrorDiffusion, SpreadRowAtTheLastLimit) {
    Kernel k({3, 3, 0, 3});
    for (int c = 0; c < 3; ++c) k.line(c)[1] = 6400;
    Planes out(4);
    // Column 0 (no dot, row B) adds 24 to column 1: 3 + (6424 >> 5) = 203 there.
    ASSERT_EQ(k.run(xrgb({kGrey, kGrey}), out, 2, 0, 0), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x40);
    EXPECT_EQ(out.at(1, 0), 0x40);
    EXPECT_EQ(out.at(3, 0), 0x40);
    const std::int16_t e = 203 - 1251;
    for (int c : {0, 2}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(k.line(c)[11], e);  // row E with the flag reaches +10
        EXPECT_EQ(k.line(c)[12], 0);
        EXPECT_EQ(k.line(c)[-9], e);
        EXPECT_EQ(k.line(c)[-10], 0);
    }
    EXPECT_EQ(k.line(1)[15], e);  // row F reaches +14 and -15
    EXPECT_EQ(k.line(1)[16], 0);
    EXPECT_EQ(k.line(1)[-14], e);
}

// Channel 0 follows red (grid point i holds level 8 i).  A white pixel
// resets the carries but not the smoothing history: the dot after it is
// averaged with the last non-white dot when the grid indices moved by one.
TEST(ColorErrorDiffusion, SmoothingAcrossAWhitePixel) {
    struct Case {
        std::uint8_t red;    // of the third dot; the first has red 64 (index 8)
        std::int16_t cell2;  // 8 e of the third dot, e = level + (256 >> 5)
    } cases[] = {{72, 8 * ((64 + 72 + 1) / 2 + 8)}, {80, 8 * (80 + 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.red));
        LutFixture f;
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b) f.point(1, g, b)[0] = 255;
        EngineB b(engine_b_params(1, 2, 720, 720, 32), f.lut);
        ASSERT_EQ(b.setup(), RC_OK);
        Planes out(4);
        const auto src = xrgb({{64, 0, 0}, kWhite, {c.red, 0, 0}, kWhite});
        ASSERT_EQ(engine_b_band(b.object, band_args(src.data(), out, 4, 0, 0)), RC_OK);
        const std::int16_t* line = error_line(b.o(), 0);
        EXPECT_EQ(line[2], c.cell2);
        EXPECT_EQ(line[1], c.cell2 / 2);  // the white cell got 4 e afterwards
        EXPECT_EQ(line[3], 0);
        for (std::uint8_t byte : out.bytes) EXPECT_EQ(byte, 0);
    }
}

TEST(ColorErrorDiffusion, PixelsPerDot) {
    struct Case {
        std::int32_t inputRatio;
        std::vector<std::array<std::uint8_t, 3>> pixels;
        std::uint8_t plane0;
    } cases[] = {
        {1, {kGrey, kWhite}, 0xC0},
        {0, {kGrey, kWhite, kWhite, kGrey}, 0x90},
        {0, {kGrey, kGrey, kWhite, kWhite}, 0xC0},
        {-1, {kWhite, kGrey, kGrey, kWhite}, 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputRatio);
        // Level 255 prints at every dot and leaves no error.
        Kernel k({255, 0, 0, 0}, engine_b_params(1, 2, 720, 720, 32, 1, c.inputRatio));
        Planes out(4);
        ASSERT_EQ(k.run(xrgb(c.pixels), out, 4, 0, 0), RC_OK);
        EXPECT_EQ(out.at(0, 0), c.plane0);
        EXPECT_TRUE(k.cells(0).empty());
    }
}

// The odd last dot is dithered from the next unread pixel without touching
// the error lines.  16 x 16 ramp: column 5 of line 0 has m = 5, r = 250;
// ditherLevel[32] = 7, [200] = 168, [255] = 256 and below 32 counts as 0.
TEST(ColorErrorDiffusion, OddLastDot) {
    struct Case {
        const char* name;
        std::int32_t pixelFormat;
        std::array<std::uint8_t, 4> inks;
        std::array<std::uint8_t, 4> pixel;  // bytes 0..3
        std::array<bool, 4> planes;
    } cases[] = {
        {"channel 3 low, channel 2 under channel 1", 3, {31, 200, 255, 32}, {99, 10, 10, 10}, {false, false, true, true}},
        {"channel 0 above channel 3", 3, {200, 0, 0, 0}, {0, 10, 10, 10}, {true, false, false, false}},
        {"faint entries count as 0", 3, {31, 31, 31, 31}, {0, 10, 10, 10}, {false, false, false, false}},
        {"four-ink pixel: bytes are the levels", 4, {255, 255, 255, 255}, {0, 10, 251, 0}, {false, false, true, false}},
        {"four-ink pixel: byte 0 is channel 0", 4, {0, 0, 0, 0}, {6, 0, 0, 0}, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HalftoneParams p = engine_b_params(1, 2, 720, 720, 32);
        p.pixelFormat = c.pixelFormat;
        Kernel k(c.inks, p, ramp_matrix_16x16());
        for (int ch = 0; ch < 3; ++ch)
            for (std::int32_t x = -30; x < 62; ++x) k.line(ch)[x] = static_cast<std::int16_t>(x + 1000);
        const std::vector<std::uint8_t> src(c.pixel.begin(), c.pixel.end());
        Planes out(4, 0xFF);
        ASSERT_EQ(k.run(src, out, 1, 5, 0, 5), RC_OK);
        for (int plane = 0; plane < 4; ++plane) {
            SCOPED_TRACE(plane);
            EXPECT_EQ(out.at(plane, 0), 0xF8 | (c.planes[static_cast<std::size_t>(plane)] ? 0x04 : 0));
        }
        for (int ch = 0; ch < 3; ++ch)
            for (std::int32_t x = -30; x < 62; ++x) ASSERT_EQ(k.line(ch)[x], x + 1000);
    }
}

// Five dots: one pixel per pair with input ratio 1 (three pixels in all),
// one pixel per dot otherwise.  The last pixel holds the levels of the odd dot.
TEST(ColorErrorDiffusion, OddLastDotTakesTheNextUnreadPixel) {
    for (std::int32_t ratio : {1, 0, -1}) {
        SCOPED_TRACE(ratio);
        HalftoneParams p = engine_b_params(1, 2, 720, 720, 32, 1, ratio);
        p.pixelFormat = 4;
        Kernel k({0, 0, 0, 0}, p);
        std::vector<std::uint8_t> src = xrgb(std::vector(ratio == 1 ? 2 : 4, kWhite));
        for (std::uint8_t byte : {0, 0, 0, 255}) src.push_back(byte);
        Planes out(4);
        ASSERT_EQ(k.run(src, out, 5, 0, 0), RC_OK);
        EXPECT_EQ(out.at(3, 0), 0x08);
        EXPECT_EQ(out.at(0, 0) | out.at(1, 0) | out.at(2, 0), 0);
    }
}

// Cutting a line into bands drops the carry at the cut: here only the cell
// at the cut differs, by the carry 4 x 125 that column 1 hands on.
TEST(ColorErrorDiffusion, BandsCutAtEvenAndOddPlaces) {
    const std::vector<std::uint8_t> grey4 = xrgb({kGrey, kGrey, kGrey, kGrey});
    Kernel whole({100, 0, 0, 0});
    Kernel split({100, 0, 0, 0});
    Planes out(4);
    ASSERT_EQ(whole.run(grey4, out, 4, 0, 0), RC_OK);
    ASSERT_EQ(split.run(grey4, out, 2, 0, 0), RC_OK);
    ASSERT_EQ(split.run(std::vector<std::uint8_t>(grey4.begin() + 8, grey4.end()), out, 2, 2, 0), RC_OK);
    auto cells = split.cells(0);
    EXPECT_EQ(whole.cells(0)[2] - cells[2], 500);
    cells[2] = whole.cells(0)[2];
    EXPECT_EQ(cells, whole.cells(0));

    // A cut after three dots: the odd dot's cell stays, the next band keeps
    // the bits before it in the shared byte.
    Kernel odd({255, 0, 0, 0});
    odd.line(0)[2] = 1234;
    Planes bytes(4);
    const std::vector<std::uint8_t> grey8 = xrgb(std::vector(8, kGrey));
    ASSERT_EQ(odd.run(grey8, bytes, 3, 0, 0), RC_OK);
    EXPECT_EQ(bytes.at(0, 0), 0xE0);  // ditherLevel[255] = 16 covers matrix value 2
    ASSERT_EQ(odd.run(std::vector<std::uint8_t>(grey8.begin() + 12, grey8.end()), bytes, 5, 3, 0, 3), RC_OK);
    EXPECT_EQ(bytes.at(0, 0), 0xFF);
    EXPECT_EQ(odd.line(0)[2], 1234);
}

}  // namespace
}  // namespace kavrin
