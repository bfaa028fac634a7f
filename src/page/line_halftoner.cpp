/*
 * Turns one packed line into plane rows by cutting it into bands and sending these, left to right,
 * through the halftone object. The layout functions decide which pixels feed a band; they are
 * passed in place when adjacent and gathered into a buffer first when not. That buffer is kept
 * between calls, so one instance must not run on two threads at once.
 */
#include "line_halftoner.h"

#include <algorithm>

#include "line_layout.h"

namespace kavrin::page {

LineHalftoner::LineHalftoner(const JobSettings& s, std::uint32_t width)
    : settings_(s),
      width_(width),
      band_(band_dots(s, width)),
      planes_(s.mono ? 1 : 4),
      rowBytes_((std::size_t{width} + 7) / 8),
      packedLine_(std::size_t{width} * line_layout(s).samplesPerDot * packed_bytes(s)) {}

JobResult<void> LineHalftoner::run(Halftone& ht, std::span<const std::uint8_t> packed,
                                   std::uint32_t line, std::span<std::uint8_t> rows) {
    const std::uint32_t pb = packed_bytes(settings_);
    // Callers reuse their row buffers, and stripe memory starts uninitialised, so old bits have to
    // go before the bands are written.
    std::fill(rows.begin(), rows.end(), std::uint8_t{0});
    for (std::uint32_t start = 0; start < width_; start += band_) {
        const std::uint32_t d = std::min(band_, width_ - start);
        const BandFeed in = band_feed(settings_, start, d);
        Band b;
        if (in.step == 1) {
            b.src = packed.subspan(std::size_t{in.first + in.offset} * pb);
        } else {
            // Kind 2 with input ratio 2, start 6 and 6 dots gives 2 pixels at step 3 and offset 1:
            // pixels 7 and 10 of the line.
            gathered_.resize(std::size_t{in.pixels} * pb);
            for (std::uint32_t j = 0; j < in.pixels; ++j) {
                const std::size_t at = (std::size_t{in.first} + std::size_t{j} * in.step + in.offset) * pb;
                std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), pb,
                            gathered_.begin() + static_cast<std::ptrdiff_t>(std::size_t{j} * pb));
            }
            b.src = gathered_;
        }
        // A band may start inside a byte: dot 20 is bit 4 of byte 2. The stride leads from there
        // to the same place in the next plane.
        b.planes = rows.subspan(start / 8);
        b.planeStride = static_cast<std::uint32_t>(rowBytes_);
        b.bitOffset = static_cast<std::int32_t>(start % 8);
        b.count = in.count;
        b.start = start;
        b.line = line;
        auto r = ht.band(b);
        if (!r)
            return JobError{r.code(), "HalftoneThk on line " + std::to_string(line) + ", dots " +
                                          std::to_string(start) + ".." +
                                          std::to_string(start + d - 1),
                            JobStep::Halftone};
    }
    // bits past the last dot of the line are not dots
    if (width_ % 8 != 0)
        for (std::uint32_t k = 0; k < planes_; ++k)
            rows[k * rowBytes_ + rowBytes_ - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width_ % 8));
    return {};
}

}  // namespace kavrin::page
