// The print chain for a page: the image resampled to the dot grid and
// placed on the page (libvips, streaming), the colour and halftone objects
// line by line, and the plane rows handed to consumers on their own threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "kavrin32.h"
#include "resource_source.h"

namespace vips {
class VImage;
}

namespace kavrin::driver {

struct Placement;
struct PlaneChunk;

// How the image is resampled to the dot grid.  Auto: nearest neighbour
// where it is enlarged (whole factors repeat pixels exactly, so patches and
// edges stay sharp), Lanczos 3 where it is reduced.
enum class Resampling { Auto, Nearest, Linear, Cubic, Lanczos3 };

struct PrintSettings {
    ColorSettings color{};   // adjustments and table keys, as the colour object takes them
    int kind = 1;            // 0..3
    int variant = 0;         // HalftoneParams.variant
    bool mono = false;       // one grey byte a pixel, one (black) plane
    int colorMode = 2;       // colour jobs: 1 prints black pixels without cyan and magenta
    int xResolution = 720;   // dots per inch
    int yResolution = 720;
    int inputRatio = 0;      // HalftoneParams.inputRatio
    double ppi = 120;        // input pixels per inch on paper (print_image)
    int bandWidth = 0;       // dots per halftone call; 0: whole lines
    unsigned threads = 1;    // the page printer's threads (JobSettings.threads); 0 in the tool: auto
    Resampling resampling = Resampling::Auto;
};

struct PrintResult {
    int width = 0;            // dots per line
    int height = 0;           // lines
    std::vector<BitPlane> planes;  // C, M, Y, K; monochrome: K only
    std::array<std::uint64_t, 4> dots{};
    double seconds = 0;
};

// Dots per line and lines for an image of the given size at s.ppi.
std::array<int, 2> dot_grid(const PrintSettings& s, int imageWidth, int imageHeight);

// What a page run reports.
struct PageRun {
    int width = 0, height = 0;
    std::array<std::uint64_t, 4> dots{};
    double halftoneSeconds = 0;  // inside the page printer's line calls
};

using RowConsumer = std::function<void(const PlaneChunk&)>;

// The page's lines at the engine's sample grid (sub samples a dot across,
// 3 bytes each) as print_page takes them: srgb resampled to its dots, cut
// to the printable area, on white; line(y, rgb) in order, on one thread at
// a time.  Throws ToolError for a damaged image.
void for_each_page_line(const vips::VImage& srgb, const Placement& place, int sub, Resampling r,
                        const std::function<void(int, const std::uint8_t*)>& line);

// Prints srgb (8-bit sRGB, 3 bands) placed on a page as `place` says: each
// consumer gets every line's plane rows in order, on its own thread;
// progress(lines) once all consumers have taken them.  Memory: libvips's
// strips of the dot grid, up to five 16-line chunks of plane rows per
// consumer and what the consumers keep, so it grows with the width of the
// page, never with its length.
PageRun print_page(const vips::VImage& srgb, const Placement& place, const PrintSettings& s,
                   const ResourceSource& resources, std::vector<RowConsumer> consumers,
                   const std::function<void(int)>& progress = {});

// The whole chain on an image in memory, planes kept in memory;
// progress(lines done, lines).  Its size on paper: filePpi (the resolution
// its file stores) if given, else s.ppi.  Throws ToolError naming the step
// and the library's result code.
PrintResult print_image(const RgbImage& image, const PrintSettings& s,
                        const ResourceSource& resources,
                        const std::function<void(int, int)>& progress = {},
                        std::optional<std::array<double, 2>> filePpi = std::nullopt);

// Names of the planes of a result, in order ("cyan", ... or "black").
std::vector<std::string> plane_names(int planes);
std::vector<std::string> plane_names(const PrintResult& r);

}  // namespace kavrin::driver
