// Where an image lands on paper: its pixels per inch (the file's own, or
// --ppi / --print-width), an optional sheet with margins, and --fit/--fill.
// Every refusal is a usage error (exit 2) that says what to change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "job_limits.h"

namespace kavrin::driver {

struct Paper {
    std::string name;
    double width = 0, height = 0;  // inches
};

// "A4", "A3", "Letter", "Legal", or WxH with a unit: "100x150mm", "4x6in".
Paper parse_paper(const std::string& text);
// "5mm", "0.25in", "12pt"; a bare number is millimetres.
double parse_length(const std::string& text);  // inches

enum class Scaling { Natural, Fit, Fill };
// Auto: a landscape image goes onto a portrait sheet turned a quarter (and
// the other way round), so --fit and --fill use the sheet's length.
enum class Rotation { None, Auto };

struct SizeOptions {
    std::optional<double> ppi;         // --ppi: pixels per inch, both axes
    std::optional<double> printWidth;  // --print-width: inches across
    std::optional<Paper> paper;
    double margin = 0;                 // inches on every side of the paper
    Scaling scaling = Scaling::Natural;
    Rotation rotation = Rotation::None;
    std::uint64_t maxDots = kMaxPrintDots;
};

inline constexpr double kDefaultPpi = 120;  // for a file that stores no resolution
inline constexpr int kMinDots = 8;          // a print narrower or shorter is refused

struct Placement {
    int pageWidth = 0, pageHeight = 0;    // dots of the print (the sheet, or the image)
    int imageWidth = 0, imageHeight = 0;  // dots the whole image is resampled to
    int left = 0, top = 0;                // the image's first dot on the page (< 0: cut off)
    // The part of the page the image may cover (the sheet inside its margins).
    int areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;
    double xPpi = 0, yPpi = 0;            // image pixels per inch on paper
    std::string ppiSource;                // "stored in the file", "--ppi", ...
};

// Whether the image is to be turned a quarter clockwise before it is placed:
// with Rotation::Auto and a sheet, when the image (at its pixels per inch)
// is wider than high and the sheet's area higher than wide, or the other
// way round.
bool quarter_turn(const SizeOptions& o, int pixelsWide, int pixelsHigh,
                  std::optional<std::array<double, 2>> filePpi);

// filePpi: the resolution the file stores, if any.  widthUnit: the page
// width is rounded up to a multiple of it (dots a pixel of the engine).
Placement place_image(const SizeOptions& o, int pixelsWide, int pixelsHigh,
                      std::optional<std::array<double, 2>> filePpi, int xResolution,
                      int yResolution, int widthUnit = 1);

}  // namespace kavrin::driver
