// The print chain: colour object, its index and lookup table, a halftone
// object with its resources, and one halftone call per band of every line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image.h"
#include "kavrin32.h"
#include "resource_source.h"

namespace kavrin::tool {

struct PrintSettings {
    ColorSettings color{};   // adjustments and table keys, as the colour object takes them
    int kind = 1;            // 0..3
    int variant = 0;         // HalftoneParams.variant
    bool mono = false;       // one grey byte a pixel, one (black) plane
    int colorMode = 2;       // colour jobs: 1 prints black pixels without cyan and magenta
    int xResolution = 720;   // dots per inch
    int yResolution = 720;
    int inputRatio = 0;      // HalftoneParams.inputRatio
    double ppi = 120;        // input pixels per inch on paper
    int bandWidth = 0;       // dots per halftone call; 0: whole lines
};

struct PrintResult {
    int width = 0;            // dots per line
    int height = 0;           // lines
    std::vector<BitPlane> planes;  // C, M, Y, K; monochrome: K only
    std::array<std::uint64_t, 4> dots{};
    double seconds = 0;
};

// The HalftoneParams the chain passes to both the colour and the halftone
// object for these settings and a line of lineWidth dots.
HalftoneParams halftone_params(const PrintSettings& s, std::uint32_t lineWidth);

// Dots per line and lines for an image of the given size.
std::array<int, 2> dot_grid(const PrintSettings& s, int imageWidth, int imageHeight);

// Prints image; progress(lines done, lines) is called now and then.
// Throws ToolError naming the step and the library's result code.
PrintResult print_image(const RgbImage& image, const PrintSettings& s,
                        const ResourceSource& resources,
                        const std::function<void(int, int)>& progress = {});

// Names of the planes of a result, in order ("cyan", ... or "black").
std::vector<std::string> plane_names(const PrintResult& r);

}  // namespace kavrin::tool
