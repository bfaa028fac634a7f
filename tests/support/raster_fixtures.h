// CUPS raster page headers the driver's and the filter's tests write.
#pragma once

#include <cups/raster.h>

namespace kavrin::driver::test {

// An 8-bit chunked page header: colour space (CMYK four channels, the greys
// one, the others three), size in dots and resolution; no page size.
inline cups_page_header2_t raster_header(unsigned space, unsigned width, unsigned height, unsigned xdpi = 720,
                                         unsigned ydpi = 720) {
    cups_page_header2_t h{};
    const bool grey = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW || space == CUPS_CSPACE_K;
    const unsigned channels = space == CUPS_CSPACE_CMYK ? 4 : grey ? 1 : 3;
    h.HWResolution[0] = xdpi;
    h.HWResolution[1] = ydpi;
    h.NumCopies = 1;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8 * channels;
    h.cupsBytesPerLine = width * channels;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = static_cast<cups_cspace_t>(space);
    h.cupsNumColors = channels;
    return h;
}

}  // namespace kavrin::driver::test
