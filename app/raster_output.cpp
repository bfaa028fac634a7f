/*
 * Collects a page's plane rows in memory and writes them to one CUPS raster stream per object, in
 * the order begin_page, put for each line, end_page.
 */
#include "raster_output.h"

namespace kavrin::app {

RasterOutput::RasterOutput(Write write) : write_(std::move(write)) {}

RasterOutput::~RasterOutput() {
    if (raster_) cupsRasterClose(raster_);
}

ssize_t RasterOutput::write_cb(void* self, unsigned char* bytes, std::size_t size) {
    auto* out = static_cast<RasterOutput*>(self);
    return out->write_(bytes, size) ? static_cast<ssize_t>(size) : -1;
}

void RasterOutput::begin_page(const cups_page_header2_t& in, bool mono) {
    page_.emplace(raster::output_header(in, mono, raster::PlaneOrder::chunked));
}

void RasterOutput::put(std::uint32_t line, std::span<const std::uint8_t> rows) {
    // Rows beyond the page height, or with no page begun, are dropped.
    if (page_ && line < page_->header().cupsHeight) page_->put(line, rows);
}

bool RasterOutput::end_page(std::string& error) {
    if (!page_) return error = "no page to write", false;
    // Opened at the first finished page and kept for the later ones, so the job sends one stream.
    if (!raster_) raster_ = cupsRasterOpenIO(write_cb, this, CUPS_RASTER_WRITE);
    const bool ok = raster_ && raster::write_page(raster_, *page_);
    page_.reset();
    if (!ok) error = "writing the page to the device failed";
    return ok;
}

}  // namespace kavrin::app
