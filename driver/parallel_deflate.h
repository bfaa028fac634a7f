// One zlib stream compressed in slices on several threads.  Each slice is
// deflated on its own and ended by a full flush (the last by the stream's
// end); the pieces join into one valid stream, its Adler-32 combined from the
// slices'.  Where the slices end is the caller's choice, so the bytes depend
// on the data alone, never on the number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrin::driver {

class ParallelDeflate {
public:
    // Turns a slice as submitted into the bytes to compress (a PNG's row
    // filter); runs on the worker threads.
    using Prepare = std::function<void(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)>;

    // Up to `threads` slices are compressed at once; submit() waits while
    // one more than that are neither finished nor taken.
    ParallelDeflate(int level, int strategy, int threads, Prepare prepare = {});
    ~ParallelDeflate();  // stops the workers without waiting for the queue
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The next slice, in stream order; `last` ends the stream.
    void submit(std::vector<std::uint8_t> slice, bool last);
    // The stream's next piece if it is done (or, with wait, once it is);
    // false when none is.  A worker's failure is thrown here.
    bool next(std::vector<std::uint8_t>& piece, bool wait);

private:
    struct Slice;
    void run();
    void compress(Slice& s) const;

    int level_, strategy_;
    std::size_t threads_;
    Prepare prepare_;
    std::deque<std::unique_ptr<Slice>> order_;  // submitted, not yet taken
    std::deque<Slice*> todo_;                   // not yet started
    std::size_t submitted_ = 0;
    std::uint32_t adler_ = 1;  // of the pieces taken
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kavrin::driver
