/*
 * Checks how an RGB band is turned into halftone dots, first through convert_band alone and then
 * through the full call engine_a_band. A rig creates an engine object, feeds it a header and the
 * matrices that header names, then replaces the colour table so that converted pixels spell out
 * which grid nodes were chosen. The convert_band tests read those nodes back from the line buffer,
 * while the band call tests look at the plane bits, the result codes and the number of locks. The
 * rig has to be built before a band is converted, since the conversion reads the tables and
 * matrices set up there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_a_fixture.h"
#include "halftone_a/band_conversion.h"

namespace kavrin::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A complete object built through the protocol.  Its colour table is then
// overwritten so that every entry names its own grid node: bytes (red
// node, green node, blue node, 0xC5).
struct BandRig {
    // Creation re-grids this 2-point table to 25 points an axis, so node numbers in these tests
    // run from 0 for black to 24 for white.
    LutHolder holder{2, 4, mixed_point};
    EngineA a;
    std::size_t live = fault::live_blocks();

    // The defaults describe three-byte RGB with a 1 x 1 screen matrix but no conversion matrix.
    // engine_a_band refuses that combination, so a test that converts RGB has to fill in
    // conversion.
    struct Setup {
        std::int32_t type = 2;
        std::int32_t pixelFormat = 1;
        std::int32_t inputRatio = 0;
        std::uint32_t lineWidth = 64;
        Bytes thinning;    // empty = none named
        Bytes conversion;  // empty = none named
        Bytes screen = uniform_matrix(1, 1, 128);
        std::int32_t columnOffset = 0;
    };

    // The ASSERT macros return from the enclosing function and so need one that returns void; this
    // work could not move into the constructor or return a value.
    void build(const Setup& s) {
        ASSERT_EQ(a.create(holder.lut, engine_a_params(s.pixelFormat, 1, s.inputRatio, s.lineWidth)),
                  RC_OK);
        // The entry reads number, type, thinning, conversion and screen resource, column offset. A
        // matrix left empty is written as resource 0, which keeps the engine from waiting for it:
        // the defaults give "301 2 0 0 330 0 ".
        const std::string entry = "301 " + std::to_string(s.type) + " " +
                                  (s.thinning.empty() ? "0" : "310") + " " +
                                  (s.conversion.empty() ? "0" : "320") + " " +
                                  (s.screen.empty() ? "0" : "330") + " " +
                                  std::to_string(s.columnOffset) + " ";
        ASSERT_EQ(a.feed(header_text({entry})), RC_OK);
        // feed gets bytes without a resource number, so the order alone tells the engine which
        // matrix arrives. It has to follow the order in which the engine asks: 310, then 320, then
        // 330.
        for (const Bytes* m : {&s.thinning, &s.conversion, &s.screen}) {
            if (!m->empty()) {
                ASSERT_EQ(a.feed(*m), RC_OK);
            }
        }
        // A next value of -1 means that nothing more is awaited; the object is complete.
        ASSERT_EQ(a.next, -1);
        const std::uint32_t d = a.o().gridCount;
        for (std::uint32_t r = 0; r < d; ++r)
            for (std::uint32_t g = 0; g < d; ++g)
                for (std::uint32_t b = 0; b < d; ++b) {
                    // Red is the slowest axis and blue the fastest, with four bytes an entry. With
                    // d = 25, node (1, 2, 3) is entry (1 * 25 + 2) * 25 + 3 = 678 and starts at
                    // byte 2712.
                    std::uint8_t* e = a.o().colorTable + 4 * ((r * d + g) * d + b);
                    e[0] = static_cast<std::uint8_t>(r);
                    e[1] = static_cast<std::uint8_t>(g);
                    e[2] = static_cast<std::uint8_t>(b);
                    e[3] = 0xC5;
                }
    }

    // Nodes chosen for converted pixel k.
    std::vector<int> node(std::uint32_t k) const {
        // The line buffer holds four bytes per converted pixel, copied from the chosen colour
        // table entry. They can be read as node numbers only while the table still has the
        // contents written by build.
        const std::uint8_t* e = a.o().lineBuffer + 4 * k;
        return {e[0], e[1], e[2]};
    }
    std::vector<int> red_nodes(std::uint32_t n) const {
        std::vector<int> nodes;
        for (std::uint32_t k = 0; k < n; ++k) nodes.push_back(node(k)[0]);
        return nodes;
    }
};

// One row makes the line number irrelevant, so only the column selects a threshold.
Bytes row_matrix(const Bytes& cells) { return matrix_resource(static_cast<int>(cells.size()), 1, cells); }

Bytes rgb_run(std::size_t n, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {r, g, b});
    return out;
}

// The end levels must not dither: for thresholds 1 to 255 white stays on node 24 and black on node
// 0, whatever the matrix holds.
TEST(BandConversion, WhiteAndBlackPickTheEndNodesAtEveryThreshold) {
    BandRig rig;
    BandRig::Setup s;
    s.conversion = row_matrix({1});
    rig.build(s);
    const Bytes px = {255, 255, 255, 0, 0, 0};
    for (int t = 1; t <= 255; ++t) {
        // Changing the cell in place lets one object serve all 255 thresholds, without a new build
        // for each.
        rig.a.o().conversionMatrix.cells[0] = static_cast<std::uint8_t>(t);
        convert_band(rig.a.o(), px.data(), 2, 0, 0);
        ASSERT_EQ(rig.node(0), (std::vector<int>{24, 24, 24})) << t;
        ASSERT_EQ(rig.node(1), (std::vector<int>{0, 0, 0})) << t;
        // The fourth byte of the entry has to come along with the three colour bytes.
        ASSERT_EQ(rig.a.o().lineBuffer[3], 0xC5);
    }
}

TEST(BandConversion, AThresholdOfZeroStaysOnTheGrid) {
    BandRig rig;
    BandRig::Setup s;
    s.conversion = row_matrix({0});
    rig.build(s);
    const Bytes px = {0, 255, 128};
    convert_band(rig.a.o(), px.data(), 1, 0, 0);
    // Black would step past the last node and stays on node 0; white takes
    // the upper split of level 255's pair.
    EXPECT_EQ(rig.node(0), (std::vector<int>{0, 23, 12}));
}

// A level is looked up inverted, giving a pair (n, bound). A threshold above the bound selects
// node 24 - n, and one at or below it the next darker node. Level 200 is read at 55 = (5, 46), so
// threshold 47 gives 24 - 5 = 19 and threshold 46 gives 18. The cases sit on both sides of each
// bound to pin down the comparison.
TEST(BandConversion, ThresholdPicksTheNodeAroundTheLevel) {
    struct Case {
        std::uint8_t level;
        std::uint8_t T;
        int node;
    };
    // 128 is read at 255 - 128 = 127 = (11, 231); 11 at 244 = (23, 0);
    // 200 at 55 = (5, 46); 254 at 1 = (0, 23); 1 at 254 = (23, 231).
    const Case cases[] = {{128, 1, 12},  {128, 231, 12}, {128, 232, 13}, {128, 255, 13},
                          {11, 1, 1},    {11, 255, 1},   {200, 46, 18},  {200, 47, 19},
                          {254, 1, 23},  {254, 23, 23},  {254, 24, 24},  {1, 231, 0},
                          {1, 232, 1}};
    for (const Case& k : cases) {
        BandRig rig;
        BandRig::Setup s;
        s.conversion = row_matrix({k.T});
        rig.build(s);
        const Bytes px = {k.level, k.level, k.level};
        convert_band(rig.a.o(), px.data(), 1, 0, 0);
        EXPECT_EQ(rig.node(0), (std::vector<int>{k.node, k.node, k.node}))
            << int(k.level) << " at " << int(k.T);
    }
}

TEST(BandConversion, ColumnStepsByTheRatioAndRestartsAtZero) {
    // Columns 0, 2, 4, then 6 >= 5 restarts at 0 (not 6 mod 5 = 1).
    BandRig rig;
    BandRig::Setup s;
    // Ratio 1 makes each converted pixel stand for two source pixels, and the matrix column
    // advances by two as well.
    s.inputRatio = 1;
    s.conversion = row_matrix({232, 10, 10, 10, 10});
    rig.build(s);
    const Bytes px = rgb_run(9, 128, 128, 128);
    for (std::size_t i = 12; i < px.size(); ++i) ASSERT_EQ(px[i], 128);
    // The buffer has 64 / 2 = 32 entries of four bytes. The 0xEE fill makes a write beyond the
    // converted pixels visible.
    std::memset(rig.a.o().lineBuffer, 0xEE, 64 / 2 * 4);
    convert_band(rig.a.o(), px.data(), 9, 0, 0);
    // Only column 0 holds 232, which lifts level 128 to node 13. The fourth pixel tells the two
    // wrapping rules apart, since column 1 would have given 12.
    EXPECT_EQ(rig.red_nodes(4), (std::vector<int>{13, 12, 12, 13}));
    EXPECT_EQ(rig.a.o().lineBuffer[16], 0xEE);  // only 9 / 2 = 4 pixels converted
}

// The minimum is taken per channel, not per pixel. Here (128, 0, 255) and (255, a, 11) give (128,
// 0, 11), with red from the first pixel and blue from the second, so neither picking one pixel nor
// averaging would pass.
TEST(BandConversion, NegativeRatioTakesTheMinimumOfEachPair) {
    BandRig rig;
    BandRig::Setup s;
    s.inputRatio = -1;
    s.conversion = row_matrix({1});
    rig.build(s);
    Bytes px;
    for (int i = 0; i < 6; ++i) {
        const auto a = static_cast<std::uint8_t>(i * 40);
        px.insert(px.end(), {128, 0, 255});
        px.insert(px.end(), {255, a, 11});
    }
    // The count is in units before scaling: 3 with ratio -1 yields 3 * 2 = 6 converted pixels,
    // each made from two source pixels.
    convert_band(rig.a.o(), px.data(), 3, 0, 0);  // 6 pixels from 12
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(rig.node(k), (std::vector<int>{12, 0, 1})) << k;
}

TEST(BandConversion, MatrixPhaseAndColumnOffset) {
    struct Case {
        std::int32_t offset;
        std::uint32_t start, line;
        std::vector<int> nodes;
    };
    // Rows {232, 1, 1} and {1, 232, 232}; 232 selects node 13 for level 128.
    const Case cases[] = {
        {0, 0, 0, {13, 12, 12, 13}}, {0, 3, 0, {13, 12, 12, 13}}, {0, 4, 0, {12, 12, 13, 12}},
        {0, 0, 1, {12, 13, 13, 12}}, {0, 0, 7, {12, 13, 13, 12}}, {2, 0, 0, {12, 13, 12, 12}},
        {2, 1, 0, {13, 12, 12, 13}}, {-1, 0, 0, {13, 12, 12, 13}},  // 65535 = 0 mod 3
        {-2, 0, 0, {12, 13, 12, 12}},                              // 65534 = 2 mod 3
    };
    for (const Case& k : cases) {
        BandRig rig;
        BandRig::Setup s;
        s.conversion = matrix_resource(3, 2, {232, 1, 1, 1, 232, 232});
        s.columnOffset = k.offset;
        rig.build(s);
        const Bytes px = rgb_run(4, 128, 128, 128);
        convert_band(rig.a.o(), px.data(), 4, k.start, k.line);
        EXPECT_EQ(rig.red_nodes(4), k.nodes) << k.offset << " " << k.start << " " << k.line;
    }
}

TEST(BandConversion, PixelFormatsPlaceTheChannels) {
    struct Case {
        std::int32_t format;
        Bytes pixel;  // red 0 (node 0), green 128 (node 12), blue 255 (node 24)
    };
    // The three channels have different levels, so a swapped channel shows up as a swapped node.
    // The 77 in format 3 is a leading byte that must be ignored.
    const Case cases[] = {{1, {0, 128, 255}}, {2, {255, 128, 0}}, {3, {77, 0, 128, 255}}};
    for (const Case& k : cases) {
        BandRig rig;
        BandRig::Setup s;
        s.pixelFormat = k.format;
        s.conversion = row_matrix({1});
        rig.build(s);
        Bytes px = k.pixel;
        // The second copy of the pixel checks the stride: a wrong step from one pixel to the next
        // would spoil node(1) while node(0) still passed.
        px.insert(px.end(), k.pixel.begin(), k.pixel.end());
        convert_band(rig.a.o(), px.data(), 2, 0, 0);
        EXPECT_EQ(rig.node(0), (std::vector<int>{0, 12, 24})) << k.format;
        EXPECT_EQ(rig.node(1), (std::vector<int>{0, 12, 24})) << k.format;
    }
}

TEST(BandCall, ConvertsThenHalftonesTheConvertedPixels) {
    // Colour table entries (10 x node) per channel; type 2 at screen 120.
    BandRig rig;
    BandRig::Setup s;
    s.conversion = row_matrix({1});
    s.screen = uniform_matrix(1, 1, 120);
    rig.build(s);
    for (std::uint32_t e = 0; e < 25 * 25 * 25; ++e) {
        std::uint8_t* p = rig.a.o().colorTable + 4 * e;
        // The highest node gives 24 * 10 = 240, so the products still fit in a byte.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * 10);
        p[3] = 0;
    }
    const Bytes px = {0, 255, 128, 255, 0, 0};  // -> (0, 240, 120, 0) and (240, 0, 0, 0)
    std::uint8_t planes[4 * 2];
    std::memset(planes, 0xFF, sizeof planes);
    // The two-byte stride puts the four planes at bytes 0, 2, 4 and 6. Dots fill each byte from
    // its high bit, so the first pixel is 0x80 and the second 0x40.
    const BandArgs band{px.data(), planes, 2, 0, 2, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(engine_a_band(rig.a.object, band), RC_OK);
    EXPECT_EQ(planes[0], 0x40);  // cyan: second pixel
    EXPECT_EQ(planes[2], 0x80);  // magenta: first
    EXPECT_EQ(planes[4], 0x80);  // yellow: first (120 >= 120)
    EXPECT_EQ(planes[6], 0x00);
    // Two dots end within the first byte of a plane, so the second byte keeps its fill.
    EXPECT_EQ(planes[1], 0xFF);
}

TEST(BandCall, CountZeroConvertsNothingButStillWritesTheLeadingByte) {
    BandRig rig;
    BandRig::Setup s;
    s.conversion = row_matrix({1});
    rig.build(s);
    std::memset(rig.a.o().lineBuffer, 0xAB, 64 * 4);
    const Bytes px = {0, 0, 0};
    std::uint8_t planes[8];
    std::memset(planes, 0xFF, sizeof planes);
    // With bit offset 5 the first five bits of each plane are kept and the rest of that byte is
    // cleared: 0xFF becomes 0xF8 even though the count is 0.
    const BandArgs band{px.data(), planes, 2, 5, 0, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(engine_a_band(rig.a.object, band), RC_OK);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(planes[2 * k], 0xF8) << k;
        EXPECT_EQ(planes[2 * k + 1], 0xFF) << k;
    }
    EXPECT_EQ(rig.a.o().lineBuffer[0], 0xAB);
}

TEST(BandCall, FormatsZeroAndFourHalftoneTheInputAsItIs) {
    // Format 0 has one byte per pixel, and type 9 sets a dot for 0 and none for 255, so 0, 255, 0,
    // 255 gives 1010 in the high bits. Format 4 already carries four ink bytes per pixel, which
    // are compared with the screen directly.
    for (std::int32_t format : {0, 4}) {
        BandRig rig;
        BandRig::Setup s;
        s.pixelFormat = format;
        s.type = format == 0 ? 9 : 2;
        s.screen = uniform_matrix(1, 1, 100);
        rig.build(s);  // no conversion matrix needed
        std::memset(rig.a.o().lineBuffer, 0xAB, 64 * 4);
        const Bytes px = format == 0 ? Bytes{0, 255, 0, 255} : Bytes{200, 0, 0, 0, 0, 0, 0, 200};
        std::uint8_t planes[4] = {};
        const BandArgs band{px.data(), planes, 1, 0, format == 0 ? 4u : 2u, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(engine_a_band(rig.a.object, band), RC_OK) << format;
        if (format == 0) {
            EXPECT_EQ(planes[0], 0xA0);
        } else {
            EXPECT_EQ(planes[0], 0x80);  // cyan
            EXPECT_EQ(planes[3], 0x40);  // black
        }
        // The untouched fill shows that neither format went through the line buffer.
        for (int i = 0; i < 64 * 4; ++i) ASSERT_EQ(rig.a.o().lineBuffer[i], 0xAB) << format;
    }
}

TEST(BandCall, OddFormatsConvertWithAZeroStride) {
    BandRig rig;
    BandRig::Setup s;
    s.pixelFormat = 5;
    s.conversion = row_matrix({1});
    rig.build(s);
    // With stride 0 and all channel offsets 0, each channel of each pixel reads this single byte,
    // so one byte of input is enough for three pixels.
    const Bytes px = {128};
    std::uint8_t planes[4] = {};
    const BandArgs band{px.data(), planes, 1, 0, 3, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(engine_a_band(rig.a.object, band), RC_OK);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(rig.node(k), (std::vector<int>{12, 12, 12}));
}

// A refused call must return RC_FAILED and leave the planes unwritten. Each case starts from a
// setup that differs in one respect, or spoils one argument of an otherwise valid band.
TEST(BandCall, RefusesWhatItCannotHalftone) {
    struct Case {
        const char* what;
        BandRig::Setup setup;
        std::function<void(BandArgs&)> spoil;
    };
    BandRig::Setup colour;
    colour.conversion = row_matrix({1});
    BandRig::Setup noScreen = colour;
    noScreen.screen.clear();
    BandRig::Setup noConversion;
    BandRig::Setup inkLimited = colour;
    inkLimited.type = 3;
    BandRig::Setup narrow = colour;
    narrow.lineWidth = 4;
    // Width 4 at ratio -1 gives room for 4 * 2 = 8 converted pixels. A count of 5 needs 10 and is
    // refused, while 4 needs exactly 8.
    narrow.inputRatio = -1;  // 8 converted pixels
    const Case cases[] = {
        {"bit offset -1", colour, [](BandArgs& b) { b.bitOffset = -1; }},
        {"bit offset 8", colour, [](BandArgs& b) { b.bitOffset = 8; }},
        {"no planes", colour, [](BandArgs& b) { b.planes = nullptr; }},
        {"no source", colour, [](BandArgs& b) { b.src = nullptr; }},
        {"no screen matrix", noScreen, [](BandArgs&) {}},
        {"no conversion matrix for RGB", noConversion, [](BandArgs&) {}},
        {"no thinning matrix for type 3", inkLimited, [](BandArgs&) {}},
        {"more pixels than the line buffer", narrow, [](BandArgs& b) { b.count = 5; }},
    };
    for (const Case& k : cases) {
        BandRig rig;
        rig.build(k.setup);
        Bytes px(64 * 3, 0);
        std::uint8_t planes[64] = {};
        BandArgs band{px.data(), planes, 16, 0, 4, 0, 0, 0, 0, nullptr};
        k.spoil(band);
        EXPECT_EQ(engine_a_band(rig.a.object, band), RC_FAILED) << k.what;
        for (std::uint8_t b : planes) ASSERT_EQ(b, 0) << k.what;
    }
    // The edge of the line buffer itself is fine.
    BandRig rig;
    rig.build(narrow);
    Bytes px(64 * 3, 0);
    std::uint8_t planes[64] = {};
    // Bit offset 7 is also the last one accepted.
    const BandArgs band{px.data(), planes, 16, 7, 4, 0, 0, 0, 0, nullptr};
    EXPECT_EQ(engine_a_band(rig.a.object, band), RC_OK);
}

TEST(BandCall, IncompleteObjectsAreRefused) {
    LutHolder holder(2, 4, mixed_point);
    EngineA a;
    ASSERT_EQ(a.create(holder.lut, engine_a_params()), RC_OK);
    Bytes px(12, 0);
    std::uint8_t planes[16] = {};
    const BandArgs band{px.data(), planes, 4, 0, 4, 0, 0, 0, 0, nullptr};
    EXPECT_EQ(engine_a_band(a.object, band), RC_FAILED);  // waiting for the header
    // The header names 320 and 330 but 0 for thinning, so two more resources are due before the
    // object can halftone.
    ASSERT_EQ(a.feed(header_text({"301 2 0 320 330 0 "})), RC_OK);
    EXPECT_EQ(engine_a_band(a.object, band), RC_FAILED);  // waiting for 320
    ASSERT_EQ(a.feed(uniform_matrix(1, 1, 1)), RC_OK);
    EXPECT_EQ(engine_a_band(a.object, band), RC_FAILED);  // waiting for 330
    ASSERT_EQ(a.feed(uniform_matrix(1, 1, 1)), RC_OK);
    EXPECT_EQ(engine_a_band(a.object, band), RC_OK);
    EXPECT_EQ(engine_a_band(nullptr, band), RC_FAILED);
}

TEST(BandCall, TheFirstBandLocksEveryTableOnce) {
    BandRig rig;
    BandRig::Setup s;
    s.conversion = row_matrix({1});
    rig.build(s);
    Bytes px(12, 0);
    std::uint8_t planes[16] = {};
    const BandArgs band{px.data(), planes, 4, 0, 4, 0, 0, 0, 0, nullptr};
    const int blocks = registered_blocks(rig.a.o());
    EXPECT_EQ(blocks, 8);  // entry, line, colour, 3 derived, 2 matrices
    {
        fault::Scope scope;
        // The second lock fails with one block already locked. The object must stay unprepared so
        // that a later band call tries again.
        fault::fail_nth(fault::Op::Lock, 2);
        EXPECT_EQ(engine_a_band(rig.a.object, band), RC_FAILED);
        EXPECT_EQ(rig.a.o().prepared, 0);
    }
    fault::Scope scope;
    EXPECT_EQ(engine_a_band(rig.a.object, band), RC_OK);
    // The retry locks all eight blocks again, including the one that was locked before the
    // failure.
    EXPECT_EQ(fault::calls(fault::Op::Lock), blocks);
    EXPECT_EQ(rig.a.o().prepared, 1);
    EXPECT_EQ(engine_a_band(rig.a.object, band), RC_OK);
    // The count is unchanged after a second band, so an object that is prepared takes no further
    // locks.
    EXPECT_EQ(fault::calls(fault::Op::Lock), blocks);
    EXPECT_EQ(fault::calls(fault::Op::Allocate), 0);  // no allocation in a band call
}

}  // namespace
}  // namespace kavrin::test
