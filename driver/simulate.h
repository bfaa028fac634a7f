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

// Takes a page's plane rows line by line, in order, and keeps only the
// three lines a dot's neighbourhood needs plus one row of sums.  Its rows
// go to `row` as they are done (finish() then returns an empty image), or
// are kept.
class PrintSimulator {
public:
    using RowSink = std::function<void(const std::uint8_t* rgb)>;
    PrintSimulator(int dotsWide, int lines, int planes, int width, int height, RowSink row = {});
    // The rows of the next line (planes rows of (dotsWide + 7) / 8 bytes).
    void line(const std::uint8_t* const* rows);
    RgbImage finish();

private:
    void composite(int y);  // line y, with its neighbours in the window
    void emit_rows();
    int dots_, lines_, planes_, height_;
    std::size_t stride_;
    RowSink sink_;
    RgbImage out_;  // the whole image, or one row with a sink
    std::vector<int> column_;
    std::vector<double> sum_;
    std::vector<long long> count_;
    std::vector<std::uint8_t> window_;  // lines y-1, y, y+1, each planes x stride bytes
    int received_ = 0, next_ = 0;       // lines taken; next line to composite
    int oy_ = 0, rowEnd_ = 0;           // output row being summed and its end line
};

RgbImage simulate_print(const PrintResult& print, int width, int height);

}  // namespace kavrin::driver
