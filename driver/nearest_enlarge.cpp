#include "nearest_enlarge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image_input.h"

namespace kavrin::driver {

EnlargeMaps nearest_maps(int sourceWidth, int sourceHeight, double hs, double vs, int outWidth, int outHeight) {
    EnlargeMaps m;
    m.sourceWidth = sourceWidth;
    m.sourceHeight = sourceHeight;
    // The matrix (hs, 0, 0, vs) inverted as libvips inverts it: through
    // the reciprocal of its determinant.
    const double det = hs * vs;
    const double tmp = 1.0 / det;
    const double ia = tmp * vs, id = tmp * hs;
    // The input sits in a one-pixel border copied from its edge, and the
    // transform is displaced by that pixel: position p reads source pixel
    // floor(p) - 1, clamped to the edge; past the border, black.
    auto source = [](double p, int size) {
        const int f = static_cast<int>(std::floor(p));
        return f < 0 || f > size ? -1 : std::clamp(f - 1, 0, size - 1);
    };
    m.columns.resize(static_cast<std::size_t>(std::max(0, outWidth)));
    double ix = 1.0;  // accumulated, as libvips steps along a line
    for (auto& c : m.columns) {
        c = source(ix, sourceWidth);
        ix += ia;
    }
    m.rows.resize(static_cast<std::size_t>(std::max(0, outHeight)));
    for (int y = 0; y < outHeight; ++y) {
        const double at = id * static_cast<double>(y);  // rounded before the border is added
        m.rows[static_cast<std::size_t>(y)] = source(at + 1.0, sourceHeight);
    }
    return m;
}

void for_each_enlarged_line(const vips::VImage& src, const EnlargeMaps& maps, const std::filesystem::path& path,
                            const std::function<void(int, const std::uint8_t*)>& line) {
    const int outHeight = static_cast<int>(maps.rows.size());
    std::vector<std::uint8_t> out(maps.columns.size() * 3), black(out.size(), 0);
    std::vector<std::uint32_t> offsets(maps.columns.size());
    for (std::size_t x = 0; x < offsets.size(); ++x)
        offsets[x] = maps.columns[x] < 0 ? 0 : static_cast<std::uint32_t>(maps.columns[x]) * 3;
    const bool edgesBlack = std::find(maps.columns.begin(), maps.columns.end(), -1) != maps.columns.end();
    int next = 0;  // output line
    // Lines mapped to no source line come where they fall in the order.
    auto blackLines = [&] {
        while (next < outHeight && maps.rows[static_cast<std::size_t>(next)] < 0) line(next++, black.data());
    };
    for_each_line(src, path, [&](int sy, const std::uint8_t* rgb) {
        blackLines();
        if (next >= outHeight || maps.rows[static_cast<std::size_t>(next)] != sy) return;
        std::uint8_t* o = out.data();
        for (const std::uint32_t at : offsets) {
            o[0] = rgb[at];
            o[1] = rgb[at + 1];
            o[2] = rgb[at + 2];
            o += 3;
        }
        if (edgesBlack)
            for (std::size_t x = 0; x < offsets.size(); ++x)
                if (maps.columns[x] < 0) std::memset(&out[x * 3], 0, 3);
        // Enlarged lines repeat: one expansion serves them all.
        do {
            line(next++, out.data());
            blackLines();
        } while (next < outHeight && maps.rows[static_cast<std::size_t>(next)] == sy);
    });
    blackLines();
}

}  // namespace kavrin::driver
