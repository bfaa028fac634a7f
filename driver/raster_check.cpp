#include "raster_check.h"

#include "setups.h"

namespace kavrin::filter {

std::string check_header(const cups_page_header2_t& h, const PageLimits& limits) {
    if (h.cupsBitsPerColor != 8)
        return std::to_string(h.cupsBitsPerColor) + " bits per colour (the driver takes 8)";
    const unsigned order = raw(h.cupsColorOrder), space = raw(h.cupsColorSpace);
    if (order != CUPS_ORDER_CHUNKED)
        return "colour order " + std::to_string(order) + " (the driver takes chunked, 0)";
    const bool grey = grey_page(h);
    if (!grey && space != CUPS_CSPACE_RGB && space != CUPS_CSPACE_SRGB)
        return "colour space " + std::to_string(space) +
               " (the driver takes RGB 1, sRGB 19, grey 0 and sGray 18)";
    const unsigned bytes = grey ? 1 : 3;
    if (h.cupsBitsPerPixel != 8 * bytes)
        return std::to_string(h.cupsBitsPerPixel) + " bits per pixel for colour space " +
               std::to_string(space);
    if (h.cupsWidth == 0 || h.cupsHeight == 0) return "an empty page";
    if (h.cupsWidth > limits.maxWidth || h.cupsHeight > limits.maxDots / h.cupsWidth)
        return std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
               " dots, more than the driver's bound of " + std::to_string(limits.maxDots) +
               " dots a page and " + std::to_string(limits.maxWidth) + " a line";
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

}  // namespace kavrin::filter
