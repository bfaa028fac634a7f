/*
 * Halftones an image in memory into packed one-bit planes, one for monochrome and four for colour.
 * print_image sizes the dot grid, loads the colour object and then the halftone object with the
 * resources they ask for, and feeds the engine line by line. A line is resampled, cut into bands
 * whose input layout band_input decides, and copied from a shared buffer into the planes. The
 * halftone object is created from the colour object and is closed before it.
 */
#include "print_job.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "library_error.h"
#include "resample.h"

namespace kavrin::tool {

HalftoneParams halftone_params(const PrintSettings& s, std::uint32_t lineWidth) {
    HalftoneParams p{};
    p.kind = s.kind;
    p.variant = s.variant;
    // Colour: 4-byte x,R,G,B pixels for both engines; monochrome: one grey
    // byte, which engine B requires together with colour mode 0.
    p.pixelFormat = s.mono ? 0 : 3;
    p.colorMode = s.mono ? 0 : s.colorMode;
    p.xResolution = s.xResolution;
    p.yResolution = s.yResolution;
    p.inputRatio = s.inputRatio;
    p.lineWidth = lineWidth;
    return p;
}

namespace {

// Dots that one input pixel (or one band unit) stands for, so lines and
// bands are cut where every pixel makes whole dots.
int dot_unit(const PrintSettings& s) {
    // Only kind 2 needs whole units: an inputRatio of 2 makes one pixel stand for 3 dots, and a
    // negative one makes a count of 1 stand for 2 dots.
    if (s.kind != 2) return 1;
    if (s.inputRatio > 0) return s.inputRatio + 1;
    if (s.inputRatio < 0) return 2;
    return 1;
}

// Input samples per dot: 2 where the engine reads two pixels for one dot.
int samples_per_dot(const PrintSettings& s) {
    // For a negative inputRatio the engines are opposites: kind 2 reads double samples in colour,
    // the others in monochrome.
    if (s.inputRatio >= 0) return 1;
    if (s.kind == 2) return s.mono ? 1 : 2;
    return s.mono ? 2 : 1;
}

// How a band of d dots starting at dot `start` is fed: `pixels` input
// pixels taken from the resampled row at first + j * step + offset (in
// samples; a row has samples_per_dot samples a dot), and the count the
// band call is given.
struct BandInput {
    int pixels, first, step, offset;
    std::uint32_t count;
};

BandInput band_input(const PrintSettings& s, int start, int d) {
    const auto dots = static_cast<std::uint32_t>(d);
    if (s.kind != 2) {  // engine B: count is dots
        // Rounded up so that an odd band still covers its last dot: 5 dots from 0 take 3 pixels,
        // at samples 0, 2 and 4.
        if (s.inputRatio == 1) return {(d + 1) / 2, start, 2, 0, dots};  // a pixel for two dots
        if (samples_per_dot(s) == 2) return {2 * d, 2 * start, 1, 0, dots};  // two bytes a dot
        return {d, start, 1, 0, dots};
    }
    if (s.inputRatio > 0) {  // engine A: a pixel for reps dots, sampled at its middle
        const int reps = s.inputRatio + 1;
        // With inputRatio 2, 12 dots from 0 take 4 pixels, at samples 1, 4, 7 and 10. The division
        // is exact because bands are cut in multiples of dot_unit.
        return {d / reps, start, reps, reps / 2, dots};
    }
    if (s.inputRatio < 0) {  // engine A: count c makes 2c dots, from 4c pixels in colour
        // Eight colour dots take 16 pixels and a count of 4. dot_unit is 2 here, so halving the
        // dots loses nothing.
        if (samples_per_dot(s) == 2) return {2 * d, 2 * start, 1, 0, dots / 2};
        return {d, start, 1, 0, dots / 2};
    }
    return {d, start, 1, 0, dots};
}

int colour_class_key(const PrintSettings& s) {
    // Kind 0 counts as class 2, and class 2 becomes key 4; other classes are their own key. An
    // override is applied last and wins: 1 forces key 4, and 4 forces key 0.
    int cls = s.kind == 0 ? 2 : s.color.colorClass;
    int key = cls == 2 ? 4 : cls;
    if (s.color.classOverride == 1) key = 4;
    if (s.color.classOverride == 4) key = 0;
    return key;
}

std::string index_keys(const PrintSettings& s) {
    return "kind " + std::to_string(s.kind == 0 ? 3 : s.kind) + ", colour class key " +
           std::to_string(colour_class_key(s)) + ", table variant " +
           std::to_string(s.color.tableVariant) + ", table " + std::to_string(s.color.tableNumber) +
           ", " + std::to_string(s.xResolution) + " x " + std::to_string(s.yResolution) + " dpi";
}

constexpr int kProtocolGuard = 32;  // no chain asks for more resources than this

void load_colour(ColorMatch& cm, const ResourceSource& res, const PrintSettings& s) {
    // The object names the resource it wants, and a successful set_resource returns the next one,
    // or -1 when it needs no more. The first is handled apart from the loop so that an index
    // without a fitting entry gets a message with the settings it was searched for.
    std::int32_t next = cm.first_resource();
    auto r = cm.set_resource(res.get(next));
    if (!r && r.code() == RC_RESOURCE_NOT_FOUND)
        throw ToolError("no entry of the resource index (resource " + std::to_string(next) +
                            ", " + res.describe() + ") fits " + index_keys(s),
                        kExitLibrary);
    next = expect(std::move(r), "CmSetResourceThk with the resource index " + std::to_string(next));
    for (int guard = 0; next != -1; ++guard) {
        // Ends the run if the object still wants more after 32 lookup tables, instead of looping
        // forever.
        if (guard == kProtocolGuard) throw ToolError("the colour object keeps asking for resources");
        next = expect(cm.set_resource(res.get(next)),
                      "CmSetResourceThk with lookup-table resource " + std::to_string(next));
    }
}

void load_halftone(Halftone& ht, const ResourceSource& res) {
    // The same exchange as in load_colour, but with the first resource inside the guarded loop.
    std::int32_t next = ht.first_resource();
    for (int guard = 0; next != -1; ++guard) {
        if (guard == kProtocolGuard) throw ToolError("the halftone object keeps asking for resources");
        next = expect(ht.set_resource(res.get(next)),
                      "HalftoneSetResourceThk with resource " + std::to_string(next));
    }
}

}  // namespace

std::array<int, 2> dot_grid(const PrintSettings& s, int imageWidth, int imageHeight) {
    const int unit = dot_unit(s);
    int w = static_cast<int>(std::lround(imageWidth * s.xResolution / s.ppi));
    int h = static_cast<int>(std::lround(imageHeight * s.yResolution / s.ppi));
    // Rounds up to whole units: 1000 pixels at 120 ppi and 600 dpi make 5000 dots, which a unit of
    // 3 turns into 5001.
    w = std::max(unit, (w + unit - 1) / unit * unit);
    return {w, std::max(1, h)};
}

std::vector<std::string> plane_names(const PrintResult& r) {
    if (r.planes.size() == 1) return {"black"};
    return {"cyan", "magenta", "yellow", "black"};
}

PrintResult print_image(const RgbImage& image, const PrintSettings& s,
                        const ResourceSource& res, const std::function<void(int, int)>& progress) {
    const auto clock0 = std::chrono::steady_clock::now();
    if (image.width <= 0 || image.height <= 0) throw ToolError("the image is empty");
    // Must come before dot_grid, which divides by ppi.
    if (s.ppi <= 0) throw ToolError("--ppi must be positive", kExitUsage);
    const auto [width, height] = dot_grid(s, image.width, image.height);
    // Widened before multiplying, since the product can exceed int; exactly 2^32 dots still pass.
    if (static_cast<long long>(width) * height > (1LL << 32))
        throw ToolError("the print would have more than 4 Gdots; lower --ppi or the resolution");

    const HalftoneParams params = halftone_params(s, static_cast<std::uint32_t>(width));
    ColorMatch cm = expect(ColorMatch::create(s.color, params), "CmNewThk");
    load_colour(cm, res, s);

    PrintResult out;
    out.width = width;
    out.height = height;
    const int planeCount = s.mono ? 1 : 4;
    for (int k = 0; k < planeCount; ++k) out.planes.emplace_back(width, height);
    {
        // The inner scope destroys the halftone object before the colour object it was created
        // from is closed.
        Halftone ht = expect(Halftone::create(params, cm), "HalftoneNewThk");
        load_halftone(ht, res);

        const int unit = dot_unit(s);
        const int sub = samples_per_dot(s);
        int band = s.bandWidth > 0 ? std::min(s.bandWidth, width) : width;
        // Rounds the band down to whole units, but not below one: 100 with a unit of 3 gives 99.
        // Every start is then a multiple of the unit too.
        band = std::max(unit, band / unit * unit);
        const std::size_t stride = out.planes[0].stride;
        std::vector<std::uint8_t> lineBuf(stride * planeCount + 8);
        AreaResampler sampler(image, width * sub, height);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * sub * 3);
        // Sized for a whole line at four bytes a sample, the colour case; monochrome uses one byte
        // a sample.
        std::vector<std::uint8_t> src(static_cast<std::size_t>(width) * sub * 4 + 16);
        auto put = [&](std::size_t i, int sample) {
            const std::uint8_t* p = &rgb[static_cast<std::size_t>(sample) * 3];
            if (s.mono) {
                src[i] = luma(p);
            } else {
                src[i * 4] = 0;
                src[i * 4 + 1] = p[0];
                src[i * 4 + 2] = p[1];
                src[i * 4 + 3] = p[2];
            }
        };

        for (int y = 0; y < height; ++y) {
            sampler.row(y, rgb.data());
            // The buffer is reused for each line, so clearing it keeps dots of the previous line
            // out.
            std::fill(lineBuf.begin(), lineBuf.end(), 0);
            for (int start = 0; start < width; start += band) {
                const int d = std::min(band, width - start);
                const BandInput in = band_input(s, start, d);
                // Pixels are packed from the start of src for each band, while the samples are
                // read at their place in the full row.
                for (int j = 0; j < in.pixels; ++j) put(static_cast<std::size_t>(j), in.first + j * in.step + in.offset);
                const std::uint32_t count = in.count;
                Band b;
                b.src = src;
                // A band may start inside a byte: dot 99 is byte 12 with a bit offset of 3.
                b.planes = std::span(lineBuf).subspan(static_cast<std::size_t>(start / 8));
                b.planeStride = static_cast<std::uint32_t>(stride);
                b.bitOffset = start % 8;
                b.count = count;
                b.start = static_cast<std::uint32_t>(start);
                b.line = static_cast<std::uint32_t>(y);
                auto r = ht.band(b);
                if (!r)
                    library_failed("HalftoneThk on line " + std::to_string(y) + ", dots " +
                                       std::to_string(start) + ".." + std::to_string(start + d - 1),
                                   r.error());
            }
            for (int k = 0; k < planeCount; ++k) {
                // For a width with remainder 3 the mask below is 0xE0, which keeps the top three
                // bits of the last byte. Stray bits there would also be counted as dots at the
                // end.
                std::uint8_t* row = out.planes[k].row(y);
                std::copy_n(lineBuf.data() + stride * k, stride, row);
                // bits past the last dot of the line are not dots
                if (width % 8 != 0) row[stride - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
            }
            // Reports after every 64 lines and after the last one.
            if (progress && (y % 64 == 63 || y + 1 == height)) progress(y + 1, height);
        }
        expect(ht.close(), "HalftoneDeleteThk");
    }
    expect(cm.close(), "CmDeleteThk");

    // Counts the set bits of the finished planes, after the padding bits have been masked off.
    for (int k = 0; k < planeCount; ++k) {
        std::uint64_t dots = 0;
        for (std::uint8_t b : out.planes[k].bits) dots += static_cast<unsigned>(std::popcount(b));
        out.dots[k] = dots;
    }
    out.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clock0).count();
    return out;
}

}  // namespace kavrin::tool
