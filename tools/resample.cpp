/*
 * Works out once, for each axis, which source pixels a target pixel covers and with what weights;
 * row() then averages vertically into column_ and horizontally into the output. The source is held
 * by reference, so it must outlive the resampler, and column_ is scratch that every row() call
 * refills, so rows may come in any order but not from several threads at once.
 */
#include "resample.h"

#include <algorithm>
#include <cmath>

namespace kavrin::tool {

AreaResampler::Taps AreaResampler::make_taps(int sourceSize, int targetSize) {
    Taps t;
    // From 3 pixels to 2 the scale is 1.5: target 0 takes source 0 with weight 2/3 and source 1
    // with 1/3.
    const double scale = double(sourceSize) / targetSize;
    for (int i = 0; i < targetSize; ++i) {
        t.first.push_back(t.taps.size());
        const double a = i * scale, b = (i + 1) * scale;
        const int s0 = static_cast<int>(std::floor(a));
        const int s1 = std::min(sourceSize, static_cast<int>(std::ceil(b)));
        for (int s = s0; s < s1; ++s) {
            const double overlap = std::min(b, s + 1.0) - std::max(a, double(s));
            if (overlap > 1e-9) t.taps.push_back({s, static_cast<float>(overlap / scale)});
        }
    }
    // One entry past the last target, so first[i + 1] exists for that one too.
    t.first.push_back(t.taps.size());
    return t;
}

AreaResampler::AreaResampler(const RgbImage& source, int width, int height)
    : source_(source), width_(width), height_(height),
      xTaps_(make_taps(source.width, width)), yTaps_(make_taps(source.height, height)),
      column_(static_cast<std::size_t>(source.width) * 3) {}

void AreaResampler::row(int y, std::uint8_t* out) {
    std::fill(column_.begin(), column_.end(), 0.0f);
    for (std::size_t t = yTaps_.first[y]; t < yTaps_.first[y + 1]; ++t) {
        const std::uint8_t* s = source_.at(0, yTaps_.taps[t].index);
        const float w = yTaps_.taps[t].weight;
        for (std::size_t i = 0; i < column_.size(); ++i) column_[i] += w * s[i];
    }
    for (int x = 0; x < width_; ++x) {
        float acc[3] = {0, 0, 0};
        for (std::size_t t = xTaps_.first[x]; t < xTaps_.first[x + 1]; ++t) {
            const float* c = &column_[static_cast<std::size_t>(xTaps_.taps[t].index) * 3];
            const float w = xTaps_.taps[t].weight;
            acc[0] += w * c[0];
            acc[1] += w * c[1];
            acc[2] += w * c[2];
        }
        for (int c = 0; c < 3; ++c)
            out[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
    }
}

}  // namespace kavrin::tool
