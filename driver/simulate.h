// The simulated print: the dots of the ink planes composited as cyan,
// magenta, yellow and black ink on white paper and area-averaged (in linear
// light) down to a viewable size.  Each dot position shows the colour of its
// combination of inks as the built-in profile prints those solids; a dot
// spreads a little into its neighbouring cells, as ink-jet dots do.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "image.h"
#include "print_job.h"

namespace kavrin::driver {

// How a line's dots are composited: by byte-wise tables eight dots at a
// time and one pass a cell (the default), or dot by dot (the reference the
// first is tested against).  Both give the same bytes.
enum class Compositing { Tables, Plain };

// Takes a page's plane rows line by line, in order, and keeps only the
// three lines a dot's neighbourhood needs plus one row of sums.  Its rows
// go to `row` as they are done (finish() then returns an empty image), or
// are kept.
class PrintSimulator {
public:
    using RowSink = std::function<void(const std::uint8_t* rgb)>;
    PrintSimulator(int dotsWide, int lines, int planes, int width, int height, RowSink row = {},
                   Compositing how = Compositing::Tables);
    // The rows of the next line (planes rows of (dotsWide + 7) / 8 bytes).
    void line(const std::uint8_t* const* rows);
    RgbImage finish();

private:
    void composite(int y);  // line y, with its neighbours in the window
    void composite_plain(int y);
    void emit_rows();
    int dots_, lines_, planes_, height_;
    std::size_t stride_;
    RowSink sink_;
    Compositing how_;
    RgbImage out_;  // the whole image, or one row with a sink
    std::vector<int> column_;      // cell of each dot
    std::vector<int> cellStart_;   // first dot of each cell, and the end
    std::vector<std::uint16_t> index_;  // each dot's neighbourhood (see position_colours)
    std::vector<double> sum_;
    std::vector<long long> count_;  // Plain: dots summed into each cell
    long long rowLines_ = 0;        // Tables: lines summed into the row
    std::vector<std::uint8_t> window_;  // lines y-1, y, y+1, each planes x stride bytes
    int received_ = 0, next_ = 0;       // lines taken; next line to composite
    int oy_ = 0, rowEnd_ = 0;           // output row being summed and its end line
};

RgbImage simulate_print(const PrintResult& print, int width, int height);

// Linear light (0..1, clamped) as an 8-bit sRGB value: by a table of the
// values where each byte starts, and by the formula (the reference).
std::uint8_t srgb_byte(double linear);
std::uint8_t srgb_byte_plain(double linear);

}  // namespace kavrin::driver
