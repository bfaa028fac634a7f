#include "raster_output.h"

#include <algorithm>

namespace kavrin::app {

RasterOutput::RasterOutput(Write write) : write_(std::move(write)) {}

RasterOutput::~RasterOutput() {
    if (raster_) cupsRasterClose(raster_);
}

ssize_t RasterOutput::write_cb(void* self, unsigned char* bytes, std::size_t size) {
    auto* out = static_cast<RasterOutput*>(self);
    return out->write_(bytes, size) ? static_cast<ssize_t>(size) : -1;
}

cups_page_header2_t RasterOutput::page_header(const cups_page_header2_t& in, bool mono) {
    cups_page_header2_t h = in;
    h.cupsBitsPerColor = 1;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    if (mono) {
        h.cupsColorSpace = CUPS_CSPACE_K;
        h.cupsNumColors = 1;
        h.cupsBitsPerPixel = 1;
        h.cupsBytesPerLine = (h.cupsWidth + 7) / 8;
    } else {
        h.cupsColorSpace = CUPS_CSPACE_CMYK;
        h.cupsNumColors = 4;
        h.cupsBitsPerPixel = 4;
        h.cupsBytesPerLine = (4 * h.cupsWidth + 7) / 8;
    }
    return h;
}

bool RasterOutput::begin_page(const cups_page_header2_t& in, bool mono, std::string& error) {
    if (!raster_) raster_ = cupsRasterOpenIO(write_cb, this, CUPS_RASTER_WRITE);
    if (!raster_) return error = "cannot start the raster stream to the device", false;
    header_ = page_header(in, mono);
    line_.assign(header_.cupsBytesPerLine, 0);
    if (!cupsRasterWriteHeader2(raster_, &header_))
        return error = "writing the page header to the device failed", false;
    return true;
}

bool RasterOutput::write_line(std::span<const std::uint8_t> rows, std::string& error) {
    const std::size_t width = header_.cupsWidth, stride = (width + 7) / 8;
    if (header_.cupsNumColors == 1) {
        std::copy_n(rows.data(), stride, line_.data());
    } else {
        // Dot x of plane k is bit 7 - x % 8 of row byte x / 8; in the chunked
        // line it is bit 3 - k of nibble x (high nibble first).
        std::fill(line_.begin(), line_.end(), 0);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t* row = rows.data() + k * stride;
            for (std::size_t x = 0; x < width; ++x) {
                if ((row[x / 8] >> (7 - x % 8)) & 1)
                    line_[x / 2] |= static_cast<std::uint8_t>((8 >> k) << (x % 2 ? 0 : 4));
            }
        }
    }
    if (cupsRasterWritePixels(raster_, line_.data(), static_cast<unsigned>(line_.size())) !=
        line_.size())
        return error = "writing a line to the device failed", false;
    return true;
}

}  // namespace kavrin::app
