// Nearest-neighbour enlargement of an image's lines, sample for sample as
// libvips's resize makes it, from maps made once a page: libvips pays an
// interpolator call a pixel for it, which costs more processor time than
// decoding the image.
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace kavrin::driver {

struct EnlargeMaps {
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<std::int32_t> columns;  // source pixel of each output pixel; -1: black
    std::vector<std::int32_t> rows;     // source line of each output line, never falling; -1: black
    // The page the enlarged image lies on, white around it: its size and
    // the image's first pixel (the output's size and 0, 0 unless set).
    int pageWidth = 0, pageHeight = 0, left = 0, top = 0;
};

// The pixels libvips's resize (kernel nearest) takes for an output of
// outWidth x outHeight at scales hs and vs, both at least 1 and not both
// whole: its affine transform walks each output line from its first pixel
// in steps of the inverse scale, in doubles, so the maps hold for output
// computed in strips of whole lines (any demand but small tiles).
EnlargeMaps nearest_maps(int sourceWidth, int sourceHeight, double hs, double vs, int outWidth, int outHeight);

// Computes src (8 bits, 3 bands) in strips on libvips's threads and calls
// line(y, rgb) for every line of the maps' page in order, on one thread at
// a time; errors as for_each_line's.
void for_each_enlarged_line(const vips::VImage& src, const EnlargeMaps& maps, const std::filesystem::path& path,
                            const std::function<void(int, const std::uint8_t*)>& line);

}  // namespace kavrin::driver
