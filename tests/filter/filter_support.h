// Running the filter and the CUPS tools from tests, and reading and writing
// CUPS raster files.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filtertest {

using Bytes = std::vector<std::uint8_t>;

struct RasterPage {
    cups_page_header2_t header{};
    Bytes pixels;  // cupsBytesPerLine x cupsHeight
};

// Every page of a CUPS raster file (an empty list for none).
std::vector<RasterPage> read_raster(const std::string& path);

// Writes pages; a page whose pixels are shorter than its header says ends
// the stream there (a truncated page).
void write_raster(const std::string& path, const std::vector<RasterPage>& pages);

// An 8-bit chunked page header: colour space, size and resolution.
cups_page_header2_t page_header(unsigned colorSpace, unsigned width, unsigned height,
                                unsigned xdpi = 720, unsigned ydpi = 720);

struct Run {
    int status = -1;     // exit status, or 128 + signal
    std::string errors;  // stderr
};

// Runs argv[0] with argv (no shell), stdin from `in` (/dev/null if empty)
// and stdout into `out`; `env` entries NAME=VALUE are added.
Run run(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
        const std::vector<std::string>& env = {});

// A fresh temporary folder, removed at exit.
std::string temp_dir();

std::string read_file(const std::string& path);

}  // namespace filtertest
