// The simulated print: the dots of the ink planes composited as cyan,
// magenta, yellow and black ink on white paper and area-averaged (in linear
// light) down to a viewable size.  Each dot position shows the colour of its
// combination of inks as the built-in profile prints those solids; a dot
// spreads a little into its neighbouring cells, as ink-jet dots do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "image.h"
#include "print_job.h"

namespace kavrin::driver {

// How a line's dots are composited: by byte-wise tables eight dots at a
// time and one pass a cell (the default), or dot by dot (the reference the
// first is tested against).  Both give the same bytes.
enum class Compositing { Tables, Plain };

// Takes a page's plane rows line by line, in order, and keeps only the
// lines a dot's neighbourhood needs plus one row of sums (with tables, a
// batch of lines, composited on `threads` threads, each its own columns of
// cells, so the bytes are the same for any number).  Its rows go to `row` as
// they are done (finish() then returns an empty image), or are kept.
class PrintSimulator {
public:
    using RowSink = std::function<void(const std::uint8_t* rgb)>;
    PrintSimulator(int dotsWide, int lines, int planes, int width, int height, RowSink row = {},
                   Compositing how = Compositing::Tables, int threads = 1);
    ~PrintSimulator();
    PrintSimulator(const PrintSimulator&) = delete;
    PrintSimulator& operator=(const PrintSimulator&) = delete;
    // The rows of the next line (planes rows of (dotsWide + 7) / 8 bytes).
    void line(const std::uint8_t* const* rows);
    RgbImage finish();

private:
    // Which output row the lines fill, and when one is done.
    struct Schedule {
        int oy = 0, rowEnd = 0;
        long long rowLines = 0;  // lines summed into row oy
    };
    template <class Emit>
    void advance(Schedule& s, int next, Emit&& emit) const;
    // Columns of cells one thread composites, and its dots' neighbourhoods.
    struct Group {
        int cell0 = 0, cell1 = 0;
        std::size_t byte0 = 0, byte1 = 0;
        std::vector<std::uint16_t> index;
    };
    struct Batch;
    void composite_batch(int end);  // Tables: the lines from next_ to end
    void run_group(Group& g, const Batch& b);
    void serve(std::size_t g);
    void composite_plain(int y);  // line y, with its neighbours in the window
    void emit_rows();             // Plain
    const std::uint8_t* stored(int y) const;

    int dots_, lines_, planes_, height_;
    std::size_t stride_;
    RowSink sink_;
    Compositing how_;
    RgbImage out_;  // the whole image, or one row with a sink
    std::vector<int> column_;      // cell of each dot
    std::vector<int> cellStart_;   // first dot of each cell, and the end
    std::vector<double> sum_;
    std::vector<long long> count_;  // Plain: dots summed into each cell
    std::vector<std::uint8_t> window_;  // Plain: lines y-1, y, y+1, each planes x stride bytes
    std::vector<std::uint8_t> kept_;  // Tables: lines from first_ on
    int first_ = 0;
    Schedule schedule_;
    std::vector<Group> groups_;
    std::vector<std::uint8_t> batchRows_;
    int received_ = 0, next_ = 0;       // lines taken; next line to composite
    int oy_ = 0, rowEnd_ = 0;           // Plain: output row being summed and its end line
    // The threads beside the caller's, one a group after the first.
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const Batch* batch_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

RgbImage simulate_print(const PrintResult& print, int width, int height);

// Linear light (0..1, clamped) as an 8-bit sRGB value: by a table of the
// values where each byte starts, and by the formula (the reference).
std::uint8_t srgb_byte(double linear);
std::uint8_t srgb_byte_plain(double linear);

}  // namespace kavrin::driver
