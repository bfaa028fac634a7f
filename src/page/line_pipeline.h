// What a page on several threads offers the page printer: room for the next
// line's samples as written (each pipeline packs them where it suits it),
// the hand-over, and the wait for the sink.
#pragma once

#include <cstdint>
#include <span>

#include "kavrin_page.hpp"

namespace kavrin::page {

class LinePipeline {
public:
    virtual ~LinePipeline() = default;
    // Room for the next line's samples (line_bytes()); empty once the page failed.
    virtual std::span<std::uint8_t> next_line() = 0;
    // Hands the line filled in last on.
    virtual void commit_line() = 0;
    // Waits for every line to reach the sink; the first failure, if any.
    virtual JobResult<void> finish() = 0;
    // Threads that take work from the next line or stripe on (at least
    // one); may be called from any thread.
    virtual void set_active(unsigned n) = 0;
};

}  // namespace kavrin::page
