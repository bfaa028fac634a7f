// The plane writer: dot packing, the kept leading bits and the cleared tail.
#include "engine_b_fixture.h"
#include "halftone_b/kernels.h"

namespace kavrin {
namespace {

// Writes `dots` (one string per plane, '1' = dot) into planes filled with 0xFF.
std::vector<std::uint8_t> write(int planeCount, std::int32_t bitOffset,
                                const std::vector<std::string>& dots, std::uint32_t stride = 3) {
    // The 0xFF fill tells the outcomes apart: kept leading bits and unreached bytes stay 1, while
    // packed positions without a dot turn 0.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * planeCount, 0xFF);
    PlaneWriter w;
    w.start(out.data(), stride, bitOffset, planeCount);
    // Plane 0's length drives the loop, so the other strings must be as long. The planes share one
    // bit position, so advance() comes after each plane has had its chance of a dot.
    for (std::size_t i = 0; i < dots[0].size(); ++i) {
        for (int k = 0; k < planeCount; ++k)
            if (dots[static_cast<std::size_t>(k)][i] == '1') w.dot(k);
        w.advance();
    }
    w.finish();
    return out;
}

// In the offset 6 row plane 0 keeps 11, packs 10 behind it (0xFE) and 11 into the next byte, whose
// other six bits are cleared (0xC0). An empty band at offset 0 leaves even its first byte alone.
TEST(PlaneWriter, KeepsLeadingBitsAndClearsTheTail) {
    struct Case {
        const char* name;
        std::int32_t bitOffset;
        std::vector<std::string> dots;
        std::vector<std::uint8_t> expected;  // plane 0 bytes, then plane 1 bytes
    } cases[] = {
        {"offset 3, two dots", 3, {"11", "01"}, {0xF8, 0xFF, 0xFF, 0xE8, 0xFF, 0xFF}},
        {"offset 0, no dots", 0, {"000", "000"}, {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
        {"offset 3, empty band", 3, {"", ""}, {0xE0, 0xFF, 0xFF, 0xE0, 0xFF, 0xFF}},
        {"offset 0, empty band", 0, {"", ""}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"offset 6 across a byte", 6, {"1011", "0100"}, {0xFE, 0xC0, 0xFF, 0xFD, 0x00, 0xFF}},
        {"a full byte at offset 0", 0, {"10000001", "01111110"}, {0x81, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF}},
        {"offset 7, nine dots", 7, {"100000001", "011111110"}, {0xFF, 0x01, 0xFF, 0xFE, 0xFE, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(2, c.bitOffset, c.dots), c.expected);
    }
}

TEST(PlaneWriter, FourPlanesAtTheirStride) {
    // Bit 0 is kept and the dot lands on bit 1: 11000000 is 0xC0, or 0x80 without the dot.
    const auto out = write(4, 1, {"1", "0", "1", "1"}, 2);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xC0, 0xFF, 0x80, 0xFF, 0xC0, 0xFF, 0xC0, 0xFF}));
}

}  // namespace
}  // namespace kavrin
