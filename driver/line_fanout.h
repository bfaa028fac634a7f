// Plane rows handed from the halftoning thread to the consumers that write
// and simulate them, each on its own thread with a short queue, so files
// are written while halftoning goes on and memory stays a few chunks.
#pragma once

#include <atomic>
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

// Consecutive lines of a page: for each line, its plane rows one after the
// other (planes x stride bytes a line).
struct PlaneChunk {
    int first = 0, lines = 0, planes = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bytes;

    PlaneChunk(int firstLine, int lineCount, int planeCount, std::size_t rowBytes)
        : first(firstLine), lines(0), planes(planeCount), stride(rowBytes),
          bytes(static_cast<std::size_t>(lineCount) * planeCount * rowBytes) {}
    std::uint8_t* line(int i) { return bytes.data() + static_cast<std::size_t>(i) * planes * stride; }
    const std::uint8_t* row(int i, int plane) const {
        return bytes.data() + (static_cast<std::size_t>(i) * planes + plane) * stride;
    }
};

// Calls f(rows) for each line of the chunk, rows[k] the line's row of plane k.
template <class F>
void for_each_line(const PlaneChunk& c, F&& f) {
    const std::uint8_t* rows[4] = {};
    for (int i = 0; i < c.lines; ++i) {
        for (int k = 0; k < c.planes && k < 4; ++k) rows[k] = c.row(i, k);
        f(static_cast<const std::uint8_t* const*>(rows));
    }
}

class ChunkFanout {
public:
    using Consumer = std::function<void(const PlaneChunk&)>;
    // consumed(lines) is called once every consumer has taken a chunk.
    ChunkFanout(std::vector<Consumer> consumers, std::function<void(int)> consumed, int depth = 4);
    ~ChunkFanout();  // stops the consumers without waiting for their queues
    ChunkFanout(const ChunkFanout&) = delete;
    ChunkFanout& operator=(const ChunkFanout&) = delete;

    // Waits while a queue is full; throws the first failure of a consumer.
    void push(std::shared_ptr<const PlaneChunk> chunk);
    // Waits for every queue to empty; throws the first failure.
    void finish();

private:
    struct Item {
        std::shared_ptr<const PlaneChunk> chunk;
        std::shared_ptr<std::atomic<int>> left;
    };
    void run(std::size_t k);
    void rethrow();

    std::vector<Consumer> consumers_;
    std::function<void(int)> consumed_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::deque<Item>> queues_;
    bool closing_ = false, stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace kavrin::driver
