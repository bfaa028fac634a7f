// The plain and the packed plane writer on one case table: dot packing, the
// kept leading bits, the cleared tail and the plane stride; the packed one
// also takes runs of dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "halftone/packed_planes.h"
#include "halftone/plane_writer.h"

namespace kavrin {
namespace {

constexpr std::uint32_t kStride = 3;

// The dot sets of a band: bit k of dot i where dots[k][i] is '1'.
std::vector<unsigned> dot_sets(const std::vector<std::string>& dots) {
    std::vector<unsigned> sets(dots[0].size(), 0);
    for (std::size_t k = 0; k < dots.size(); ++k)
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (dots[k][i] == '1') sets[i] |= 1u << k;
    return sets;
}

// Writes the band into planes filled with 0xFF, through the writer W.
template <typename W>
std::vector<std::uint8_t> write(std::int32_t bitOffset, const std::vector<std::string>& dots, int planes) {
    std::vector<std::uint8_t> out(kStride * 4, 0xFF);
    W w = [&] {
        if constexpr (std::is_same_v<W, PackedPlanes>)
            return W(out.data(), kStride, bitOffset);
        else
            return W(out.data(), kStride, bitOffset, planes);
    }();
    for (unsigned set : dot_sets(dots)) w.put(set);
    w.finish();
    return out;
}

// The same through PackedPlanes::put_bits, a run of dots at a time: as many
// as the byte has room for, or fewer where the run is cut (at most `run`),
// as a kernel hands over the dots of a byte it gathered.
std::vector<std::uint8_t> write_runs(std::int32_t bitOffset, const std::vector<std::string>& dots, int run) {
    std::vector<std::uint8_t> out(kStride * 4, 0xFF);
    PackedPlanes w(out.data(), kStride, bitOffset);
    const std::vector<unsigned> sets = dot_sets(dots);
    for (std::size_t i = 0; i < sets.size();) {
        const int n = std::min({w.bits_left(), run, static_cast<int>(sets.size() - i)});
        std::uint32_t word = 0;  // plane k's dots in byte k, the first highest
        for (int j = 0; j < n; ++j, ++i)
            for (int k = 0; k < 4; ++k) word |= ((sets[i] >> k) & 1u) << (8 * k + n - 1 - j);
        w.put_bits(word, n);
    }
    w.finish();
    return out;
}

struct Case {
    const char* name;
    std::int32_t bitOffset;
    std::vector<std::string> dots;       // planes 0..3
    std::vector<std::uint8_t> expected;  // planes 0..3, kStride bytes each
};

const Case kCases[] = {
    {"offset 3, two dots", 3, {"11", "01", "10", "00"},
     {0xF8, 0xFF, 0xFF, 0xE8, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xE0, 0xFF, 0xFF}},
    {"offset 0, no dots", 0, {"000", "000", "000", "000"},
     {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
    {"offset 3, empty band", 3, {"", "", "", ""},
     {0xE0, 0xFF, 0xFF, 0xE0, 0xFF, 0xFF, 0xE0, 0xFF, 0xFF, 0xE0, 0xFF, 0xFF}},
    {"offset 0, empty band", 0, {"", "", "", ""},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"offset 6 across a byte", 6, {"1011", "0100", "1111", "0000"},
     {0xFE, 0xC0, 0xFF, 0xFD, 0x00, 0xFF, 0xFF, 0xC0, 0xFF, 0xFC, 0x00, 0xFF}},
    {"a full byte at offset 0", 0, {"10000001", "01111110", "11111111", "00000000"},
     {0x81, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
    {"offset 7, nine dots", 7, {"100000001", "011111110", "000000000", "111111111"},
     {0xFF, 0x01, 0xFF, 0xFE, 0xFE, 0xFF, 0xFE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"offset 1, sixteen dots", 1, {"1000000000000001", "0", "0", "1"},
     {0xC0, 0x00, 0x80, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00}},
};

TEST(PlaneWriters, PlainAndPackedWriteTheSameBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> dots = c.dots;
        for (auto& d : dots) d.resize(dots[0].size(), '0');
        EXPECT_EQ(write<PlaneWriter>(c.bitOffset, dots, 4), c.expected);
        EXPECT_EQ(write<PackedPlanes>(c.bitOffset, dots, 4), c.expected);
        for (int run : {8, 3, 1}) EXPECT_EQ(write_runs(c.bitOffset, dots, run), c.expected) << "runs of " << run;
    }
}

// A one-plane writer (the monochrome kernels) touches its own plane only.
TEST(PlaneWriters, FewerPlanesLeaveTheOthersAlone) {
    const Case& c = kCases[4];
    std::vector<std::uint8_t> expected(kStride * 4, 0xFF);
    std::copy(c.expected.begin(), c.expected.begin() + kStride, expected.begin());
    EXPECT_EQ(write<PlaneWriter>(c.bitOffset, c.dots, 1), expected);
}

}  // namespace
}  // namespace kavrin
