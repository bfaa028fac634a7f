// The tool's per-page stages that run beside the halftoning, each against
// a plain version over random planes: the simulated print (byte tables
// against dot by dot), its sRGB conversion, the coverage map's word
// counts, the TIFF writer's nibble packing, and the row relay that hands
// rows to the PNG encoders.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "coverage_map.h"
#include "image_io.h"
#include "row_relay.h"
#include "simulate.h"
#include "support/temp_dir.h"

using namespace kavrin::driver;

namespace {

// A page of random planes, ink at `density` (of 256) per dot; the bits past
// the last dot are left random too, as no stage may read them.
struct Planes {
    int dots, lines, planes;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;  // line by line, plane rows one after the other
    Planes(int d, int l, int p, int density, std::mt19937& rng)
        : dots(d), lines(l), planes(p), stride((static_cast<std::size_t>(d) + 7) / 8),
          bytes(static_cast<std::size_t>(l) * p * stride) {
        for (auto& b : bytes) {
            unsigned v = 0;
            for (int bit = 0; bit < 8; ++bit) v = v << 1 | (static_cast<int>(rng() & 255u) < density);
            b = static_cast<std::uint8_t>(v);
        }
    }
    const std::uint8_t* row(int y, int k) const { return &bytes[(static_cast<std::size_t>(y) * planes + k) * stride]; }
    bool dot(int y, int k, int x) const { return (row(y, k)[x / 8] >> (7 - x % 8)) & 1; }
    template <class Sink>
    void feed(Sink& sink) const {
        std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(planes));
        for (int y = 0; y < lines; ++y) {
            for (int k = 0; k < planes; ++k) rows[k] = row(y, k);
            sink.line(rows.data());
        }
    }
};

struct PageCase {
    int dots, lines, planes, width, height;
};

// Sizes where cells straddle bytes, are single dots, are wider than a word,
// rows of cells hold one line or many, and widths end inside a byte.
const PageCase kPages[] = {
    {1, 1, 4, 1, 1},     {7, 3, 4, 2, 3},     {8, 8, 1, 8, 8},     {37, 11, 4, 7, 4},
    {64, 9, 4, 64, 9},   {100, 17, 4, 21, 6}, {203, 5, 1, 40, 5},  {513, 20, 4, 3, 2},
    {1000, 7, 4, 1, 1},  {130, 40, 4, 130, 13}, {21, 6, 4, 50, 9},  // more cells than dots
    // pages of many batches of lines: rows of cells across their ends, more rows than lines
    {300, 100, 4, 61, 50}, {2000, 70, 1, 333, 35}, {40, 75, 4, 13, 80},
};

TEST(StageTables, SimulatedPrintByTablesEqualsDotByDotOnAnyThreads) {
    std::mt19937 rng(7);
    for (const PageCase& c : kPages)
        for (int density : {13, 128, 243}) {
            const Planes p(c.dots, c.lines, c.planes, density, rng);
            std::vector<std::uint8_t> plain;
            PrintSimulator ref(c.dots, c.lines, c.planes, c.width, c.height,
                               [&](const std::uint8_t* rgb) { plain.insert(plain.end(), rgb, rgb + c.width * 3); },
                               Compositing::Plain);
            p.feed(ref);
            ref.finish();
            ASSERT_EQ(plain.size(), static_cast<std::size_t>(c.width) * c.height * 3);
            for (int threads : {1, 3, 8}) {
                std::vector<std::uint8_t> tables;
                PrintSimulator fast(c.dots, c.lines, c.planes, c.width, c.height,
                                    [&](const std::uint8_t* rgb) { tables.insert(tables.end(), rgb, rgb + c.width * 3); },
                                    Compositing::Tables, threads);
                p.feed(fast);
                fast.finish();
                EXPECT_EQ(tables, plain) << c.dots << " x " << c.lines << " dots, " << c.planes << " planes, "
                                         << c.width << " x " << c.height << " cells, density " << density << ", "
                                         << threads << " threads";
            }
            // Kept whole instead of handed on: the same rows.
            PrintSimulator kept(c.dots, c.lines, c.planes, c.width, c.height, {}, Compositing::Tables, 3);
            p.feed(kept);
            EXPECT_EQ(kept.finish().pixels, plain);
        }
}

TEST(StageTables, SrgbByTableEqualsTheFormula) {
    // Around every byte's start (where the formula's result steps), every
    // double within 64 of it either way; then random values and the ends.
    auto linear = [](double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
    for (int b = 1; b < 256; ++b) {
        double v = linear((b - 0.5) / 255.0);
        for (int i = 0; i < 64; ++i) v = std::nextafter(v, 0.0);
        for (int i = 0; i < 128; ++i, v = std::nextafter(v, 1.0))
            ASSERT_EQ(srgb_byte(v), srgb_byte_plain(v)) << "byte " << b << ", v = " << v;
    }
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const double v = unit(rng);
        ASSERT_EQ(srgb_byte(v), srgb_byte_plain(v)) << v;
    }
    for (double v : {0.0, 1.0, std::nextafter(1.0, 0.0), -0.5, 1.5, std::numeric_limits<double>::denorm_min()})
        EXPECT_EQ(srgb_byte(v), srgb_byte_plain(v)) << v;
}

TEST(StageTables, CoverageMapCountsEveryCellsDots) {
    std::mt19937 rng(3);
    for (const PageCase& c : kPages)
        for (int density : {13, 128, 243}) {
            const Planes p(c.dots, c.lines, c.planes, density, rng);
            std::vector<std::uint8_t> got;
            CoverageMap map(c.dots, c.lines, c.planes, c.width, c.height,
                            [&](const std::uint8_t* rgb) { got.insert(got.end(), rgb, rgb + 3 * std::min(c.width, c.dots)); });
            p.feed(map);
            map.finish();
            // Each cell counted dot by dot, as the map's rules place dots in cells.
            const int width = std::min(c.width, c.dots), height = std::min(c.height, c.lines);
            std::vector<std::uint8_t> want;
            double peak = 0;
            std::uint64_t total = 0;
            for (int r = 0; r < height; ++r) {
                const int y0 = static_cast<int>(std::int64_t{r} * c.lines / height);
                const int y1 = static_cast<int>(std::int64_t{r + 1} * c.lines / height);
                for (int cell = 0; cell < width; ++cell) {
                    std::uint64_t ink = 0, positions = 0;
                    for (int x = 0; x < c.dots; ++x) {
                        if (std::int64_t{x} * width / c.dots != cell) continue;
                        positions += static_cast<std::uint64_t>(y1 - y0);
                        for (int y = y0; y < y1; ++y)
                            for (int k = 0; k < c.planes; ++k) ink += p.dot(y, k, x);
                    }
                    const double percent = positions ? 100.0 * double(ink) / double(positions) : 0;
                    peak = std::max(peak, percent);
                    total += ink;
                    std::uint8_t rgb[3];
                    CoverageMap::colour(percent, rgb);
                    want.insert(want.end(), rgb, rgb + 3);
                }
            }
            const auto what = std::to_string(c.dots) + " x " + std::to_string(c.lines) + ", " +
                              std::to_string(c.width) + " x " + std::to_string(c.height) + " cells, density " +
                              std::to_string(density);
            EXPECT_EQ(got, want) << what;
            EXPECT_DOUBLE_EQ(map.peak(), peak) << what;
            EXPECT_DOUBLE_EQ(map.mean(), 100.0 * double(total) / (double(c.dots) * c.lines)) << what;
        }
}

TEST(StageTables, TiffPacksEachDotsFourInksIntoItsNibble) {
    TempDir dir{"stage"};
    std::mt19937 rng(5);
    TIFFSetWarningHandler(nullptr);
    for (int dots : {1, 2, 7, 8, 9, 13, 37, 64, 203}) {
        const int lines = 3;
        const Planes p(dots, lines, 4, 128, rng);
        const auto path = dir.path / ("p" + std::to_string(dots) + ".tif");
        {
            TiffWriter w(path, TiffWriter::Kind::Cmyk1, dots, lines);
            for (int y = 0; y < lines; ++y) {
                const std::uint8_t* rows[4] = {p.row(y, 0), p.row(y, 1), p.row(y, 2), p.row(y, 3)};
                w.row(rows);
            }
            w.commit();
        }
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        ASSERT_EQ(line.size(), static_cast<std::size_t>(dots + 1) / 2);
        for (int y = 0; y < lines; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0), 1);
            for (int x = 0; x < dots; ++x)
                for (int k = 0; k < 4; ++k) {
                    const int bit = (line[x / 2] >> (7 - 4 * (x % 2) - k)) & 1;
                    ASSERT_EQ(bit, p.dot(y, k, x)) << dots << " dots, line " << y << ", dot " << x << ", ink " << k;
                }
            // The odd dot's free nibble stays paper, whatever lies past the plane's end.
            if (dots % 2) {
                EXPECT_EQ(line.back() & 0x0F, 0) << dots << " dots";
            }
        }
        TIFFClose(tif);
    }
}

TEST(StageTables, TiffStripsEncodedOnAnyThreadsDecodeToTheRowsWithTheSameBytes) {
    // Wide enough that a strip holds a few dozen lines, so each page has
    // several strips and a short last one.
    struct TiffCase {
        TiffWriter::Kind kind;
        int dots, lines;
    };
    const TiffCase cases[] = {{TiffWriter::Kind::Cmyk1, 20001, 60},
                              {TiffWriter::Kind::Black1, 40000, 110},
                              {TiffWriter::Kind::Cmyk8, 2000, 70}};
    TempDir dir{"stage"};
    std::mt19937 rng(9);
    TIFFSetWarningHandler(nullptr);
    for (const TiffCase& c : cases) {
        const bool cmyk8 = c.kind == TiffWriter::Kind::Cmyk8;
        const int planes = c.kind == TiffWriter::Kind::Black1 ? 1 : 4;
        // Cmyk8 takes one row of 4 bytes a pixel: the page's planes laid out as such bytes.
        const Planes p(cmyk8 ? c.dots * 32 : c.dots, c.lines, cmyk8 ? 1 : planes, 100, rng);
        std::string first;
        for (int threads : {1, 2, 8}) {
            const auto path = dir.path / ("t" + std::to_string(static_cast<int>(c.kind)) + "-" + std::to_string(threads) + ".tif");
            {
                TiffWriter w(path, c.kind, c.dots, c.lines, {720, 720}, {}, threads);
                for (int y = 0; y < c.lines; ++y) {
                    const std::uint8_t* rows[4] = {};
                    for (int k = 0; k < (cmyk8 ? 1 : planes); ++k) rows[k] = p.row(y, k);
                    w.row(rows);
                }
                w.commit();
            }
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (threads == 1) first = bytes;
            EXPECT_TRUE(bytes == first) << threads << " threads: the file differs from the one-thread writer's";

            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            EXPECT_GT(TIFFNumberOfStrips(tif), 2u);
            std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
            for (int y = 0; y < c.lines; ++y) {
                ASSERT_EQ(TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0), 1);
                bool same = true;
                if (c.kind == TiffWriter::Kind::Cmyk1) {
                    for (int x = 0; x < c.dots && same; ++x)
                        for (int k = 0; k < 4; ++k) same = same && ((line[x / 2] >> (7 - 4 * (x % 2) - k)) & 1) == p.dot(y, k, x);
                } else if (c.kind == TiffWriter::Kind::Black1) {
                    for (int x = 0; x < c.dots && same; ++x) same = ((line[x / 8] >> (7 - x % 8)) & 1) == p.dot(y, 0, x);
                } else {
                    same = std::equal(line.begin(), line.end(), p.row(y, 0));
                }
                ASSERT_TRUE(same) << "kind " << static_cast<int>(c.kind) << ", " << threads << " threads, line " << y;
            }
            TIFFClose(tif);
        }
    }
}

TEST(StageTables, RowRelayHandsOverEveryRowInOrderAndItsSinksFailure) {
    std::vector<std::uint8_t> seen;
    {
        RowRelay relay(3, [&](const std::uint8_t* row) { seen.insert(seen.end(), row, row + 3); }, 2);
        for (int i = 0; i < 500; ++i) {
            const std::uint8_t row[3] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7};
            relay.push(row);
        }
        relay.finish();
    }
    ASSERT_EQ(seen.size(), 1500u);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(seen[3 * i], static_cast<std::uint8_t>(i));
        ASSERT_EQ(seen[3 * i + 1], static_cast<std::uint8_t>(i >> 8));
    }

    // A sink that fails (a full disk): the failure reaches the stage that
    // pushes, or finish(), never a lost row counted as written.
    int taken = 0;
    RowRelay failing(1, [&](const std::uint8_t*) {
        if (++taken == 3) throw std::runtime_error("disk full");
    }, 2);
    const std::uint8_t row[1] = {0};
    bool thrown = false;
    try {
        for (int i = 0; i < 1000; ++i) failing.push(row);
        failing.finish();
    } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(taken, 3);
}

}  // namespace
