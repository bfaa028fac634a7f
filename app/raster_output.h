// A job's pages as 1-bit CUPS raster on the device: chunked CMYK (the
// filter's layout: a nibble a dot, cyan in its high bit) or 1-bit black for
// monochrome jobs.  A page goes out only once all its lines are in, so a job
// that fails part-way leaves no broken page behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <cups/raster.h>

#include "raster_out.h"

namespace kavrin::app {

class RasterOutput {
public:
    using Write = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

    explicit RasterOutput(Write write);
    ~RasterOutput();
    RasterOutput(const RasterOutput&) = delete;
    RasterOutput& operator=(const RasterOutput&) = delete;

    // A page with the input's header turned into the 1-bit one.
    void begin_page(const cups_page_header2_t& in, bool mono);
    // The page printer's sink.
    void put(std::uint32_t line, std::span<const std::uint8_t> rows);
    // Writes the page to the device.
    bool end_page(std::string& error);

private:
    static ssize_t write_cb(void* self, unsigned char* bytes, std::size_t size);
    Write write_;
    cups_raster_t* raster_ = nullptr;
    std::optional<raster::PageRaster> page_;
};

}  // namespace kavrin::app
