// CUPS and PWG raster pages read through libcups from any byte source.  The
// bytes pass through a callback of our own, so that a stream that ends
// cleanly after its last page is told apart from one cut inside a header,
// one whose next header libcups refuses, and trailing bytes that are no page.
#pragma once

#include <cups/raster.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kavrin::driver {

// Fills buffer with up to length bytes: 0 at the end of the input, -1 on an
// error (errno says which).
using ReadBytes = std::function<ssize_t(unsigned char* buffer, std::size_t length)>;

class RasterReader {
public:
    enum class Next {
        Page,    // a header was read
        End,     // the stream ended cleanly after its last page
        Failed,  // error() says why
    };

    explicit RasterReader(ReadBytes read);
    ~RasterReader();
    RasterReader(const RasterReader&) = delete;
    RasterReader& operator=(const RasterReader&) = delete;

    // The next page's header.  A stream with no page at all fails.
    Next next_page(cups_page_header2_t& header);
    // The next line of the current page (line.size() = cupsBytesPerLine);
    // false when the input ends or fails first.
    bool read_line(std::span<std::uint8_t> line);

    const std::string& error() const noexcept { return error_; }
    int pages() const noexcept { return pages_; }  // headers read

    struct Source;  // the byte callback's state

private:
    bool fail(const std::string& why);

    std::unique_ptr<Source> source_;
    cups_raster_t* raster_ = nullptr;
    bool opened_ = false;
    int pages_ = 0;
    std::uint32_t linesRead_ = 0, height_ = 0;
    std::string error_;
};

}  // namespace kavrin::driver
