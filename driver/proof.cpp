/*
 * Compares a simulated print with its input and reports the colour differences. make_proof()
 * averages both images over a viewing box, converts them to Lab and fills a ProofReport with a
 * delta E for each pixel, statistics over several subsets and, for the ramp or the chart, readings
 * of single patches. proof_json() and grey_plot_svg() then work from the report, while
 * proof_picture() needs the two images as well. The per-pixel vectors share the index y * width +
 * x, which is why both images must have one size.
 */
#include "proof.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <unordered_map>

#include "job_defaults.h"
#include "driver_error.h"

namespace kavrin::driver {

namespace {

// True for each pixel whose colour the CMYK profile reproduces.
std::vector<bool> in_gamut(const RgbImage& input, const std::vector<Lab>& inputLab,
                           const ProofOptions& o) {
    // Without a CMYK profile there is nothing to test against, and each pixel counts as inside.
    std::vector<bool> out(inputLab.size(), true);
    if (o.cmykProfile.empty()) return out;
    cmsHPROFILE rgb = o.inputProfile.empty() ? cmsCreate_sRGBProfile()
                                             : cmsOpenProfileFromFile(o.inputProfile.c_str(), "r");
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(o.cmykProfile.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toInk = nullptr, toLab = nullptr;
    if (rgb && cmyk && lab) {
        toInk = cmsCreateTransform(rgb, TYPE_RGB_8, cmyk, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC, 0);
        toLab = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    }
    // A transform keeps what it needs from its profiles, so they can be closed here, before the
    // check, and the error path has only the transforms left to free.
    for (cmsHPROFILE p : {rgb, cmyk, lab})
        if (p) cmsCloseProfile(p);
    if (!toInk || !toLab) {
        for (cmsHTRANSFORM t : {toInk, toLab})
            if (t) cmsDeleteTransform(t);
        throw ToolError("cannot link the input profile through CMYK profile " + o.cmykProfile);
    }
    const auto w = static_cast<std::size_t>(input.width);
    // One row at a time, so the buffers grow with the image's width and not its height; four ink
    // channels a pixel.
    std::vector<cmsUInt16Number> ink(w * 4);
    std::vector<cmsCIELab> row(w);
    for (int y = 0; y < input.height; ++y) {
        // The test is a round trip: the colour is turned into ink and the ink back into Lab. A
        // colour the inks cannot reach is mapped to one they can, so it comes back changed and its
        // delta E exceeds the tolerance.
        cmsDoTransform(toInk, input.at(0, y), ink.data(), static_cast<cmsUInt32Number>(w));
        cmsDoTransform(toLab, ink.data(), row.data(), static_cast<cmsUInt32Number>(w));
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            out[i] = delta_e_2000(inputLab[i], {row[x].L, row[x].a, row[x].b}) <= kGamutTolerance;
        }
    }
    cmsDeleteTransform(toInk);
    cmsDeleteTransform(toLab);
    return out;
}

// True for each pixel whose colour the engine prints within the tolerance;
// asked once per input colour, the search being slow.
std::vector<bool> in_engine_gamut(const RgbImage& input, const std::vector<Lab>& inputLab, const ProofOptions& o) {
    // One byte for each of the 16,777,216 RGB values: -1 not asked yet, 0 out of reach, 1
    // printable. That is 16 MiB, whatever the size of the image.
    std::vector<std::int8_t> known(std::size_t{1} << 24, -1);
    std::vector<bool> out(inputLab.size());
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const std::uint8_t* p = input.at(x, y);
            // Packs the three bytes into one index: 1, 2, 3 gives 65536 + 512 + 3 = 66051.
            const std::size_t rgb = (std::size_t{p[0]} << 16) | (std::size_t{p[1]} << 8) | p[2];
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(input.width) + x;
            // The first pixel of a colour answers for all later ones, which holds as long as equal
            // RGB values have equal Lab values.
            if (known[rgb] < 0) known[rgb] = o.engineDistance(inputLab[i]) <= kGamutTolerance;
            out[i] = known[rgb] != 0;
        }
    return out;
}

// Each printable pixel's distance to the nearest colour the engine prints;
// asked once per input colour.
std::vector<double> printable_bound(const RgbImage& input, const std::vector<Lab>& inputLab,
                                    const std::vector<bool>& printable, const ProofOptions& o) {
    // A map holds only the colours met; a full table of doubles would take 128 MiB.
    std::unordered_map<std::uint32_t, double> known;
    std::vector<double> out;
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(input.width) + x;
            // Skipped pixels add nothing, so the result is shorter than the image and cannot be
            // indexed by pixel. It serves for statistics only.
            if (!printable[i]) continue;
            const std::uint8_t* p = input.at(x, y);
            const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            const auto found = known.find(rgb);
            // The assignment belongs to the last branch of the conditional, so the engine is
            // asked, and the map filled, only when the colour was not found.
            out.push_back(found != known.end() ? found->second : known[rgb] = o.engineNearest(inputLab[i]));
        }
    return out;
}

// Decodes an sRGB byte to linear light, 0 to 1. 10 is 0.039, on the straight part, and gives
// 0.0030; 128 is 0.502, on the curve, and gives about 0.216.
double linear(std::uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// Both images as the eye sees them from a viewing distance: a box of
// (2 radius + 1)^2 pixels averaged in linear light, clipped at the edges.
RgbImage viewed(const RgbImage& img, int radius) {
    // No averaging means an exact copy, with no trip through linear light and back.
    if (radius <= 0) return img;
    double table[256];
    for (int v = 0; v < 256; ++v) table[v] = linear(static_cast<std::uint8_t>(v));
    const int w = img.width, h = img.height;
    // The box is averaged in two passes, along the rows and then down the columns: at radius 2
    // that reads 10 values for a pixel instead of 25. Doubles are kept in between, so rounding to
    // a byte happens once, at the end.
    std::vector<double> rows(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                // At the edge the window shrinks and the divisor with it: for x = 0 and radius 2
                // it covers columns 0 to 2 and divides by 3. The rows above and below use the same
                // columns, so the mean of the row means is still the mean of the box.
                const int x0 = std::max(0, x - radius), x1 = std::min(w - 1, x + radius);
                for (int u = x0; u <= x1; ++u) sum += table[img.at(u, y)[c]];
                rows[(static_cast<std::size_t>(y) * w + x) * 3 + c] = sum / (x1 - x0 + 1);
            }
    RgbImage out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                const int y0 = std::max(0, y - radius), y1 = std::min(h - 1, y + radius);
                for (int v = y0; v <= y1; ++v) sum += rows[(static_cast<std::size_t>(v) * w + x) * 3 + c];
                // The clamp takes off any rounding excess before the curve is applied. Half black
                // and half white averages to 0.5 in linear light and becomes 188, where averaging
                // the bytes would give 128.
                double l = std::clamp(sum / (y1 - y0 + 1), 0.0, 1.0);
                l = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
                out.at(x, y)[c] = static_cast<std::uint8_t>(std::lround(l * 255.0));
            }
    return out;
}

// Reads the same rectangle from both images, each through its own converter. deltaE compares the
// one Lab value found for each side, not the pixels one by one.
std::vector<PatchReading> read_patches(const std::vector<ChartPatch>& patches, const RgbImage& input,
                                       const RgbImage& print, const LabConverter& inLab,
                                       const LabConverter& printLab) {
    std::vector<PatchReading> out;
    for (const ChartPatch& p : patches) {
        PatchReading r;
        r.name = p.name;
        r.input = inLab.patch_lab(input, p.x0, p.y0, p.x1, p.y1);
        r.print = printLab.patch_lab(print, p.x0, p.y0, p.x1, p.y1);
        r.deltaE = delta_e_2000(r.input, r.print);
        out.push_back(r);
    }
    return out;
}

// Sets no number format of its own: the decimals are those the caller set on the stream.
void put_stats(std::ostringstream& j, const DeltaEStats& s) {
    j << "{\"mean\": " << s.mean << ", \"p95\": " << s.p95 << ", \"max\": " << s.max
      << ", \"pixels\": " << s.count << "}";
}

// The opening bracket follows the key on its line, so pad is used only for the lines after it. The
// comma goes before each entry but the first, which keeps an empty list valid JSON.
void put_readings(std::ostringstream& j, const std::vector<PatchReading>& rs, const std::string& pad) {
    j << "[";
    for (std::size_t i = 0; i < rs.size(); ++i) {
        const PatchReading& r = rs[i];
        j << (i ? "," : "") << "\n" << pad << "  {\"name\": \"" << json_escape(r.name)
          << "\", \"input\": [" << r.input[0] << ", " << r.input[1] << ", " << r.input[2]
          << "], \"L\": " << r.print[0] << ", \"a\": " << r.print[1] << ", \"b\": " << r.print[2]
          << ", \"deltaE\": " << r.deltaE << "}";
    }
    j << "\n" << pad << "]";
}

}  // namespace

// The steps must run from dark to light: the first one supplies darkestL, and monotonic means that
// the print's L* rises at each step. An empty list returns the defaults.
GreyBalance grey_balance(const std::vector<PatchReading>& steps) {
    GreyBalance g;
    if (steps.empty()) return g;
    g.darkestL = steps.front().print[0];
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Lab& p = steps[i].print;
        g.meanAbsA += std::abs(p[1]) / double(steps.size());
        g.meanAbsB += std::abs(p[2]) / double(steps.size());
        g.maxAbsAB = std::max({g.maxAbsAB, std::abs(p[1]), std::abs(p[2])});
        if (i == 0) {
            g.distinctSteps = 1;
            continue;
        }
        // Equal lightness also breaks the rise, since two steps then print alike.
        if (p[0] <= steps[i - 1].print[0]) g.monotonic = false;
        // Each step is compared with the one just before it, not with the last one counted: three
        // steps that lie 0.6 apart give a count of 1.
        if (delta_e_2000(p, steps[i - 1].print) >= 1.0) ++g.distinctSteps;
    }
    return g;
}

ProofReport make_proof(const RgbImage& input, const RgbImage& print, const ProofOptions& o) {
    if (input.width != print.width || input.height != print.height)
        throw ToolError("the proof compares images of one size: input " + std::to_string(input.width) +
                        " x " + std::to_string(input.height) + ", print " +
                        std::to_string(print.width) + " x " + std::to_string(print.height));
    // The input is read through its own profile, so its Lab values are those the file means and
    // not those of sRGB.
    const LabConverter inLab(o.inputProfile);
    const LabConverter printLab;  // the simulated print is sRGB
    // Both images get the same averaging, so halftone dots are compared as the tone they blend
    // into and fine detail in the input is softened equally.
    const RgbImage seenInput = viewed(input, o.viewRadius), seenPrint = viewed(print, o.viewRadius);
    const std::vector<Lab> a = inLab.lab(seenInput), b = printLab.lab(seenPrint);
    // The gamut tests take the averaged input, the same colours that the delta E values below are
    // measured from.
    const std::vector<bool> gamut = in_gamut(seenInput, a, o);
    // Left empty when no engine function is given; the loop below checks for that before it
    // indexes.
    const std::vector<bool> engine = o.engineDistance ? in_engine_gamut(seenInput, a, o) : std::vector<bool>{};

    ProofReport r;
    r.width = input.width;
    r.height = input.height;
    r.deltaE.resize(a.size());
    std::vector<double> inside, printable, engineInside;
    std::vector<bool> isPrintable(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        r.deltaE[i] = delta_e_2000(a[i], b[i]);
        if (gamut[i]) inside.push_back(r.deltaE[i]);
        if (!engine.empty() && engine[i]) engineInside.push_back(r.deltaE[i]);
        // Printable here means near grey within a range of lightness: a* = 3 and b* = 4 make a
        // chroma of 5, which must stay below kPrintableChroma.
        isPrintable[i] =
            a[i][0] >= kPrintableL[0] && a[i][0] <= kPrintableL[1] && std::hypot(a[i][1], a[i][2]) < kPrintableChroma;
        if (isPrintable[i]) printable.push_back(r.deltaE[i]);
    }
    r.engineBound = static_cast<bool>(o.engineNearest);
    // Has to follow the loop, which fills isPrintable.
    if (r.engineBound) r.printableBound = delta_e_stats(printable_bound(seenInput, a, isPrintable, o));
    // r.deltaE is not moved away like the subsets below, because proof_picture() reads it later.
    r.all = delta_e_stats(r.deltaE);
    r.inGamut = delta_e_stats(std::move(inside));
    r.printable = delta_e_stats(std::move(printable));
    r.engineGamut = !engine.empty();
    r.inEngineGamut = delta_e_stats(std::move(engineInside));
    if (o.darkRamp) {
        // The ramp is generated here only for its size: patch coordinates mean nothing on an image
        // of other dimensions.
        const RgbImage ramp = make_dark_ramp();
        if (input.width != ramp.width || input.height != ramp.height)
            throw ToolError("the dark ramp's steps are read from an image of the ramp's size");
        // The patches are read from the images as given, not the averaged ones, where colour from
        // neighbouring patches would bleed in at the borders.
        r.rampSteps = read_patches(dark_ramp_patches(), input, print, inLab, printLab);
        std::vector<double> L;
        for (const PatchReading& p : r.rampSteps) L.push_back(p.print[0]);
        r.shadows = shadow_detail(L);
    }
    if (o.chart) {
        if (input.width != kChartWidth || input.height != kChartHeight)
            throw ToolError("the chart's patches are read from an image of the chart's size");
        r.greySteps = read_patches(chart_grey_steps(), input, print, inLab, printLab);
        r.patches = read_patches(chart_colour_patches(), input, print, inLab, printLab);
        // Works on greySteps, so it must come after they are read.
        r.grey = grey_balance(r.greySteps);
    }
    return r;
}

std::array<std::uint8_t, 3> heat_colour(double deltaE) {
    // 0 dark blue, 3 green, 6 yellow, 12 and above red.
    struct Stop {
        double at;
        double rgb[3];
    };
    static constexpr Stop stops[] = {
        {0, {20, 30, 90}}, {3, {40, 170, 70}}, {6, {245, 220, 40}}, {12, {215, 30, 30}}};
    // Differences above 12 all get the last colour; the clamp also keeps t within 0 to 1.
    const double e = std::clamp(deltaE, 0.0, 12.0);
    // Starts at 1 so that there is a stop below. 4.5 ends at i = 2 with t = 0.5, halfway from
    // green to yellow, which gives 143, 195, 55.
    std::size_t i = 1;
    while (i + 1 < std::size(stops) && e > stops[i].at) ++i;
    const double t = (e - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(
            std::lround(stops[i - 1].rgb[c] + t * (stops[i].rgb[c] - stops[i - 1].rgb[c])));
    return out;
}

// Puts input, print and heat map side by side, 8 pixels apart: for a width of 100 they start at 0,
// 108 and 216 in a picture 316 wide. The report must come from images of this size, as its deltaE
// is indexed by their pixels.
RgbImage proof_picture(const RgbImage& input, const RgbImage& print, const ProofReport& report) {
    const int gap = 8, w = input.width, h = input.height;
    RgbImage out(3 * w + 2 * gap, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::copy_n(input.at(x, y), 3, out.at(x, y));
            std::copy_n(print.at(x, y), 3, out.at(w + gap + x, y));
            const auto c = heat_colour(report.deltaE[static_cast<std::size_t>(y) * w + x]);
            std::copy(c.begin(), c.end(), out.at(2 * (w + gap) + x, y));
        }
    return out;
}

std::string grey_plot_svg(const ProofReport& r, const std::string& title) {
    // Left: L* of print and input against the input's L*.  Right: a* and b*
    // of the print (input greys have 0), on -15..15.
    const double W = 360, H = 300, left = 50, top = 40;
    std::ostringstream s;
    s << std::fixed << std::setprecision(1);
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << 2 * W + 60 << "\" height=\""
      << H + 90 << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << left << "\" y=\"20\" font-size=\"14\">" << title << "</text>\n";
    // Draws the frame, five grid lines and the labels. SVG's y grows downwards, so heights are
    // subtracted from the bottom edge: for -15 to 15, i = 0 is -15 at y = 340 and i = 4 is 15 at y
    // = 40.
    auto panel = [&](double x0, double lo, double hi, const char* yLabel) {
        s << "<rect x=\"" << x0 << "\" y=\"" << top << "\" width=\"" << W << "\" height=\"" << H
          << "\" fill=\"none\" stroke=\"#888\"/>\n";
        for (int i = 0; i <= 4; ++i) {
            const double v = lo + (hi - lo) * i / 4, y = top + H - H * i / 4;
            s << "<line x1=\"" << x0 << "\" y1=\"" << y << "\" x2=\"" << x0 + W << "\" y2=\"" << y
              << "\" stroke=\"#ddd\"/><text x=\"" << x0 - 6 << "\" y=\"" << y + 4
              << "\" text-anchor=\"end\">" << v << "</text>\n";
        }
        s << "<text x=\"" << x0 + W / 2 << "\" y=\"" << top + H + 30
          << "\" text-anchor=\"middle\">input L*</text><text x=\"" << x0 + 8 << "\" y=\""
          << top + 16 << "\">" << yLabel << "</text>\n";
    };
    // Needs the same x0, lo and hi as the panel it is drawn in. x is the input's L* on 0 to 100
    // and y the clamped value, so a reading beyond the scale runs along the frame. On the left
    // panel, input 50 with print 25 lands at 230, 265.
    auto line = [&](double x0, double lo, double hi, const char* colour, auto value) {
        s << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
        for (const PatchReading& p : r.greySteps) {
            const double v = std::clamp(value(p), lo, hi);
            s << x0 + W * p.input[0] / 100 << "," << top + H - H * (v - lo) / (hi - lo) << " ";
        }
        s << "\"/>\n";
    };
    panel(left, 0, 100, "L*: print (black), input (grey)");
    // Input against itself is a straight diagonal, the reference for the print; it is drawn first
    // so that the black line lies on top.
    line(left, 0, 100, "#aaa", [](const PatchReading& p) { return p.input[0]; });
    line(left, 0, 100, "black", [](const PatchReading& p) { return p.print[0]; });
    const double x1 = left + W + 40;
    panel(x1, -15, 15, "a* (magenta), b* (blue) of the print");
    line(x1, -15, 15, "#c0208a", [](const PatchReading& p) { return p.print[1]; });
    line(x1, -15, 15, "#2050c0", [](const PatchReading& p) { return p.print[2]; });
    s << "</svg>\n";
    return s.str();
}

// indent applies to the lines after the first: the opening brace has no padding and no newline
// ends the text, so the object can be set behind a key in an outer one.
std::string proof_json(const ProofReport& r, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    std::ostringstream j;
    // Holds for the numbers the helpers write too, as they share this stream.
    j << std::fixed << std::setprecision(3);
    j << "{\n" << pad << "  \"deltaE2000\": ";
    put_stats(j, r.all);
    j << ",\n" << pad << "  \"deltaE2000InGamut\": ";
    put_stats(j, r.inGamut);
    j << ",\n" << pad << "  \"deltaE2000Printable\": ";
    put_stats(j, r.printable);
    // Sections that were not measured are left out altogether, so a reader must allow for missing
    // keys.
    if (r.engineGamut) {
        j << ",\n" << pad << "  \"deltaE2000InEngineGamut\": ";
        put_stats(j, r.inEngineGamut);
    }
    if (r.engineBound) {
        j << ",\n" << pad << "  \"deltaE2000PrintableBound\": ";
        put_stats(j, r.printableBound);
    }
    // Whether the ramp was read shows only in its list of steps; the shadow figures mean something
    // only together with it.
    if (!r.rampSteps.empty()) {
        j << ",\n" << pad << "  \"shadowDetail\": {\"distinctSteps\": " << r.shadows.distinct
          << ", \"steps\": " << r.rampSteps.size() << ", \"darkestL\": " << r.shadows.darkestL
          << ", \"lightestL\": " << r.shadows.lightestL << "}";
        j << ",\n" << pad << "  \"rampSteps\": ";
        // Two more spaces, since the list sits one level inside this object.
        put_readings(j, r.rampSteps, pad + "  ");
    }
    // The chart's grey steps and colour patches are read together in make_proof(), so the grey
    // list decides for both.
    if (!r.greySteps.empty()) {
        const GreyBalance& g = r.grey;
        j << ",\n" << pad << "  \"greyBalance\": {\"meanAbsA\": " << g.meanAbsA
          << ", \"meanAbsB\": " << g.meanAbsB << ", \"maxAbsAB\": " << g.maxAbsAB
          << ", \"darkestL\": " << g.darkestL << ", \"monotonic\": " << (g.monotonic ? "true" : "false")
          << ", \"distinctSteps\": " << g.distinctSteps << "}";
        j << ",\n" << pad << "  \"greySteps\": ";
        put_readings(j, r.greySteps, pad + "  ");
        j << ",\n" << pad << "  \"patches\": ";
        put_readings(j, r.patches, pad + "  ");
    }
    j << "\n" << pad << "}";
    return j.str();
}

}  // namespace kavrin::driver
