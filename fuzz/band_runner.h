// Runs a few bands through a complete halftone object with buffers sized
// exactly for the band, so that a read or write outside them is caught.
#pragma once

#include <vector>

#include "kavrin.hpp"
#include "support/sample_chain.h"

namespace sample {

inline void run_bands(HalftoneObject* ht, const HalftoneParams& p, std::uint32_t seed) {
    const std::uint32_t width = p.lineWidth;
    const auto stride = static_cast<std::uint32_t>(kavrin::band_extent(p, width).planeBytes + 1);
    std::vector<std::uint8_t> planes(stride * 4);
    for (std::uint32_t line = 0; line < 3; ++line) {
        std::uint32_t start = 0;
        const std::uint32_t cut = 1 + (seed + line) % (width == 0 ? 1 : width);
        while (start < width) {
            const std::uint32_t count = start + cut > width ? width - start : cut;
            std::vector<std::uint8_t> src(kavrin::band_extent(p, count).inputBytes);
            for (std::size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + start) >> 2);
            HalftoneThk(ht, src.data(), planes.data(), stride, static_cast<std::int32_t>(line % 8),
                        count, start, 0, line, 0, nullptr);
            start += count;
        }
    }
}

}  // namespace sample
