// Which input pages the filter takes: 8-bit chunked RGB/sRGB or grey, at a
// resolution the resources serve, within a size bound.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace kavrin::filter {

struct PageLimits {
    // A3 at 1440 x 720 dpi is about 200 million dots (100 MB of 1-bit CMYK).
    std::uint64_t maxDots = std::uint64_t{1} << 28;
    std::uint32_t maxWidth = 32768;  // dots a line
    bool builtinResolutions = true;  // only what the built-in set serves
};

// Empty when the filter can print the page, else what is wrong with it.
std::string check_header(const cups_page_header2_t& h, const PageLimits& limits);

// An enum field of a header as read: any 32-bit value, which C++ does not
// allow the enum itself to hold.
template <class Enum>
unsigned raw(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(unsigned));
    unsigned v = 0;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

// Grey input: a monochrome job.
inline bool grey_page(const cups_page_header2_t& h) {
    const unsigned space = raw(h.cupsColorSpace);
    return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
}

}  // namespace kavrin::filter
