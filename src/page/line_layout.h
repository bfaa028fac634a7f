// Which input samples feed a band, and the library's pixels made from them.
#pragma once

#include <cstdint>
#include <span>

#include "kavrin_page.hpp"

namespace kavrin::page {

// A band of d dots at dot `start` takes `pixels` packed pixels from the
// line, pixel j being sample first + j * step + offset, and is called with
// `count` (engine A counts pixels for a negative input ratio: d / 2).
struct BandFeed {
    std::uint32_t pixels, first, step, offset, count;
};
BandFeed band_feed(const JobSettings& settings, std::uint32_t start, std::uint32_t d);

// Bytes of one packed pixel: 4 (x, R, G, B) for colour, 1 grey byte.  (Not
// R, G, B for engine A: some of its halftone types read the 4-byte pixel.)
inline std::uint32_t packed_bytes(const JobSettings& s) { return s.mono ? 1 : 4; }

// Whether packed pixels are the samples themselves, so that a line is
// halftoned straight from them.
inline bool packed_as_given(const JobSettings& s) { return s.mono; }

// Dots per halftone call for a page of width dots: the band width cut to
// whole dot units, at least one unit.
std::uint32_t band_dots(const JobSettings& settings, std::uint32_t width);

// Writes samples.size() / sampleBytes samples as packed pixels into dst.
void pack_line(const JobSettings& settings, std::span<const std::uint8_t> samples,
               std::span<std::uint8_t> dst);

}  // namespace kavrin::page
