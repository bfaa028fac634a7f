/*
 * Measures colour: RGB goes through LittleCMS transforms to Lab, and colour differences are
 * gathered into a mean, a 95th percentile and a maximum. The constructor builds an 8-bit and a
 * 16-bit transform from one profile and the object owns both until it is destroyed. Pixels and
 * whole images use the 8-bit one; patch means use the 16-bit one.
 */
#include "lab_measure.h"

#include <algorithm>
#include <cmath>

#include "driver_error.h"

namespace kavrin::driver {

namespace {
// The sRGB curve, from a code of 0 to 255 to linear light of 0 to 1. Patches are averaged with it
// whatever profile the converter was given.
double to_linear(double v) {
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double from_linear(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
}  // namespace

LabConverter::LabConverter(const std::string& rgbProfile) {
    cmsHPROFILE in = rgbProfile.empty() ? cmsCreate_sRGBProfile()
                                        : cmsOpenProfileFromFile(rgbProfile.c_str(), "r");
    if (!in) throw ToolError("cannot read RGB profile " + rgbProfile);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // A profile of another colour space leaves both transforms null, which the check below turns
    // into the error.
    if (cmsGetColorSpace(in) == cmsSigRgbData) {
        to8_ = cmsCreateTransform(in, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        to16_ = cmsCreateTransform(in, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                   cmsFLAGS_NOCACHE);
    }
    // The transforms do not need the profiles once they are created.
    cmsCloseProfile(in);
    cmsCloseProfile(lab);
    if (!to8_ || !to16_) {
        // The destructor does not run when a constructor throws, so a transform that was made is
        // freed here.
        if (to8_) cmsDeleteTransform(to8_);
        if (to16_) cmsDeleteTransform(to16_);
        throw ToolError("profile " + rgbProfile + " is not an RGB profile LittleCMS can link to Lab");
    }
}

LabConverter::~LabConverter() {
    cmsDeleteTransform(to8_);
    cmsDeleteTransform(to16_);
}

Lab LabConverter::lab(const std::uint8_t* rgb) const {
    cmsCIELab v;
    cmsDoTransform(to8_, rgb, &v, 1);
    return {v.L, v.a, v.b};
}

std::vector<Lab> LabConverter::lab(const RgbImage& image) const {
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    std::vector<cmsCIELab> v(n);
    // One call a row: LittleCMS takes a 32-bit pixel count.
    for (int y = 0; y < image.height; ++y)
        cmsDoTransform(to8_, image.at(0, y), &v[static_cast<std::size_t>(y) * image.width],
                       static_cast<cmsUInt32Number>(image.width));
    std::vector<Lab> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {v[i].L, v[i].a, v[i].b};
    return out;
}

// The rectangle excludes x1 and y1 and is clipped to the image first; if nothing remains, it
// throws rather than divide by zero.
Lab LabConverter::patch_lab(const RgbImage& image, int x0, int y0, int x1, int y1) const {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width), y1 = std::min(y1, image.height);
    if (x1 <= x0 || y1 <= y0) throw ToolError("a measured patch lies outside the image");
    double sum[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += to_linear(image.at(x, y)[c]);
    const double n = double(x1 - x0) * (y1 - y0);
    cmsUInt16Number rgb[3];
    // Half black and half white average to 0.5 in linear light, which encodes to about 0.735, not
    // 0.5. Sixteen bits keep the fraction that rounding to 8 would lose.
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<cmsUInt16Number>(std::lround(from_linear(sum[c] / n) * 65535.0));
    cmsCIELab v;
    cmsDoTransform(to16_, rgb, &v, 1);
    return {v.L, v.a, v.b};
}

double delta_e_2000(const Lab& a, const Lab& b) {
    const cmsCIELab x{a[0], a[1], a[2]}, y{b[0], b[1], b[2]};
    return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
}

DeltaEStats delta_e_stats(std::vector<double> values) {
    DeltaEStats s;
    s.count = values.size();
    if (values.empty()) return s;
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / double(values.size());
    std::sort(values.begin(), values.end());
    s.max = values.back();
    // Nearest rank, counted from zero: 20 values give 19 - 1 = 18, the second largest, while 10
    // give index 9, the largest.
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * double(values.size()))) - 1;
    s.p95 = values[std::min(rank, values.size() - 1)];
    return s;
}

}  // namespace kavrin::driver
