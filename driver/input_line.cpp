#include "input_line.h"

#include <algorithm>

#include "kavrin_page.hpp"

namespace kavrin::driver {

// One loop a case, with nothing decided inside it, so that each compiles to
// straight vector code: this runs on every line of every page.
void convert_line(const InputPage& page, bool mono, const std::uint8_t* in, std::uint8_t* out) {
    const std::size_t n = page.width;
    const bool black = page.samples == Samples::Black;
    if (page.samples == Samples::Rgb) {
        if (!mono) std::copy_n(in, n * 3, out);
        else
            for (std::size_t i = 0; i < n; ++i) out[i] = luma(in + 3 * i);
    } else if (mono) {
        if (black)
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(255 - in[i]);
        else
            std::copy_n(in, n, out);
    } else {
        const std::uint8_t flip = black ? 255 : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto g = static_cast<std::uint8_t>(in[i] ^ flip);  // 255 - v for black
            out[3 * i] = g;
            out[3 * i + 1] = g;
            out[3 * i + 2] = g;
        }
    }
}

}  // namespace kavrin::driver
