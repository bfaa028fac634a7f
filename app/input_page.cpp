#include "input_page.h"

#include <algorithm>

#include "job_settings.h"
#include "kavrin_page.hpp"
#include "setups.h"

namespace kavrin::app {

namespace {

std::optional<Samples> samples_of(cups_cspace_t space) {
    switch (space) {
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_RGB: return Samples::Rgb;
        case CUPS_CSPACE_SW:
        case CUPS_CSPACE_W: return Samples::Grey;
        case CUPS_CSPACE_K: return Samples::Black;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<InputPage> check_input_page(const cups_page_header2_t& h, std::string& error) {
    const auto samples = samples_of(h.cupsColorSpace);
    if (!samples) {
        error = "colour space " + std::to_string(h.cupsColorSpace) +
                " is not printed (send sRGB, RGB, sGray, W or K raster)";
        return std::nullopt;
    }
    const unsigned channels = *samples == Samples::Rgb ? 3 : 1;
    if (h.cupsBitsPerColor != 8 || h.cupsBitsPerPixel != 8 * channels ||
        h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        error = std::to_string(h.cupsBitsPerColor) + "-bit " +
                (h.cupsColorOrder == CUPS_ORDER_CHUNKED ? "chunked" : "banded or planar") +
                " raster is not printed (send 8 bits a colour, chunked)";
        return std::nullopt;
    }
    const int x = static_cast<int>(h.HWResolution[0]), y = static_cast<int>(h.HWResolution[1]);
    if (!supported_resolution(x, y)) {
        error = "resolution " + std::to_string(h.HWResolution[0]) + "x" +
                std::to_string(h.HWResolution[1]) +
                " dpi is not printed (send " + driver::resolution_list(driver::all_resolutions()) + ")";
        return std::nullopt;
    }
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxWidthDots ||
        h.cupsHeight > kMaxHeightLines) {
        error = "page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                " dots is empty or larger than " + std::to_string(kMaxWidthDots) + " x " +
                std::to_string(kMaxHeightLines);
        return std::nullopt;
    }
    if (h.cupsBytesPerLine != h.cupsWidth * channels) {
        error = "line of " + std::to_string(h.cupsBytesPerLine) + " bytes does not fit " +
                std::to_string(h.cupsWidth) + " dots";
        return std::nullopt;
    }
    return InputPage{*samples, h.cupsWidth, h.cupsHeight, x, y};
}

void convert_line(const InputPage& page, bool mono, const std::uint8_t* in, std::uint8_t* out) {
    const std::size_t n = page.width;
    switch (page.samples) {
        case Samples::Rgb:
            if (!mono) {
                std::copy_n(in, n * 3, out);
            } else {
                for (std::size_t i = 0; i < n; ++i) out[i] = luma(in + 3 * i);
            }
            break;
        case Samples::Grey:
        case Samples::Black:
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t g =
                    page.samples == Samples::Grey ? in[i] : static_cast<std::uint8_t>(255 - in[i]);
                if (mono) {
                    out[i] = g;
                } else {
                    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = g;
                }
            }
            break;
    }
}

}  // namespace kavrin::app
