// Shared inputs of the benchmarks: one deterministic photo-like image in the
// layouts the rows need, the resources of the colour-matching and halftone
// chains, and finished objects made from them.  Everything is built once per
// process and cached; the benchmarks only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrin32.h"
#include "support/sample_chain.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kWidth = 2048;
inline constexpr std::uint32_t kHeight = 2048;

// Halftone rows: lines per measured iteration, and the four planes of one
// line with a byte to spare.
inline constexpr std::uint32_t kLinesPerIteration = 64;
struct Planes {
    std::uint32_t stride = kWidth / 8 + 1;
    Bytes bytes = Bytes(static_cast<std::size_t>(stride) * 4);
};

// The image: smooth gradients and soft blobs with a fine texture and a white
// border, as a scanned photograph on paper.
const Bytes& image_rgb();   // 3 bytes per pixel, R G B
const Bytes& image_xrgb();  // 4 bytes per pixel, x R G B
const Bytes& image_gray();  // 1 byte per pixel
// The image translated through the 32-point table: C M Y K per pixel, the
// input of the textbook halftoning peers.
const Bytes& image_cmyk();

// Resources: the sample set, with a colour table of the given number of grid
// points, a 64 x 64 engine B matrix, and an engine A header whose entry
// selects halftoneType with a 64 x 64 screen.
sample::Source source(int gridPoints, int halftoneType = 1);

// 64 x 64 ordered-dither matrix (recursive Bayer), values 0 .. 4095.
const std::vector<std::int32_t>& bayer64();

// A completed colour-matching object for the given params; aborts on failure.
CmObject* make_cm(const HalftoneParams& params, int gridPoints);

// A halftone object with all its resources, made from a fresh colour-matching
// object that lives as long as the process.  Aborts on failure.
HalftoneObject* make_halftone(const HalftoneParams& params, int gridPoints = 32,
                              int halftoneType = 1);

// Aborts the benchmark program with a message.
[[noreturn]] void fail(const char* what);

}  // namespace bench
