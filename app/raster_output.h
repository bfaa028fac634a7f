// The halftoned pages as 1-bit CUPS raster: chunked CMYK (a nibble a dot,
// cyan in its high bit, the first dot in the high nibble), or 1-bit K for
// monochrome jobs, written through a byte writer (the PAPPL device).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <cups/raster.h>

namespace kavrin::app {

class RasterOutput {
public:
    using Write = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

    explicit RasterOutput(Write write);
    ~RasterOutput();
    RasterOutput(const RasterOutput&) = delete;
    RasterOutput& operator=(const RasterOutput&) = delete;

    // The output header of a page: the input's, with the 1-bit colour fields.
    static cups_page_header2_t page_header(const cups_page_header2_t& in, bool mono);

    bool begin_page(const cups_page_header2_t& in, bool mono, std::string& error);
    // One line's plane rows, as the chain's sink gets them.
    bool write_line(std::span<const std::uint8_t> rows, std::string& error);

private:
    static ssize_t write_cb(void* self, unsigned char* bytes, std::size_t size);
    Write write_;
    cups_raster_t* raster_ = nullptr;
    cups_page_header2_t header_{};
    std::vector<std::uint8_t> line_;
};

}  // namespace kavrin::app
