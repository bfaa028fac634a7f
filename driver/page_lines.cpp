#include "page_lines.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "driver_error.h"
#include "image_input.h"

namespace kavrin::driver {

using vips::VImage;

namespace {

VipsKernel kernel_for(Resampling r, double scale) {
    switch (r) {
        case Resampling::Nearest: return VIPS_KERNEL_NEAREST;
        case Resampling::Linear: return VIPS_KERNEL_LINEAR;
        case Resampling::Cubic: return VIPS_KERNEL_CUBIC;
        case Resampling::Lanczos3: return VIPS_KERNEL_LANCZOS3;
        case Resampling::Auto: break;
    }
    return scale >= 1 ? VIPS_KERNEL_NEAREST : VIPS_KERNEL_LANCZOS3;
}

// Index values sit above the paper's 255, so paper and pixels never meet.
constexpr int kIndexBase = 256;

// For each page sample column (each page line), the image's column (line)
// it takes, or -1 for paper.
struct NearestMaps {
    std::vector<int> columns, rows;
};

std::vector<int> read_map(const VImage& strip, int band, int size, int limit) {
    const VImage one = strip[band].cast(VIPS_FORMAT_INT);
    std::size_t bytes = 0;
    void* data = one.write_to_memory(&bytes);
    std::vector<int> map;
    if (bytes == sizeof(int) * static_cast<std::size_t>(size)) {
        map.resize(static_cast<std::size_t>(size));
        std::memcpy(map.data(), data, bytes);
    }
    g_free(data);
    for (int& v : map) {
        if (v == 255) {
            v = -1;
        } else if (v >= kIndexBase && v - kIndexBase < limit) {
            v -= kIndexBase;
        } else {
            return {};  // not a pure pick of pixels
        }
    }
    return map;
}

// The maps, when the whole chain only picks pixels (nearest neighbour on
// both axes) and some of the image is on the page.
std::optional<NearestMaps> nearest_maps(const VImage& srgb, const Placement& p, int sub, Resampling r) {
    const double hs = static_cast<double>(p.imageWidth * sub) / srgb.width();
    const double vs = static_cast<double>(p.imageHeight) / srgb.height();
    // Reductions may average (a box shrink first): only enlargements pick.
    if (hs < 1 || vs < 1) return std::nullopt;
    if (kernel_for(r, hs) != VIPS_KERNEL_NEAREST || kernel_for(r, vs) != VIPS_KERNEL_NEAREST) return std::nullopt;
    const int x0 = std::max(p.left, p.areaLeft), y0 = std::max(p.top, p.areaTop);
    const int x1 = std::min(p.left + p.imageWidth, p.areaLeft + p.areaWidth);
    const int y1 = std::min(p.top + p.imageHeight, p.areaTop + p.areaHeight);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    // The same chain on an image of its own coordinates; only one line and
    // one column of it are computed.
    const VImage index = (VImage::xyz(srgb.width(), srgb.height()) + kIndexBase).cast(VIPS_FORMAT_INT);
    const VImage page = page_image(index, p, sub, r);
    // The resampler steps across a region from its left edge, so a pixel
    // exactly between two can go either way depending on where the region
    // began: the maps hold only where both pages are computed in whole
    // lines (small tiles come from a turned image, for one).
    if (page_image(srgb, p, sub, r).get_image()->dhint == VIPS_DEMAND_STYLE_SMALLTILE ||
        page.get_image()->dhint == VIPS_DEMAND_STYLE_SMALLTILE)
        return std::nullopt;
    const int pageW = p.pageWidth * sub;
    NearestMaps m;
    m.columns = read_map(page.extract_area(0, y0, pageW, 1), 0, pageW, srgb.width());
    m.rows = read_map(page.extract_area(x0 * sub, 0, 1, p.pageHeight), 1, p.pageHeight, srgb.height());
    if (m.columns.empty() || m.rows.empty()) return std::nullopt;
    // The image's columns are one run, paper either side.
    const auto first = std::find_if(m.columns.begin(), m.columns.end(), [](int v) { return v >= 0; });
    const auto end = std::find_if(first, m.columns.end(), [](int v) { return v < 0; });
    if (first == end || std::any_of(end, m.columns.end(), [](int v) { return v >= 0; })) return std::nullopt;
    // Lines are read once, in order.
    int last = -1;
    for (int v : m.rows) {
        if (v < 0) continue;
        if (v < last) return std::nullopt;
        last = v;
    }
    return m;
}

}  // namespace

VImage page_image(const VImage& srgb, const Placement& p, int sub, Resampling r) {
    const int imageW = p.imageWidth * sub, pageW = p.pageWidth * sub;
    const double hs = static_cast<double>(imageW) / srgb.width();
    const double vs = static_cast<double>(p.imageHeight) / srgb.height();
    VImage im = srgb;
    const VipsKernel kx = kernel_for(r, hs), ky = kernel_for(r, vs);
    if (kx == ky) {
        im = im.resize(hs, VImage::option()->set("vscale", vs)->set("kernel", kx));
    } else {
        im = im.resize(hs, VImage::option()->set("vscale", 1.0)->set("kernel", kx));
        im = im.resize(1.0, VImage::option()->set("vscale", vs)->set("kernel", ky));
    }
    // Exactly the image's dots, whatever the rounding inside resize.
    if (im.width() != imageW || im.height() != p.imageHeight)
        im = im.embed(0, 0, imageW, p.imageHeight, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    // The part inside the printable area, placed on the page.
    const int x0 = std::max(p.left, p.areaLeft), y0 = std::max(p.top, p.areaTop);
    const int x1 = std::min(p.left + p.imageWidth, p.areaLeft + p.areaWidth);
    const int y1 = std::min(p.top + p.imageHeight, p.areaTop + p.areaHeight);
    if (x0 != p.left || y0 != p.top || x1 - x0 != p.imageWidth || y1 - y0 != p.imageHeight)
        im = im.extract_area((x0 - p.left) * sub, y0 - p.top, (x1 - x0) * sub, y1 - y0);
    if (im.width() != pageW || im.height() != p.pageHeight)
        im = im.embed(x0 * sub, y0, pageW, p.pageHeight,
                      VImage::option()
                          ->set("extend", VIPS_EXTEND_BACKGROUND)
                          ->set("background", std::vector<double>{255}));
    return im;
}

void for_each_page_line(const VImage& srgb, const Placement& p, int sub, Resampling r,
                        const std::filesystem::path& path, const std::function<void(const std::uint8_t*)>& line) {
    std::optional<NearestMaps> maps;
    VImage page;
    try {
        maps = nearest_maps(srgb, p, sub, r);
        if (!maps) page = page_image(srgb, p, sub, r);
    } catch (const vips::VError& e) {
        vips_failed("resample", path, e);
    }
    if (!maps) {
        for_each_line(page, path, [&](int, const std::uint8_t* rgb) { line(rgb); });
        return;
    }
    const std::size_t pageBytes = static_cast<std::size_t>(p.pageWidth) * sub * 3;
    const std::vector<std::uint8_t> paper(pageBytes, 255);
    std::vector<std::uint8_t> gathered(pageBytes, 255);
    // The image's columns (one run); the rest stays paper.
    const auto& cols = maps->columns;
    const auto first = std::find_if(cols.begin(), cols.end(), [](int v) { return v >= 0; });
    const auto end = std::find_if(first, cols.end(), [](int v) { return v < 0; });
    const std::size_t c0 = static_cast<std::size_t>(first - cols.begin());
    std::vector<std::uint32_t> from;  // byte offsets into the image's line
    for (auto it = first; it != end; ++it) from.push_back(static_cast<std::uint32_t>(*it) * 3);
    const auto& rows = maps->rows;
    std::size_t next = 0;
    auto paper_lines = [&] {
        for (; next < rows.size() && rows[next] < 0; ++next) line(paper.data());
    };
    for_each_line(srgb, path, [&](int y, const std::uint8_t* rgb) {
        paper_lines();
        if (next == rows.size() || rows[next] != y) return;
        std::uint8_t* out = gathered.data() + c0 * 3;
        for (std::size_t i = 0; i < from.size(); ++i) std::memcpy(out + i * 3, rgb + from[i], 3);
        for (; next < rows.size() && rows[next] == y; ++next) line(gathered.data());
    });
    paper_lines();
    if (next != rows.size()) throw ToolError("cannot read " + path.string() + ": short image");
}

}  // namespace kavrin::driver
