// The ink-coverage map of a print: for each area of the page (the cells of
// the simulated print), the share of its dot positions that carry ink,
// summed over the planes (C + M + Y + K, up to 400 %), as a picture and
// as figures: where a page may flood the paper before it is printed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kavrin::driver {

class CoverageMap {
public:
    using RowSink = std::function<void(const std::uint8_t* rgb)>;
    // Rows of width x height cells over a page of dotsWide x lines, each
    // cell the dots whose position maps into it; rows go to `row` (8-bit
    // RGB, white for no ink through yellow, orange and red to dark violet
    // at 400 %) as they complete.
    CoverageMap(int dotsWide, int lines, int planes, int width, int height, RowSink row);
    // The rows of the next line (planes rows of (dotsWide + 7) / 8 bytes).
    void line(const std::uint8_t* const* rows);
    void finish();

    double peak() const { return peak_; }  // the fullest cell, in % (0 .. 100 x planes)
    double mean() const;                  // over the page, in %

    // The colour of a total coverage in %, as the map paints it.
    static void colour(double percent, std::uint8_t* rgb);

private:
    void emit_row();
    const std::uint8_t* paint(std::uint64_t positions, std::uint64_t ink);
    struct Paint {
        std::uint64_t positions;
        std::vector<std::uint8_t> rgb;  // by dots with ink
    };
    std::vector<Paint> paints_;
    int dots_, lines_, planes_, width_, height_;
    std::size_t stride_;
    RowSink sink_;
    std::vector<int> cellStart_;     // first dot of each cell, and the end
    std::vector<std::uint32_t> before_;  // each plane's set bits before each byte of the line, and in all
    std::vector<std::uint64_t> ink_;       // dots with ink in the current row of cells
    std::vector<std::uint64_t> cellWidth_; // dots of each cell along a line
    std::vector<std::uint8_t> rgb_;
    int received_ = 0, row_ = 0, rowEnd_ = 0;
    double peak_ = 0;
    std::uint64_t totalInk_ = 0;
};

}  // namespace kavrin::driver
