// The page's lines at the engine's sample grid: the image resampled to its
// dots, cut to the printable area and placed on white paper.
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "page_layout.h"
#include "print_job.h"

namespace kavrin::driver {

// The page as one libvips image (sub samples a dot across, 3 bands).
vips::VImage page_image(const vips::VImage& srgb, const Placement& p, int sub, Resampling r);

// Calls line(rgb) for every line of page_image(srgb, p, sub, r), in order,
// on one thread at a time.  Where both axes are enlarged (or kept) by nearest
// neighbour the image is read at its own size, as libvips decodes it, and
// each page line gathered from one of its lines by a column map that
// libvips's own resampling of an index image gives: the same bytes without
// resampling the whole page (most of the input's time).  Throws ToolError
// (step "resample" or "read", naming path); an exception from line() stops
// the work and is rethrown.
void for_each_page_line(const vips::VImage& srgb, const Placement& p, int sub, Resampling r,
                        const std::filesystem::path& path, const std::function<void(const std::uint8_t*)>& line);

}  // namespace kavrin::driver
