// Halftones one packed line with a halftone object, band by band.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kavrin_page.hpp"

namespace kavrin::page {

class LineHalftoner {
public:
    LineHalftoner(const JobSettings& settings, std::uint32_t width);

    // Bytes of a packed line, and of the plane rows of a line.
    std::size_t packed_line_bytes() const noexcept { return packedLine_; }
    std::size_t rows_bytes() const noexcept { return rowBytes_ * planes_; }

    // packed: the line's packed pixels; rows: rows_bytes() for the planes.
    // The rows of plane k start at k x ((width + 7) / 8).
    JobResult<void> run(Halftone& ht, std::span<const std::uint8_t> packed, std::uint32_t line,
                        std::span<std::uint8_t> rows);

private:
    JobSettings settings_;
    std::uint32_t width_, band_, planes_;
    std::size_t rowBytes_, packedLine_;
    std::vector<std::uint8_t> gathered_;  // pixels of a band taken at a step
};

}  // namespace kavrin::page
