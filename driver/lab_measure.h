// CIELAB (D50) of images and colours through LittleCMS, and CIEDE2000
// statistics: what the proof and the calibration measure with.
#pragma once

#include <lcms2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "image.h"

namespace kavrin::driver {

using Lab = std::array<double, 3>;  // L*, a*, b*

// Converts 8-bit RGB in a profile (empty name: LittleCMS's sRGB) to Lab.
class LabConverter {
public:
    explicit LabConverter(const std::string& rgbProfile = {});  // throws ToolError
    ~LabConverter();
    LabConverter(const LabConverter&) = delete;
    LabConverter& operator=(const LabConverter&) = delete;

    Lab lab(const std::uint8_t* rgb) const;
    std::vector<Lab> lab(const RgbImage& image) const;
    // Lab of the mean of a rectangle of the image taken in linear light:
    // the colour an instrument reads from a patch.
    Lab patch_lab(const RgbImage& image, int x0, int y0, int x1, int y1) const;

private:
    cmsHTRANSFORM to8_ = nullptr, to16_ = nullptr;
};

double delta_e_2000(const Lab& a, const Lab& b);

struct DeltaEStats {
    double mean = 0, p95 = 0, max = 0;
    std::size_t count = 0;
};
DeltaEStats delta_e_stats(std::vector<double> values);

}  // namespace kavrin::driver
