// One zlib stream compressed in slices on several threads.  Each slice is
// deflated on its own and ended by a full flush (the last by the stream's
// end); the pieces join into one valid stream, its Adler-32 combined from the
// slices'.  Where the slices end is the caller's choice, so the bytes depend
// on the data alone, never on the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ordered_work.h"

namespace kavrin::driver {

class ParallelDeflate {
public:
    // Turns a slice as submitted into the bytes to compress (a PNG's row
    // filter); runs on the worker threads.
    using Prepare = std::function<void(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)>;

    // Up to `threads` slices are compressed at once; submit() waits while
    // one more than that are neither finished nor taken.
    ParallelDeflate(int level, int strategy, int threads, Prepare prepare = {});

    // The next slice, in stream order; `last` ends the stream.
    void submit(std::vector<std::uint8_t> slice, bool last);
    // The stream's next piece if it is done (or, with wait, once it is);
    // false when none is.  A worker's failure is thrown here.
    bool next(std::vector<std::uint8_t>& piece, bool wait);

private:
    struct Piece {
        std::vector<std::uint8_t> bytes;
        bool first = false, last = false;
        std::uint32_t adler = 1;  // of the bytes compressed
        std::size_t length = 0;
    };
    Piece compress(const std::vector<std::uint8_t>& input, bool first, bool last) const;

    int level_, strategy_;
    Prepare prepare_;
    bool started_ = false;
    std::uint32_t adler_ = 1;  // of the pieces taken
    OrderedWork<Piece> work_;  // last: its threads use the members above
};

}  // namespace kavrin::driver
