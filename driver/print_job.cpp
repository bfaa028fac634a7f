/*
 * Turns an image into bit planes on the dot grid. print_image() works out the placement, converts
 * to sRGB and calls print_page(), which pulls page lines through for_each_page_line() into a
 * LineHalftoner; the halftoner's callback gathers plane rows into 16-line chunks and pushes them
 * to the consumers. At the end the halftoner is finished first, then the last short chunk is
 * pushed, then the fan-out is finished; another order could lose rows.
 */
#include "print_job.h"

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "bit_count.h"
#include "halftone_lines.h"
#include "image_input.h"
#include "line_fanout.h"
#include "nearest_enlarge.h"
#include "page_layout.h"
#include "driver_error.h"

namespace kavrin::driver {

using vips::VImage;

std::array<int, 2> dot_grid(const PrintSettings& s, int imageWidth, int imageHeight) {
    SizeOptions o;
    o.ppi = s.ppi;
    const Placement p = place_image(o, imageWidth, imageHeight, std::nullopt, s.xResolution,
                                    s.yResolution, dot_unit(s));
    return {p.pageWidth, p.pageHeight};
}

// A count other than 1 gets all four names.
std::vector<std::string> plane_names(int planes) {
    if (planes == 1) return {"black"};
    return {"cyan", "magenta", "yellow", "black"};
}

std::vector<std::string> plane_names(const PrintResult& r) {
    return plane_names(static_cast<int>(r.planes.size()));
}

namespace {

// Asked once for each axis, so Auto may choose differently across and down: 720 dots from 120
// pixels is a scale of 6 and repeats pixels, 720 from 1440 is 0.5 and takes Lanczos 3. A scale of
// exactly 1 counts as nearest.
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

// The page at the engine's sample grid: the image resampled to its dots
// (sub samples a dot across), cut to the printable area, on white.
// direct: the maps that give its lines straight from srgb's, where it is
// a nearest-neighbour enlargement alone that libvips walks in whole lines.
VImage page_image(const VImage& srgb, const Placement& p, int sub, Resampling r,
                  std::optional<EnlargeMaps>& direct) {
    // sub multiplies widths only: down the page, one line of samples is one line of dots.
    const int imageW = p.imageWidth * sub, pageW = p.pageWidth * sub;
    const double hs = static_cast<double>(imageW) / srgb.width();
    const double vs = static_cast<double>(p.imageHeight) / srgb.height();
    VImage im = srgb;
    const VipsKernel kx = kernel_for(r, hs), ky = kernel_for(r, vs);
    direct.reset();
    // libvips enlarges by whole factors on its own fast path; the other
    // nearest enlargements go through its transform, a call a pixel.
    bool enlarged = false;
    if (kx == ky) {
        im = im.resize(hs, VImage::option()->set("vscale", vs)->set("kernel", kx));
        // The direct maps are for 8-bit, 3-band nearest enlargements with a fractional factor on
        // at least one axis: 4.5 by 6 qualifies, 6 by 6 does not. Correcting the size or cropping
        // below clears the flag, since the maps describe the whole image as resized here.
        enlarged = kx == VIPS_KERNEL_NEAREST && hs >= 1 && vs >= 1 && !(hs == std::floor(hs) && vs == std::floor(vs)) &&
                   srgb.bands() == 3 && srgb.format() == VIPS_FORMAT_UCHAR &&
                   im.get_image()->dhint != VIPS_DEMAND_STYLE_SMALLTILE;
    } else {
        // resize takes one kernel for both axes, so two kernels need one pass across and one down.
        im = im.resize(hs, VImage::option()->set("vscale", 1.0)->set("kernel", kx));
        im = im.resize(1.0, VImage::option()->set("vscale", vs)->set("kernel", ky));
    }
    // Exactly the image's dots, whatever the rounding inside resize.
    if (im.width() != imageW || im.height() != p.imageHeight) {
        // A missing column or row is filled by repeating the edge.
        im = im.embed(0, 0, imageW, p.imageHeight, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        enlarged = false;
    }
    // The part inside the printable area, placed on the page.
    const int x0 = std::max(p.left, p.areaLeft), y0 = std::max(p.top, p.areaTop);
    // With the image at left 10 and 100 wide, and an area from 30 that is 50 wide, x runs from 30
    // to 80: the crop starts 20 dots into the image and keeps 50, both times sub.
    const int x1 = std::min(p.left + p.imageWidth, p.areaLeft + p.areaWidth);
    const int y1 = std::min(p.top + p.imageHeight, p.areaTop + p.areaHeight);
    if (x0 != p.left || y0 != p.top || x1 - x0 != p.imageWidth || y1 - y0 != p.imageHeight) {
        im = im.extract_area((x0 - p.left) * sub, y0 - p.top, (x1 - x0) * sub, y1 - y0);
        enlarged = false;
    }
    const bool placed = im.width() != pageW || im.height() != p.pageHeight;
    if (placed)
        im = im.embed(x0 * sub, y0, pageW, p.pageHeight,
                      VImage::option()
                          ->set("extend", VIPS_EXTEND_BACKGROUND)
                          ->set("background", std::vector<double>{255}));
    // Only where the transform's strips begin at the image's left edge: a
    // page of whole lines around all of it.
    if (enlarged && im.get_image()->dhint != VIPS_DEMAND_STYLE_SMALLTILE) {
        direct = nearest_maps(srgb.width(), srgb.height(), hs, vs, imageW, p.imageHeight);
        if (placed) {
            // The maps cover the image alone; these fields say where it lies when the page is
            // larger.
            direct->pageWidth = pageW;
            direct->pageHeight = p.pageHeight;
            direct->left = x0 * sub;
            direct->top = y0;
        }
    }
    return im;
}

// Lines handed over at a time: small, so the writers finish soon after the
// last line is halftoned.
constexpr int kChunkLines = 16;

}  // namespace

void for_each_page_line(const VImage& srgb, const Placement& place, int sub, Resampling r,
                        const std::function<void(int, const std::uint8_t*)>& line) {
    VImage page;
    std::optional<EnlargeMaps> direct;
    try {
        // This only sets up the pipeline; libvips computes the pixels as the lines are pulled
        // below.
        page = page_image(srgb, place, sub, r, direct);
    } catch (const vips::VError& e) {
        vips_failed("resample", "the image", e);
    }
    if (direct)
        for_each_enlarged_line(srgb, *direct, "the image", line);
    else
        for_each_line(page, "the image", line);
}

PageRun print_page(const VImage& srgb, const Placement& place, const PrintSettings& s,
                   const ResourceSource& resources, std::vector<RowConsumer> consumers,
                   const std::function<void(int)>& progress) {
    PageRun run;
    run.width = place.pageWidth;
    run.height = place.pageHeight;
    ChunkFanout fanout(std::move(consumers), progress);
    std::shared_ptr<PlaneChunk> chunk;
    // Called in line order, one line at a time.
    auto rows = [&](std::uint32_t line, std::span<const std::uint8_t> bytes) {
        // A plane row is padded to whole bytes: 1001 dots take 126, so 504 bytes mean four planes.
        const std::size_t stride = (static_cast<std::size_t>(place.pageWidth) + 7) / 8;
        const int planes = static_cast<int>(bytes.size() / stride);
        // Made by the first line of each group, whose number becomes the chunk's first line.
        if (!chunk) chunk = std::make_shared<PlaneChunk>(static_cast<int>(line), kChunkLines, planes, stride);
        std::copy(bytes.begin(), bytes.end(), chunk->line(chunk->lines));
        for (int k = 0; k < planes; ++k) {
            const std::uint8_t* row = bytes.data() + stride * static_cast<std::size_t>(k);
            std::uint64_t n = 0;
            std::size_t i = 0;
            // For 126 bytes this takes 15 words and leaves 6 bytes to the next loop; memcpy reads
            // a word whatever the row's alignment. Padding bits are counted as well, so the total
            // relies on their being zero.
            for (; i + 8 <= stride; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, row + i, 8);
                n += count_ones(word);
            }
            for (; i < stride; ++i) n += count_ones(row[i]);
            run.dots[k] += n;
        }
        // The pointer must be null afterwards, as a null chunk is what makes the next line start a
        // new one.
        if (++chunk->lines == kChunkLines) fanout.push(std::move(chunk));
    };
    LineHalftoner ht(s, place.pageWidth, place.pageHeight, resources, rows);
    // Samples per dot come from the halftoner, so it has to exist before the page can be
    // resampled.
    const int sub = ht.samples() / place.pageWidth;
    // Adds up the time spent inside the halftoner and leaves out the resampling between its calls.
    // Whatever rows does within such a call is included.
    auto timed = [&](auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        run.halftoneSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for_each_page_line(srgb, place, sub, s.resampling,
                       [&](int, const std::uint8_t* rgb) { timed([&] { ht.line(rgb); }); });
    timed([&] { ht.finish(); });
    // A page of 100 lines leaves 4 here after six full chunks. ht.finish() has to come before
    // this, since it may still deliver rows.
    if (chunk) fanout.push(std::move(chunk));
    fanout.finish();
    return run;
}

PrintResult print_image(const RgbImage& image, const PrintSettings& s, const ResourceSource& res,
                        const std::function<void(int, int)>& progress,
                        std::optional<std::array<double, 2>> filePpi) {
    const auto clock0 = std::chrono::steady_clock::now();
    const InputImage in = wrap_image(image);
    SizeOptions o;
    if (!filePpi) {
        // Written as a negation so that NaN is refused too. s.ppi matters here only when no
        // filePpi is given.
        if (!(s.ppi > 0)) throw ToolError("--ppi must be positive", kExitUsage);
        o.ppi = s.ppi;
    }
    const Placement place = place_image(o, image.width, image.height, filePpi, s.xResolution,
                                        s.yResolution, dot_unit(s));
    PrintResult out;
    out.width = place.pageWidth;
    out.height = place.pageHeight;
    const int planes = s.mono ? 1 : 4;
    // Allocated before printing, because the consumer copies rows straight into these planes,
    // indexed by the chunk's plane number.
    for (int k = 0; k < planes; ++k) out.planes.emplace_back(out.width, out.height);
    int done = 0;
    // The callbacks hold references to out and done; print_page finishes the fan-out before it
    // returns, so out is read here only after that.
    const PageRun run = print_page(
        to_srgb(in, {}).image, place, s, res,
        {[&](const PlaneChunk& c) {
            for (int i = 0; i < c.lines; ++i)
                for (int k = 0; k < c.planes; ++k)
                    std::copy_n(c.row(i, k), c.stride, out.planes[k].row(c.first + i));
        }},
        [&](int lines) {
            // The callback receives the lines just taken, while progress expects the running
            // total.
            done += lines;
            if (progress) progress(done, out.height);
        });
    out.dots = run.dots;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock0).count();
    return out;
}

}  // namespace kavrin::driver
