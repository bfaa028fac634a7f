// Writes seed corpora for the fuzz targets from the fixture resources:
//   make_seeds DIR   ->  DIR/<target>/seed-N
// Each seed is a valid input with the option bytes that the target reads
// from its end.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <cups/raster.h>

#include "support/sample_chain.h"

namespace {

// Write callback for CUPS: ctx is the Bytes being filled, and returning the full length tells CUPS
// that nothing was cut short.
ssize_t append(void* ctx, unsigned char* buffer, std::size_t length) {
    static_cast<sample::Bytes*>(ctx)->insert(static_cast<sample::Bytes*>(ctx)->end(), buffer, buffer + length);
    return static_cast<ssize_t>(length);
}

// A CUPS raster stream of 8-bit chunked pages (colour space, width, height, dpi).
sample::Bytes raster(std::initializer_list<std::array<unsigned, 5>> pages) {
    sample::Bytes out;
    cups_raster_t* r = cupsRasterOpenIO(append, &out, CUPS_RASTER_WRITE);
    for (const auto& [space, width, height, x, y] : pages) {
        cups_page_header2_t h{};
        const unsigned channels = space == CUPS_CSPACE_SW || space == CUPS_CSPACE_W ? 1 : 3;
        h.HWResolution[0] = x;
        h.HWResolution[1] = y;
        h.cupsWidth = width;
        h.cupsHeight = height;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 8 * channels;
        h.cupsBytesPerLine = width * channels;
        h.cupsColorSpace = static_cast<cups_cspace_t>(space);
        h.cupsNumColors = channels;
        cupsRasterWriteHeader2(r, &h);
        // The pixel data must be exactly cupsBytesPerLine x height bytes, or the next header would
        // not start where the reader expects it.
        sample::Bytes pixels(std::size_t{h.cupsBytesPerLine} * height);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
        cupsRasterWritePixels(r, pixels.data(), static_cast<unsigned>(pixels.size()));
    }
    cupsRasterClose(r);
    return out;
}

void write(const std::filesystem::path& dir, const std::string& target, int n, sample::Bytes bytes,
           std::initializer_list<std::uint8_t> tail) {
    // Tail bytes are read from the back, first option last.
    sample::Bytes out = std::move(bytes);
    // A tail of {opt, 30} is stored as 30, opt, so the target's first take() yields opt.
    for (auto it = std::rbegin(tail); it != std::rend(tail); ++it) out.push_back(*it);
    const auto folder = dir / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("seed-" + std::to_string(n)), std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    using namespace sample;
    // These seeds are numbered by their option value, so 0x12 becomes seed-18; the other targets
    // count up from 0.
    for (int opt : {0x01, 0x05, 0x03, 0x12}) write(dir, "fuzz_index", opt, index_text(), {std::uint8_t(opt)});
    int n = 0;
    // n runs on across the grids, giving 16 files; restarting it for each grid would overwrite the
    // earlier ones.
    for (int grid : {2, 5, 17, 32})
        for (int opt : {0x00, 0x05, 0x21, 0x42}) write(dir, "fuzz_lut", n++, lut_resource(grid), {std::uint8_t(opt)});
    const struct {
        const char* target;
        Bytes bytes;
    } resources[] = {
        {"fuzz_hb_list", engine_b_list()},    {"fuzz_hb_grid", engine_b_grid()},
        {"fuzz_hb_matrix", engine_b_matrix(8, 8)}, {"fuzz_ha_header", engine_a_header()},
        {"fuzz_ha_matrix", engine_a_matrix(8, 8, 7)},
    };
    for (const auto& r : resources) {
        n = 0;
        // The second option byte, 40, sets the line width: 1 + 40 % 96 = 41 dots.
        for (int opt : {0x00, 0x11, 0x05, 0x19, 0x48, 0x8C}) write(dir, r.target, n++, r.bytes, {std::uint8_t(opt), 40});
    }
    n = 0;
    for (int opt : {0x05, 0x06, 0x0D, 0x01, 0x14, 0x1B}) {
        Bytes chain;
        const std::int32_t kind = opt & 3;
        const bool engineA = kind == 2;
        // The order matters: fuzz_chain hands out pieces by position, not number, so they must
        // follow the order in which the objects ask, index and table first and then the halftone
        // resources.
        std::vector<std::int32_t> numbers = {0, kLutResource};
        if (engineA) {
            numbers.insert(numbers.end(), {kEngineAHeader, kEngineAThinning, kEngineAConversion, kEngineAScreen});
        } else {
            // Entries 1 and 2 of the target's resolution tables are 720 x 360 and 1440 x 720,
            // where x is twice y. Option 0x0D gives entry 1 and so the wide matrix; 0x1B gives
            // entry 3, the square one.
            const bool wide = ((opt >> 3) & 3) == 1 || ((opt >> 3) & 3) == 2;
            numbers.insert(numbers.end(), {kEngineBList, kEngineBGrid, wide ? kEngineBMatrixWide : kEngineBMatrixSquare});
        }
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // Markers go between pieces only; one in front would make an empty first piece and
            // shift every resource by one.
            if (i != 0) chain.insert(chain.end(), {'#', 'R', 'E', 'S'});
            const Bytes r = resource(numbers[i]);
            chain.insert(chain.end(), r.begin(), r.end());
        }
        write(dir, "fuzz_chain", n++, chain, {std::uint8_t(opt), 30});
    }
    n = 0;
    // Steps of 5 cycle through all four kinds while the higher option bits change as well; bits 6
    // and 7 stay clear.
    for (int opt = 0; opt < 64; opt += 5) {
        Bytes pixels(256);
        for (int i = 0; i < 256; ++i) pixels[i] = static_cast<std::uint8_t>(i * 13);
        // The tail bytes are listed in the order fuzz_band takes them: 60 selects widths[60 % 6],
        // a width of 1. A colour job of kind 2 takes an extra byte for its pixel format, so later
        // values move up by one and the last read falls on the pixels.
        write(dir, "fuzz_band", n++, pixels, {std::uint8_t(opt), 60, 0, 2, 40, 0, 0, 3, 5, 0, 0, 1});
    }
    n = 0;
    // One stream carries three pages that differ in size, colour space and resolution, so the page
    // loop has to change jobs between pages. Option 0x06 means kind 2 with banded output, 0x0B
    // kind 3 chunked on two threads.
    for (int opt : {0x00, 0x01, 0x06, 0x0B})
        write(dir, "fuzz_raster_filter", n++,
              raster({{CUPS_CSPACE_SRGB, 33, 5, 720, 720}, {CUPS_CSPACE_SW, 17, 3, 1440, 720},
                      {CUPS_CSPACE_RGB, 8, 2, 720, 360}}),
              {std::uint8_t(opt)});
    return 0;
}
