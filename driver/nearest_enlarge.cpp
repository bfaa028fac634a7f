#include "nearest_enlarge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "image_input.h"

namespace kavrin::driver {

EnlargeMaps nearest_maps(int sourceWidth, int sourceHeight, double hs, double vs, int outWidth, int outHeight) {
    EnlargeMaps m;
    m.sourceWidth = sourceWidth;
    m.sourceHeight = sourceHeight;
    m.pageWidth = std::max(0, outWidth);
    m.pageHeight = std::max(0, outHeight);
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
    const int imageHeight = static_cast<int>(maps.rows.size());
    const std::size_t imageBytes = maps.columns.size() * 3, at0 = static_cast<std::size_t>(maps.left) * 3;
    // One page line: white, the image's part rewritten for each source line.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(maps.pageWidth) * 3, 255);
    std::vector<std::uint8_t> white(out), black(out);
    std::fill_n(black.begin() + static_cast<std::ptrdiff_t>(at0), imageBytes, 0);
    std::vector<std::uint32_t> offsets(maps.columns.size());
    for (std::size_t x = 0; x < offsets.size(); ++x)
        offsets[x] = maps.columns[x] < 0 ? 0 : static_cast<std::uint32_t>(maps.columns[x]) * 3;
    const bool edgesBlack = std::find(maps.columns.begin(), maps.columns.end(), -1) != maps.columns.end();
    int page = 0;  // next page line
    auto whiteLines = [&](int end) {
        while (page < end) line(page++, white.data());
    };
    int next = 0;  // next image line
    // Image lines mapped to no source line come where they fall in the order.
    auto blackLines = [&] {
        while (next < imageHeight && maps.rows[static_cast<std::size_t>(next)] < 0) {
            line(page++, black.data());
            ++next;
        }
    };
    whiteLines(maps.top);
    for_each_line(src, path, [&](int sy, const std::uint8_t* rgb) {
        blackLines();
        if (next >= imageHeight || maps.rows[static_cast<std::size_t>(next)] != sy) return;
        std::uint8_t* o = out.data() + at0;
        for (const std::uint32_t at : offsets) {
            o[0] = rgb[at];
            o[1] = rgb[at + 1];
            o[2] = rgb[at + 2];
            o += 3;
        }
        if (edgesBlack)
            for (std::size_t x = 0; x < offsets.size(); ++x)
                if (maps.columns[x] < 0) std::memset(&out[at0 + x * 3], 0, 3);
        // Enlarged lines repeat: one expansion serves them all.
        do {
            line(page++, out.data());
            ++next;
            blackLines();
        } while (next < imageHeight && maps.rows[static_cast<std::size_t>(next)] == sy);
    });
    blackLines();
    if (next != imageHeight) throw std::logic_error("enlargement maps out of order");
    whiteLines(maps.pageHeight);
}

}  // namespace kavrin::driver
