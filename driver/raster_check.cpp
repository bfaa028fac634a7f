/*
 * Decides from a page's raster header alone whether the driver can print it, and boils an accepted
 * header down to sample kind, size and resolution. A refusal comes back as text naming the
 * offending values, and an empty string means the header passed. The tests run in a fixed order
 * because later ones lean on earlier ones. input_page tests nothing itself, so it is only
 * meaningful for a header that check_header let through.
 */
#include "raster_check.h"

#include "setups.h"

namespace kavrin::driver {
namespace {

// Bytes a dot of the colour spaces the driver takes; 0 for the others.
unsigned dot_bytes(unsigned space) {
    switch (space) {
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB: return 3;
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
        case CUPS_CSPACE_K: return 1;
        default: return 0;
    }
}

}  // namespace

std::string check_header(const cups_page_header2_t& h, const RasterLimits& limits) {
    if (h.cupsBitsPerColor != 8)
        return std::to_string(h.cupsBitsPerColor) + " bits per colour (the driver takes 8)";
    const unsigned order = raw(h.cupsColorOrder), space = raw(h.cupsColorSpace);
    if (order != CUPS_ORDER_CHUNKED)
        return "colour order " + std::to_string(order) + " (the driver takes chunked, 0)";
    const unsigned bytes = dot_bytes(space);
    if (bytes == 0)
        return "colour space " + std::to_string(space) +
               " (the driver takes RGB 1, sRGB 19, W 0, sGray 18 and K 3)";
    // Ties the pixel size to the colour space: 24 bits for RGB and sRGB, 8 for the one-byte
    // spaces.
    if (h.cupsBitsPerPixel != 8 * bytes)
        return std::to_string(h.cupsBitsPerPixel) + " bits per pixel for colour space " +
               std::to_string(space);
    if (h.cupsWidth == 0 || h.cupsHeight == 0) return "an empty page";
    // The zero test above must come first, since this divides by the width. Rounding down loses
    // nothing: with a bound of 100 dots and a width of 30, 100 / 30 gives 3 lines, and a fourth
    // would make 120 dots.
    if (h.cupsWidth > limits.maxLineDots || h.cupsHeight > limits.maxPageLines ||
        h.cupsHeight > limits.maxPageDots / h.cupsWidth)
        return std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
               " dots, more than the driver's bound of " + std::to_string(limits.maxPageDots) +
               " dots a page, " + std::to_string(limits.maxLineDots) + " a line and " +
               std::to_string(limits.maxPageLines) + " lines";
    if (h.cupsBytesPerLine != h.cupsWidth * bytes)
        return std::to_string(h.cupsBytesPerLine) + " bytes a line for " +
               std::to_string(h.cupsWidth) + " pixels";
    const unsigned x = h.HWResolution[0], y = h.HWResolution[1];
    if (limits.builtinResolutions &&
        !driver::any_kind_prints_at({static_cast<int>(x), static_cast<int>(y)}))
        return "resolution " + std::to_string(x) + " x " + std::to_string(y) +
               " dpi (the driver prints at " + driver::resolution_list(driver::all_resolutions()) + ")";
    return {};
}

InputPage input_page(const cups_page_header2_t& h) {
    const unsigned space = raw(h.cupsColorSpace);
    // K must be tested before grey_page, which is also true for K: its samples run the other way
    // (0 is white), so taken as Grey the page would be read inverted.
    const Samples samples = space == CUPS_CSPACE_K ? Samples::Black
                            : grey_page(h)         ? Samples::Grey
                                                   : Samples::Rgb;
    return {samples, h.cupsWidth, h.cupsHeight, static_cast<int>(h.HWResolution[0]),
            static_cast<int>(h.HWResolution[1])};
}

std::string check_page_count(std::uint32_t number, const RasterLimits& limits) {
    if (number <= limits.maxJobPages) return {};
    return "the job has more than " + std::to_string(limits.maxJobPages) + " pages (the driver's bound)";
}

}  // namespace kavrin::driver
