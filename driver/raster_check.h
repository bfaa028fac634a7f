// The one check of an input page's CUPS or PWG raster header, for the CUPS
// filter and the Printer Application: 8-bit chunked RGB, sRGB, W, sGray or
// K, at a resolution the resources serve, within the page bounds.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "job_limits.h"

namespace kavrin::driver {

struct RasterLimits {
    std::uint32_t maxLineDots = kMaxLineDots;
    std::uint32_t maxPageLines = kMaxPageLines;
    std::uint64_t maxPageDots = kMaxPageDots;
    std::uint32_t maxJobPages = kMaxJobPages;
    bool builtinResolutions = true;  // only what the built-in set serves
};

enum class Samples {
    Rgb,    // RGB or sRGB, 3 bytes a dot
    Grey,   // W or sGray: 0 black, 255 white
    Black,  // K: 0 white, 255 black
};

// A page the check took.
struct InputPage {
    Samples samples;
    std::uint32_t width, height;  // dots, lines
    int xResolution, yResolution;
};

// Empty when the driver can print the page, else what is wrong with it.
std::string check_header(const cups_page_header2_t& h, const RasterLimits& limits);

// The page of a header that check_header took.
InputPage input_page(const cups_page_header2_t& h);

// Empty while page `number` (from 1) is within the job's bound.
std::string check_page_count(std::uint32_t number, const RasterLimits& limits);

// An enum field of a header as read: any 32-bit value, which C++ does not
// allow the enum itself to hold.
template <class Enum>
unsigned raw(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(unsigned));
    unsigned v = 0;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

// Grey input (W, sGray or K): a monochrome job where the page decides.
inline bool grey_page(const cups_page_header2_t& h) {
    const unsigned space = raw(h.cupsColorSpace);
    return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW || space == CUPS_CSPACE_K;
}

}  // namespace kavrin::driver
