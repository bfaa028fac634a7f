// Reading and writing images: PNG with libpng, CMYK TIFF with libtiff.
// Every writer writes to a temporary name beside the target and renames it
// into place, so a failed run leaves no partial file behind.
#pragma once

#include <filesystem>
#include <vector>

#include "image.h"

namespace kavrin::tool {

// Reads an 8- or 16-bit grey, grey+alpha, RGB, RGBA or palette PNG; alpha is
// composited on white.  Throws ToolError on a missing, unreadable or
// unsupported file.
RgbImage read_png(const std::filesystem::path& path);

void write_png_rgb(const std::filesystem::path& path, const RgbImage& image);
// A 1-bit PNG whose palette shows 1 (ink) as black and 0 as white, so the
// rows are the plane's bytes as they stand.
void write_png_plane(const std::filesystem::path& path, const BitPlane& plane);
// 8-bit CMYK (photometric separated), 4 bytes a pixel, 255 = full ink.
void write_tiff_cmyk(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint8_t>& cmyk);

// Writes text (a summary) the same way.
void write_text_file(const std::filesystem::path& path, const std::string& text);
void write_binary_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kavrin::tool
