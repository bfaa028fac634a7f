#include "input_line.h"

#include <algorithm>

#include "kavrin_page.hpp"

namespace kavrin::driver {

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

}  // namespace kavrin::driver
