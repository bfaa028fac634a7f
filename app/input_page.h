// The 8-bit pages PAPPL hands the raster callbacks: sRGB or grey at the
// printer's own settings, or a PWG raster client's page in its own colour
// space and resolution.  Checked here, and each line turned into what the
// chain takes (RGB for colour jobs, grey for monochrome ones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <cups/raster.h>

namespace kavrin::app {

// Largest page the app takes: 24 inches at 1440 dpi across, 44 inches at
// 720 dpi down (twice A3's long side), so no page makes an unbounded buffer.
constexpr std::uint32_t kMaxWidthDots = 34560;
constexpr std::uint32_t kMaxHeightLines = 31680;

enum class Samples {
    Rgb,    // sRGB or device RGB, 3 bytes a dot
    Grey,   // sGray or W: 0 black, 255 white
    Black,  // K: 0 white, 255 black
};

struct InputPage {
    Samples samples;
    std::uint32_t width, height;  // dots, lines
    int xResolution, yResolution;
};

// The page, or a message saying why it cannot be printed.
std::optional<InputPage> check_input_page(const cups_page_header2_t& h, std::string& error);

// One line of the page as the chain takes it: 3 bytes a dot for colour jobs
// (mono false), 1 byte for monochrome ones.  `out` holds width * (mono ? 1 : 3).
void convert_line(const InputPage& page, bool mono, const std::uint8_t* in, std::uint8_t* out);

}  // namespace kavrin::app
