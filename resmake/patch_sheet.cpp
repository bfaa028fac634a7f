/*
 * Lays the colours out as square patches in one image, prints it, simulates the print at the
 * image's own size and averages each patch in Lab. The same index arithmetic places and finds a
 * patch, so both loops must change together, and results come back in the order of colours.
 */
#include "patch_sheet.h"

#include <algorithm>

#include "simulate.h"

namespace kavrin::driver {

std::vector<Lab> print_patch_sheet(const std::vector<std::array<std::uint8_t, 3>>& colours, const PatchSheet& sheet,
                                   const PrintSettings& settings, const ResourceSource& source) {
    const int columns = sheet.columns, patch = sheet.patch, margin = sheet.margin;
    // Rounds up, so 25 colours in 12 columns take 3 rows.
    const int rows = static_cast<int>((colours.size() + columns - 1) / columns);
    RgbImage img(columns * patch, rows * patch);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int px = static_cast<int>(i % columns) * patch, py = static_cast<int>(i / columns) * patch;
        for (int y = 0; y < patch; ++y)
            for (int x = 0; x < patch; ++x) std::copy_n(colours[i].data(), 3, img.at(px + x, py + y));
    }
    const PrintResult print = print_image(img, settings, source);
    const RgbImage sim = simulate_print(print, img.width, img.height);
    const LabConverter lab;
    std::vector<Lab> out;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int px = static_cast<int>(i % columns) * patch, py = static_cast<int>(i / columns) * patch;
        // With patch 16 and margin 4, the bounds are 4 and 12 on each axis of the patch.
        out.push_back(lab.patch_lab(sim, px + margin, py + margin, px + patch - margin, py + patch - margin));
    }
    return out;
}

}  // namespace kavrin::driver
