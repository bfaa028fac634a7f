/*
 * Turns size options, an image's pixel counts and the resolution its file stores into whole dots
 * on a page. Text lengths become inches first, sizes are worked out in inches as doubles, and only
 * the end of place_image multiplies by the printer's resolution and rounds. quarter_turn only
 * answers a question and place_image does not look at the rotation option, so an image that is
 * turned must be passed to place_image with its turned sizes and resolutions. The functions share
 * no state, and bad input ends in a ToolError with kExitUsage.
 */
#include "page_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "driver_error.h"

namespace kavrin::driver {
namespace {

// The cast to unsigned char matters: tolower is undefined for a negative char, which bytes above
// 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A positive finite number followed by an optional unit; inches.
std::optional<double> length_in_inches(const std::string& text, const char* defaultUnit) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // No digits, "inf", "nan" and an overflow such as 1e999 all end here. Zero passes, so
    // parse_paper tests for more than zero itself.
    if (end == begin || !std::isfinite(v) || v < 0) return std::nullopt;
    // Whatever follows the number is the unit, spaces included, so "5 mm" is refused while "5mm"
    // is taken.
    std::string unit = lower(end);
    if (unit.empty()) unit = defaultUnit;
    if (unit == "mm") return v / 25.4;
    if (unit == "cm") return v / 2.54;
    if (unit == "in") return v;
    if (unit == "pt") return v / 72;
    return std::nullopt;
}

std::string inches(double v) {
    std::ostringstream s;
    // Three significant digits, not three decimals: 8.2677 prints as "8.27 in".
    s.precision(3);
    s << v << " in";
    return s.str();
}

}  // namespace

double parse_length(const std::string& text) {
    const auto v = length_in_inches(text, "mm");
    if (!v)
        throw ToolError("a length is a number with mm, cm, in or pt (mm if none), e.g. 5mm or "
                        "0.25in, not \"" + text + "\"",
                        kExitUsage);
    return *v;
}

Paper parse_paper(const std::string& text) {
    const std::string name = lower(text);
    if (name == "a4") return {"A4", 210 / 25.4, 297 / 25.4};
    if (name == "a3") return {"A3", 297 / 25.4, 420 / 25.4};
    if (name == "a5") return {"A5", 148 / 25.4, 210 / 25.4};
    if (name == "letter") return {"Letter", 8.5, 11};
    if (name == "legal") return {"Legal", 8.5, 14};
    const auto x = name.find('x');
    if (x != std::string::npos) {
        // The unit written once at the end applies to both sides.
        std::string w = name.substr(0, x), h = name.substr(x + 1);
        std::string unit;
        // Peels the letters off the end of the height and makes them the default for both sides:
        // "4x6in" leaves "4" and "6" with "in". A width with its own unit keeps it, so
        // "10cmx150mm" works too.
        while (!h.empty() && std::isalpha(static_cast<unsigned char>(h.back()))) {
            unit.insert(unit.begin(), h.back());
            h.pop_back();
        }
        if (unit.empty()) unit = "mm";
        const auto wi = length_in_inches(w, unit.c_str()), hi = length_in_inches(h, unit.c_str());
        if (wi && hi && *wi > 0 && *hi > 0) return {text, *wi, *hi};
    }
    throw ToolError("--paper takes A3, A4, A5, Letter, Legal or WIDTHxHEIGHT with a unit "
                    "(e.g. 100x150mm, 4x6in), not \"" + text + "\"",
                    kExitUsage);
}

bool quarter_turn(const SizeOptions& o, int pixelsWide, int pixelsHigh,
                  std::optional<std::array<double, 2>> filePpi) {
    if (o.rotation != Rotation::Auto || !o.paper) return false;
    double xPpi = 1, yPpi = 1;  // only the shape counts: one scale for both axes unless the file says
    // The same precedence as in place_image: --ppi and --print-width give both axes one scale, so
    // the file's resolution counts only without them. It can change the answer: 1728 x 1100 pixels
    // at 204 x 98 per inch are 8.5 x 11.2 inches, higher than wide.
    if (!o.ppi && !o.printWidth && filePpi) {
        xPpi = (*filePpi)[0];
        yPpi = (*filePpi)[1];
    }
    const double wide = pixelsWide / xPpi, high = pixelsHigh / yPpi;
    const double areaW = o.paper->width - 2 * o.margin, areaH = o.paper->height - 2 * o.margin;
    // Strict comparisons, so a square image or a square area is never turned.
    return (wide > high && areaH > areaW) || (high > wide && areaW > areaH);
}

Placement place_image(const SizeOptions& o, int pixelsWide, int pixelsHigh,
                      std::optional<std::array<double, 2>> filePpi, int xResolution,
                      int yResolution, int widthUnit) {
    Placement p;
    if (o.ppi) {
        p.xPpi = p.yPpi = *o.ppi;
        p.ppiSource = "--ppi";
    } else if (o.printWidth) {
        // One value for both axes keeps the pixels square: 1200 pixels over 10 inches give 120,
        // and the height follows from it.
        p.xPpi = p.yPpi = pixelsWide / *o.printWidth;
        p.ppiSource = "--print-width";
    } else if (filePpi) {
        p.xPpi = (*filePpi)[0];
        p.yPpi = (*filePpi)[1];
        p.ppiSource = "stored in the file";
    } else {
        p.xPpi = p.yPpi = kDefaultPpi;
        p.ppiSource = "default";
    }
    // Written as !(x > 0) so that NaN is refused as well as zero and negative values.
    if (!(p.xPpi > 0) || !(p.yPpi > 0) || !std::isfinite(p.xPpi) || !std::isfinite(p.yPpi))
        throw ToolError("the pixels per inch must be a positive number", kExitUsage);
    // Natural size on paper, inches.
    double wide = pixelsWide / p.xPpi, high = pixelsHigh / p.yPpi;

    double areaW = 0, areaH = 0;
    if (o.paper) {
        areaW = o.paper->width - 2 * o.margin;
        areaH = o.paper->height - 2 * o.margin;
        // Must come before the scaling, which would otherwise yield a zero or negative factor.
        if (areaW <= 0 || areaH <= 0)
            throw ToolError("the margins leave nothing of " + o.paper->name + " to print on",
                            kExitUsage);
        if (o.scaling != Scaling::Natural) {
            // The smaller ratio keeps the whole image inside the area, the larger covers the area
            // and lets one side overhang. A 5 x 5 inch image on an 8 x 10 area gets 1.6 (8 x 8)
            // for Fit and 2 (10 x 10) for Fill.
            const double k = o.scaling == Scaling::Fit ? std::min(areaW / wide, areaH / high)
                                                       : std::max(areaW / wide, areaH / high);
            wide *= k;
            high *= k;
            // Divided by the same factor so that pixels / ppi still equals the printed size: 120
            // at 1.6 becomes 75.
            p.xPpi /= k;
            p.yPpi /= k;
            // The 0.01% slack lets through an image meant to match the area exactly but a rounding
            // error larger.
            p.ppiSource = o.scaling == Scaling::Fit ? "--fit" : "--fill";
        } else if (wide > areaW * 1.0001 || high > areaH * 1.0001) {
            throw ToolError("the image is " + inches(wide) + " x " + inches(high) + " at " +
                                std::to_string(std::lround(p.xPpi)) + " pixels per inch (" +
                                p.ppiSource + "), larger than the " + inches(areaW) + " x " +
                                inches(areaH) + " that " + o.paper->name +
                                " leaves inside its margins: use --fit, --fill, --ppi or --print-width",
                            kExitUsage);
        }
    } else if (o.scaling != Scaling::Natural) {
        throw ToolError("--fit and --fill need a sheet to fit: give --paper", kExitUsage);
    }

    const double imageDotsW = wide * xResolution, imageDotsH = high * yResolution;
    const double pageDotsW = o.paper ? o.paper->width * xResolution : imageDotsW;
    const double pageDotsH = o.paper ? o.paper->height * yResolution : imageDotsH;
    // Checked in doubles before any conversion to int, so a huge page cannot overflow the product.
    // The limit on each side keeps the page's sizes within int even when maxDots is raised or the
    // other side is tiny.
    if (pageDotsW * pageDotsH > static_cast<double>(o.maxDots) || pageDotsW > 1e9 || pageDotsH > 1e9)
        throw ToolError("the print would be " + inches(o.paper ? o.paper->width : wide) + " x " +
                            inches(o.paper ? o.paper->height : high) + ", about " +
                            std::to_string(std::llround(pageDotsW * pageDotsH / 1e6)) +
                            " Mdots at " + std::to_string(xResolution) + " x " +
                            std::to_string(yResolution) + " dpi, over the limit of " +
                            std::to_string(o.maxDots / 1000000) +
                            " Mdots: lower --ppi or the resolution, or raise --max-dots",
                        kExitUsage);
    p.imageWidth = static_cast<int>(std::lround(imageDotsW));
    p.imageHeight = static_cast<int>(std::lround(imageDotsH));
    if (p.imageWidth < kMinDots || p.imageHeight < kMinDots)
        throw ToolError("the print would be only " + std::to_string(p.imageWidth) + " x " +
                            std::to_string(p.imageHeight) + " dots (" + inches(wide) + " x " +
                            inches(high) + "); the least is " + std::to_string(kMinDots) +
                            " each way: lower --ppi or raise --print-width",
                        kExitUsage);
    // At least 1, as the width is divided by it below.
    const int unit = std::max(1, widthUnit);
    if (o.paper) {
        p.pageWidth = static_cast<int>(std::lround(pageDotsW));
        p.pageHeight = static_cast<int>(std::lround(pageDotsH));
        p.areaLeft = static_cast<int>(std::lround(o.margin * xResolution));
        p.areaTop = static_cast<int>(std::lround(o.margin * yResolution));
        // Derived from the rounded page and margin, so both margins have equal dots: A4 at 600 dpi
        // with 5 mm gives 4961 - 2 * 118 = 4725.
        p.areaWidth = std::max(1, p.pageWidth - 2 * p.areaLeft);
        p.areaHeight = std::max(1, p.pageHeight - 2 * p.areaTop);
        // Centres the image in the area. With Fill the difference can be negative: a 5000-dot
        // image in 4725 dots at 118 starts at 118 - 137 = -19, and page_image cuts off what lies
        // outside the area.
        p.left = p.areaLeft + (p.areaWidth - p.imageWidth) / 2;
        p.top = p.areaTop + (p.areaHeight - p.imageHeight) / 2;
    } else {
        // The image is the page, widened to whole engine pixels.
        p.imageWidth = p.pageWidth = (p.imageWidth + unit - 1) / unit * unit;
        // left, top, areaLeft and areaTop keep their zeros, so the image covers the page exactly.
        p.pageHeight = p.imageHeight;
        p.areaWidth = p.pageWidth;
        p.areaHeight = p.pageHeight;
        return p;
    }
    // Rounded up only after placing, so the added dots fall at the right edge outside the
    // printable area and the image does not shift: with a unit of 8, 4961 becomes 4968.
    p.pageWidth = (p.pageWidth + unit - 1) / unit * unit;
    return p;
}

}  // namespace kavrin::driver
