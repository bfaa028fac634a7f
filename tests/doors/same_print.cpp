// The same pixels through every door: the kavrin tool (PNG in), the CUPS
// filter (8-bit sGray, sRGB and RGB CUPS raster in) and the Printer
// Application (PWG raster in, and PNG in), at every set-up of the built-in
// set (kinds 0-3; 360x360, 720x720, 720x360, 1440x720; colour and grey),
// give the same dots.
//
// Intended differences, and how the test takes them:
// - Grey set-ups take grey pixels: the tool and the app's PNG door get the
//   colour picture and make its grey themselves (the page printer's luma);
//   the filter and the app's PWG door get that grey as sGray raster (a
//   grey page is how CUPS asks for a monochrome job).
// - The app places a PNG on its media itself (PAPPL's placement): the PNG
//   door prints a whole 4x6 in page, the picture filling it at one pixel a
//   dot (at 2:1 resolutions one pixel a dot high, two wide: the app's
//   stretch), and is compared with the tool printing that same PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "filter_support.h"
#include "image.h"
#include "image_io.h"
#include "kavrin_page.hpp"
#include "server_harness.h"

namespace {

namespace fs = std::filesystem;
using kavrin::driver::RgbImage;

// One set-up: halftone kind, resolution, colour or grey.
struct PrintSetup {
    int kind;
    int xres, yres;
    bool grey;
};

std::string name_of(const PrintSetup& s) {
    return "kind" + std::to_string(s.kind) + "_" + std::to_string(s.xres) + "x" + std::to_string(s.yres) + "_" +
           (s.grey ? "grey" : "colour");
}

std::vector<PrintSetup> every_setup() {
    std::vector<PrintSetup> out;
    for (int kind = 0; kind <= 3; ++kind)
        for (const auto& [x, y] : {std::pair{360, 360}, {720, 720}, {720, 360}, {1440, 720}})
            for (bool grey : {false, true}) out.push_back({kind, x, y, grey});
    return out;
}

const char* halftone_keyword(int kind) {
    static const char* const names[] = {"draft", "error-diffusion", "screening", "dither"};
    return names[kind];
}
const char* filter_halftone(int kind) {
    static const char* const names[] = {"Draft", "ErrorDiffusion", "Screening", "Dither"};
    return names[kind];
}

// The picture, w x h: a grey ramp, a colour ramp round the hue circle and
// saturated patches (primaries, secondaries, black, white, dark and light
// colours), one band each.
RgbImage picture(int w, int h) {
    RgbImage img(w, h);
    const int band = h / 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.at(x, y);
            if (y < band) {
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 * x / (w - 1));
            } else if (y < 2 * band) {
                // Hue round the circle, full then half lightness by rows.
                const double hue = 6.0 * x / w;
                const int sector = static_cast<int>(hue);
                const double f = hue - sector;
                const double v = y < band + band / 2 ? 255 : 128;
                const double up = v * f, down = v * (1 - f);
                const double rgb[6][3] = {{v, up, 0}, {down, v, 0}, {0, v, up}, {0, down, v}, {up, 0, v}, {v, 0, down}};
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(rgb[sector % 6][c]));
            } else {
                static const std::uint8_t patches[10][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                                            {0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                                                            {0, 0, 0},     {255, 255, 255}, {90, 40, 20},
                                                            {200, 220, 240}};
                std::copy_n(patches[std::min(9, x * 10 / w)], 3, p);
            }
        }
    return img;
}

std::vector<std::uint8_t> grey_of(const RgbImage& img) {
    std::vector<std::uint8_t> g(static_cast<std::size_t>(img.width) * img.height);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = kavrin::luma(img.pixels.data() + 3 * i);
    return g;
}

// The dots of a page, one byte a dot per plane (C, M, Y, K; or K alone).
struct Dots {
    int width = 0, height = 0, planes = 0;
    std::vector<std::uint8_t> ink;  // planes x height x width
    std::uint8_t& at(int k, int x, int y) {
        return ink[(static_cast<std::size_t>(k) * height + y) * width + x];
    }
    std::uint64_t count(int k) const {
        const auto first = ink.begin() + static_cast<std::ptrdiff_t>(std::size_t(k) * width * height);
        return static_cast<std::uint64_t>(std::count(first, first + std::ptrdiff_t(width) * height, 1));
    }
};

// "" when equal, else what differs.
std::string difference(const Dots& want, const Dots& got) {
    std::ostringstream s;
    if (want.width != got.width || want.height != got.height || want.planes != got.planes) {
        s << "page " << got.width << " x " << got.height << " dots, " << got.planes << " planes; the tool's "
          << want.width << " x " << want.height << ", " << want.planes;
        return s.str();
    }
    if (want.ink == got.ink) return "";
    static const char* names4[] = {"cyan", "magenta", "yellow", "black"};
    for (int k = 0; k < want.planes; ++k) {
        const std::uint64_t a = want.count(k), b = got.count(k);
        s << (want.planes == 1 ? "black" : names4[k]) << " " << b << " dots (tool " << a << ", "
          << (a ? 100.0 * (double(b) - double(a)) / double(a) : 0.0) << " %); ";
    }
    const auto it = std::mismatch(want.ink.begin(), want.ink.end(), got.ink.begin()).first;
    const auto at = static_cast<std::size_t>(it - want.ink.begin());
    const std::size_t plane = std::size_t(want.width) * want.height;
    s << "first difference in plane " << at / plane << " at dot " << at % plane % want.width << ", line "
      << at % plane / want.width;
    return s.str();
}

// The tool's plane PNGs: 1-bit, ink black.
Dots tool_dots(const fs::path& dir, const std::string& name, bool grey) {
    Dots d;
    const std::vector<std::string> planes =
        grey ? std::vector<std::string>{"black"} : std::vector<std::string>{"cyan", "magenta", "yellow", "black"};
    d.planes = static_cast<int>(planes.size());
    for (int k = 0; k < d.planes; ++k) {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        const fs::path file = dir / (name + "-" + planes[k] + ".png");
        if (!png_image_begin_read_from_file(&png, file.c_str())) {
            ADD_FAILURE() << "cannot read " << file;
            return {};
        }
        png.format = PNG_FORMAT_GRAY;
        std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(png));
        png_image_finish_read(&png, nullptr, grey.data(), 0, nullptr);
        if (k == 0) {
            d.width = static_cast<int>(png.width);
            d.height = static_cast<int>(png.height);
            d.ink.assign(std::size_t(d.planes) * d.width * d.height, 0);
        }
        png_image_free(&png);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) d.at(k, x, y) = grey[std::size_t(y) * d.width + x] < 128;
    }
    return d;
}

// A 1-bit page the filter or the app wrote: chunked CMYK (a nibble a dot,
// cyan in its high bit) or black.
Dots raster_dots(const cups_page_header2_t& h, const std::vector<std::uint8_t>& bytes) {
    Dots d;
    d.width = static_cast<int>(h.cupsWidth);
    d.height = static_cast<int>(h.cupsHeight);
    const bool cmyk = h.cupsColorSpace == CUPS_CSPACE_CMYK;
    d.planes = cmyk ? 4 : 1;
    d.ink.assign(std::size_t(d.planes) * d.width * d.height, 0);
    for (int y = 0; y < d.height; ++y) {
        const std::uint8_t* line = bytes.data() + std::size_t(y) * h.cupsBytesPerLine;
        for (int x = 0; x < d.width; ++x) {
            if (cmyk) {
                const unsigned nibble = (line[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                for (int k = 0; k < 4; ++k) d.at(k, x, y) = (nibble >> (3 - k)) & 1;
            } else {
                d.at(0, x, y) = (line[x / 8] >> (7 - x % 8)) & 1;
            }
        }
    }
    return d;
}

// An 8-bit RGB PNG that stores xdpi x ydpi, so that the tool maps it to the
// dot grid as it is.
void write_png(const fs::path& file, const RgbImage& img, int xdpi, int ydpi) {
    kavrin::driver::write_png_rgb(file, img, {double(xdpi), double(ydpi)});
}

// One page of 8-bit PWG raster: sRGB, or sGray from the grey bytes.
void write_pwg(const fs::path& file, const RgbImage& img, bool grey, int xres, int yres) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t h;
    pwg_media_t* media = pwgMediaForSize(img.width * 2540 / xres, img.height * 2540 / yres);
    cupsRasterInitPWGHeader(&h, media, grey ? "sgray_8" : "srgb_8", xres, yres, "one-sided", "normal");
    h.cupsWidth = static_cast<unsigned>(img.width);
    h.cupsHeight = static_cast<unsigned>(img.height);
    h.cupsBytesPerLine = h.cupsWidth * h.cupsBitsPerPixel / 8;
    cupsRasterWriteHeader2(ras, &h);
    const std::vector<std::uint8_t> g = grey_of(img);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = grey ? g.data() + std::size_t(y) * img.width : img.at(0, y);
        cupsRasterWritePixels(ras, const_cast<std::uint8_t*>(row), h.cupsBytesPerLine);
    }
    cupsRasterClose(ras);
    close(fd);
}

class Doors : public ::testing::TestWithParam<PrintSetup> {
protected:
    static void SetUpTestSuite() { server = new kavrin::app::test::AppServer(); }
    static void TearDownTestSuite() {
        if (server && server->running()) {
            EXPECT_EQ(server->stop(std::chrono::seconds(20)), 0) << server->log();
        }
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->start_error();
        dir = server->folder() / name_of(GetParam());
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir, ignored);
    }

    // The tool's dots for a PNG.
    Dots through_tool(const fs::path& png) {
        const PrintSetup& s = GetParam();
        std::vector<std::string> argv = {KAVRIN_TOOL, "print", png.string(), "-o", (dir / "tool").string(), "-q",
                                         "--kind", std::to_string(s.kind), "--resolution",
                                         std::to_string(s.xres) + "x" + std::to_string(s.yres)};
        if (s.grey) argv.push_back("--mono");
        const auto r = kavrin::app::test::run(argv);
        EXPECT_EQ(r.status, 0) << r.output;
        return tool_dots(dir / "tool", png.stem().string(), s.grey);
    }

    // The filter's dots for one page of CUPS raster in colour space cs.
    Dots through_filter(const RgbImage& img, unsigned cs) {
        const PrintSetup& s = GetParam();
        filtertest::RasterPage page;
        page.header = filtertest::page_header(cs, static_cast<unsigned>(img.width), static_cast<unsigned>(img.height),
                                              static_cast<unsigned>(s.xres), static_cast<unsigned>(s.yres));
        page.pixels = cs == CUPS_CSPACE_SW ? grey_of(img) : img.pixels;
        const fs::path in = dir / ("in" + std::to_string(cs) + ".ras"), out = dir / ("out" + std::to_string(cs) + ".ras");
        filtertest::write_raster(in, {page});
        const auto r = filtertest::run({KAVRIN_FILTER, "1", "user", "title", "1",
                                        std::string("KavrinHalftone=") + filter_halftone(s.kind), in.string()},
                                       "", out.string());
        EXPECT_EQ(r.status, 0) << r.errors;
        const auto pages = filtertest::read_raster(out.string());
        if (pages.size() != 1) {
            ADD_FAILURE() << "the filter wrote " << pages.size() << " pages: " << r.errors;
            return {};
        }
        return raster_dots(pages[0].header, pages[0].pixels);
    }

    // The app's dots for a document.
    Dots through_app(const fs::path& file, const std::string& type, const std::string& job) {
        const PrintSetup& s = GetParam();
        const auto r = server->ipptool(fs::path(KAVRIN_DOORS_TESTS) / "print-setup.test",
                                       {{"filetype", type},
                                        {"jobname", job},
                                        {"colormode", s.grey ? "monochrome" : "color"},
                                        {"halftone", halftone_keyword(s.kind)},
                                        {"resolution", std::to_string(s.xres) + "x" + std::to_string(s.yres) + "dpi"}},
                                       file);
        EXPECT_EQ(r.status, 0) << r.output << server->log();
        const auto pages = kavrin::app::test::read_raster(server->device_file(job));
        if (pages.size() != 1) {
            ADD_FAILURE() << "the app wrote " << pages.size() << " pages: " << r.output;
            return {};
        }
        const Dots d = raster_dots(pages[0].header, pages[0].bytes);
        std::error_code ignored;
        fs::remove(server->device_file(job), ignored);
        return d;
    }

    static kavrin::app::test::AppServer* server;
    fs::path dir;
};

kavrin::app::test::AppServer* Doors::server = nullptr;

// A small page at one pixel a dot through the tool, the filter and the app's
// PWG raster door.
TEST_P(Doors, SmallPage) {
    const PrintSetup& s = GetParam();
    const RgbImage img = picture(256, 72);
    const fs::path png = dir / "page.png";
    write_png(png, img, s.xres, s.yres);
    const Dots tool = through_tool(png);
    ASSERT_EQ(tool.width, img.width);
    ASSERT_EQ(tool.height, img.height);
    for (int k = 0; k < tool.planes; ++k) EXPECT_GT(tool.count(k), 0u) << "plane " << k << " has no dots";

    if (s.grey) {
        EXPECT_EQ(difference(tool, through_filter(img, CUPS_CSPACE_SW)), "") << "filter, sGray";
    } else {
        EXPECT_EQ(difference(tool, through_filter(img, CUPS_CSPACE_SRGB)), "") << "filter, sRGB";
        EXPECT_EQ(difference(tool, through_filter(img, CUPS_CSPACE_RGB)), "") << "filter, RGB";
    }
    const fs::path pwg = dir / "page.pwg";
    write_pwg(pwg, img, s.grey, s.xres, s.yres);
    EXPECT_EQ(difference(tool, through_app(pwg, "image/pwg-raster", "pwg-" + name_of(s))), "") << "app, PWG raster";
}

// A whole 4x6 in page as a PNG through the app, against the tool on the same
// file.
TEST_P(Doors, PngDoor) {
    const PrintSetup& s = GetParam();
    const int f = s.xres / s.yres;  // the app's stretch along the width
    const RgbImage img = picture(4 * s.yres, 6 * s.yres);
    const fs::path png = dir / "sheet.png";
    write_png(png, img, s.yres, s.yres);
    const Dots tool = through_tool(png);
    ASSERT_EQ(tool.width, img.width * f);
    EXPECT_EQ(difference(tool, through_app(png, "image/png", "png-" + name_of(s))), "") << "app, PNG";
}

INSTANTIATE_TEST_SUITE_P(EverySetup, Doors, ::testing::ValuesIn(every_setup()),
                         [](const ::testing::TestParamInfo<PrintSetup>& i) { return name_of(i.param); });

}  // namespace
