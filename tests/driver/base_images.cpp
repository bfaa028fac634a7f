// Image reading and writing, the chart and the simulated print.
#include <gtest/gtest.h>
#include <unistd.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "chart.h"
#include "image_io.h"
#include "image_input.h"
#include "simulate.h"
#include "support/temp_dir.h"
#include "driver_error.h"

using namespace kavrin::driver;
namespace fs = std::filesystem;

namespace {

// Writes a PNG of any colour type and depth from raw rows.
void write_raw_png(const fs::path& path, int w, int h, int colorType, int depth,
                   const std::vector<std::uint8_t>& data, std::vector<png_color> palette = {},
                   std::vector<png_byte> trns = {}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion in a helper returns from the helper alone, so after a failed open the
    // calling test still goes on to read the path.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info(), which writes the chunks
    // that come ahead of the pixels. For palette images tRNS holds one alpha per entry: {0, 255}
    // makes entry 0 transparent and entry 1 opaque.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    // The rows are taken as packed and equally long, so data must hold exactly h of them. Two
    // 16-bit RGB pixels take 12 bytes, two 1-bit grey pixels just one.
    const std::size_t rowBytes = data.size() / h;
    for (int y = 0; y < h; ++y) png_write_row(png, data.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Widened to int, so that pixels compare directly with arrays of plain numbers.
std::array<int, 3> px(const RgbImage& img, int x, int y) {
    const std::uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(ReadPng, EveryPixelLayoutBecomesRgbOnWhite) {
    TempDir dir{"base"};
    struct Case {
        const char* name;
        int colorType, depth;
        std::vector<std::uint8_t> data;  // two pixels, one row
        std::array<int, 3> first, second;
        std::vector<png_color> palette{};
        std::vector<png_byte> trns{};
    };
    // PNG stores 16-bit samples high byte first: 0x0A0A is 10 * 257 and becomes 10, 0x8000 becomes
    // 128. In grey1 the leftmost pixel is the top bit, so 0x40 is black, then white. Alpha 128
    // over white leaves 255 * (1 - 128/255) = 127. The palette case stores its indices as 1, 0, so
    // entries handed out in file order instead of looked up would fail.
    const Case cases[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 250, 128, 0}, {10, 20, 30}, {250, 128, 0}},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, {0x0A, 0x0A, 0x14, 0x00, 0x1E, 0x80, 0xFF, 0xFF, 0, 0, 0x80, 0},
         {10, 20, 30}, {255, 0, 128}},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, {0, 200}, {0, 0, 0}, {200, 200, 200}},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, {0x80, 0x00, 0xFF, 0xFF}, {128, 128, 128}, {255, 255, 255}},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, {0x40}, {0, 0, 0}, {255, 255, 255}},
        // 50 % black over white is mid grey; a transparent pixel is paper white
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, {0, 0, 0, 128, 255, 0, 0, 0}, {127, 127, 127}, {255, 255, 255}},
        {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, {0, 0, 0}, {255, 255, 255}},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {1, 2, 3}, {200, 100, 50}, {{200, 100, 50}, {1, 2, 3}}},
        {"palette-trns", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {255, 255, 255}, {1, 2, 3},
         {{200, 100, 50}, {1, 2, 3}}, {0, 255}},
    };
    for (const Case& c : cases) {
        const fs::path p = dir.path / (std::string(c.name) + ".png");
        write_raw_png(p, 2, 1, c.colorType, c.depth, c.data, c.palette, c.trns);
        const RgbImage img = read_image(p);
        ASSERT_EQ(img.width, 2) << c.name;
        ASSERT_EQ(img.height, 1) << c.name;
        EXPECT_EQ(px(img, 0, 0), c.first) << c.name;
        EXPECT_EQ(px(img, 1, 0), c.second) << c.name;
    }
}

TEST(ReadImage, RefusesMissingAndNonImageFiles) {
    TempDir dir{"base"};
    EXPECT_THROW(read_image(dir.path / "missing.png"), ToolError);
    // The name says PNG and the content is text, so the extension must not decide. The temporary
    // stream closes at the end of the statement, which puts the text on disk before it is read.
    std::ofstream(dir.path / "text.png") << "this is not an image";
    try {
        read_image(dir.path / "text.png");
        // FAIL() returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL();
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("is not an image"), std::string::npos) << e.what();
    }
    // a PNG cut short after its header
    RgbImage img(8, 8);
    write_png_rgb(dir.path / "whole.png", img);
    std::ifstream in(dir.path / "whole.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The signature (8 bytes) and the IHDR chunk (25) end at byte 33, so 40 bytes keep a valid
    // header and only the start of the next chunk.
    std::ofstream(dir.path / "cut.png", std::ios::binary) << bytes.substr(0, 40);
    EXPECT_THROW(read_image(dir.path / "cut.png"), ToolError);
}

// Cut inside its pixels, a PNG fails every walk of its lines: libvips's
// read of the damaged strip ended some walks as if it were whole.
TEST(ReadImage, CutPixelsFailEveryWalk) {
    TempDir dir{"base"};
    RgbImage img(60, 20);
    // The values step by 7 and wrap at 256, which gives the file varied pixel data to be cut in.
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7);
    write_png_rgb(dir.path / "whole.png", img);
    std::ifstream in(dir.path / "whole.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir.path / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    int printed = 0;
    // The wrong ending came up in some walks only, so one attempt would prove little. Each attempt
    // opens the file afresh.
    for (int attempt = 0; attempt < 40; ++attempt) {
        try {
            const InputImage cut = open_image(dir.path / "cut.png");
            // The callback does nothing, since all that counts is whether the walk reaches its
            // end. An error from open_image() or to_srgb() counts as a refusal just as well, and
            // it too must name the file.
            for_each_line(to_srgb(cut, {}).image, cut.path, [](int, const std::uint8_t*) {});
            ++printed;
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find("cut.png"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(printed, 0) << "walks that ended as if the file were whole";
}

TEST(WritePng, PlanesRoundTripWithInkShownBlack) {
    TempDir dir{"base"};
    BitPlane plane(10, 2);
    // The leftmost dot is the top bit of a byte: 0x81 sets dots 0 and 7. Ten dots need two bytes a
    // row, and dot 9 is the second bit of the second byte, 0x80 >> 1 = 0x40.
    plane.row(0)[0] = 0x81;  // dots 0 and 7
    plane.row(1)[1] = 0x40;  // dot 9
    write_png_plane(dir.path / "p.png", plane);
    const RgbImage back = read_image(dir.path / "p.png");
    ASSERT_EQ(back.width, 10);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) {
            const int expect = plane.dot(x, y) ? 0 : 255;
            EXPECT_EQ(px(back, x, y), (std::array<int, 3>{expect, expect, expect})) << x << "," << y;
        }
    // The loop takes its expectation from dot() itself, so this line ties dot() to the bit set by
    // hand above.
    EXPECT_TRUE(plane.dot(9, 1));

    RgbImage rgb(3, 2);
    // The 18 bytes run from 0 to 221 without wrapping, so no two are alike and swapped channels,
    // pixels or rows would show.
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<std::uint8_t>(i * 13);
    write_png_rgb(dir.path / "rgb.png", rgb);
    EXPECT_EQ(read_image(dir.path / "rgb.png").pixels, rgb.pixels);
}

TEST(Writers, FailureLeavesNoFileBehind) {
    TempDir dir{"base"};
    const fs::path target = dir.path / "no-such-dir" / "out.png";
    EXPECT_THROW(write_png_rgb(target, RgbImage(2, 2)), ToolError);
    EXPECT_THROW(write_binary_file(target, {1, 2, 3}), ToolError);
    // A directory where the file should go: the write fails at the rename.
    fs::create_directories(dir.path / "taken" / "x");
    EXPECT_THROW(write_text_file(dir.path / "taken", "text"), ToolError);
    // Looks at the direct children of the directory, where a temporary file made next to "taken"
    // would be left.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(WriteTiff, EightBitSeparatedCmyk) {
    TempDir dir{"base"};
    // Four pixels of four interleaved samples, 2 * 2 * 4 = 16 bytes. The values differ enough to
    // show a changed sample order or inverted ink.
    const std::vector<std::uint8_t> cmyk{0, 0, 0, 0, 255, 128, 64, 32, 1, 2, 3, 4, 9, 8, 7, 6};
    write_tiff_cmyk(dir.path / "s.tif", 2, 2, cmyk);
    // The handler is global to libtiff, so warnings stay off for later tests in the same process
    // too.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen((dir.path / "s.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFGetField() writes through untyped variable arguments, so each variable must have the
    // width of its tag: 16 bits for these three, 32 for the image size. The zeros make an absent
    // tag fail the checks below.
    std::uint16_t photometric = 0, spp = 0, bps = 0;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(spp, 4);
    EXPECT_EQ(bps, 8);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    // One scanline is 2 pixels * 4 samples * 1 byte = 8 bytes.
    std::vector<std::uint8_t> row(8), all;
    for (std::uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
        all.insert(all.end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    EXPECT_EQ(all, cmyk);
}

TEST(Chart, HoldsRampsPatchesAndDetail) {
    // The coordinates below follow the layout drawn by make_chart(): rows 5 and 10 lie in the grey
    // ramp, row 130 in the colour patches, row 210 in the gratings. If a band moves, they must
    // move with it.
    const RgbImage chart = make_chart();
    ASSERT_EQ(chart.width, kChartWidth);
    ASSERT_EQ(chart.height, kChartHeight);
    EXPECT_EQ(px(chart, 0, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(px(chart, kChartWidth - 1, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(px(chart, 30, 130), (std::array<int, 3>{255, 0, 0}));    // red patch
    EXPECT_EQ(px(chart, 225, 130), (std::array<int, 3>{0, 255, 255}));  // cyan patch
    // the grey ramp falls no lighter from left to right... it rises
    for (int x = 1; x < kChartWidth; ++x) EXPECT_GE(chart.at(x, 5)[0], chart.at(x - 1, 5)[0]);
    // fine lines: neighbouring columns of the finest grating alternate
    EXPECT_NE(chart.at(260, 210)[0], chart.at(261, 210)[0]);
}

TEST(SimulatePrint, InkDarkensAndAveragesInLinearLight) {
    PrintResult r;
    r.width = 8;
    r.height = 2;
    // Four planes are read by position: 0 is cyan and 3 is black. They start without ink, hence
    // the white result.
    for (int k = 0; k < 4; ++k) r.planes.emplace_back(8, 2);
    const RgbImage white = simulate_print(r, 2, 1);
    EXPECT_EQ(px(white, 0, 0), (std::array<int, 3>{255, 255, 255}));
    for (int y = 0; y < 2; ++y) r.planes[3].row(y)[0] = 0xF0;  // black on the left half
    // Each of the two output pixels covers 4 x 2 dots. The left one is all black; the right one
    // has cyan on 4 of its 8 dots, so it loses some red but keeps more than the black.
    r.planes[0].row(0)[0] = 0x0F;                              // cyan on part of the right
    const RgbImage s = simulate_print(r, 2, 1);
    EXPECT_LT(s.at(0, 0)[1], 70);
    EXPECT_LT(s.at(1, 0)[0], 255);  // cyan takes red
    EXPECT_GT(s.at(1, 0)[0], s.at(0, 0)[0]);
    // half the dots black gives well over half the light in sRGB terms
    PrintResult half = r;
    for (auto& p : half.planes) std::fill(p.bits.begin(), p.bits.end(), 0);
    // 0xAA inks every other dot. Half the light in linear terms is about 188 in sRGB, while
    // averaging the encoded values would give about 128; the bound of 160 tells the two apart.
    for (int y = 0; y < 2; ++y) half.planes[3].row(y)[0] = 0xAA;
    const RgbImage h = simulate_print(half, 1, 1);
    EXPECT_GT(h.at(0, 0)[1], 160);

    PrintResult mono;
    mono.width = 8;
    mono.height = 1;
    mono.planes.emplace_back(8, 1);
    // Plane 0 is cyan in a set of four, but here it is alone and must print as black.
    mono.planes[0].row(0)[0] = 0xFF;
    EXPECT_LT(simulate_print(mono, 1, 1).at(0, 0)[0], 70) << "the single plane is black";
}
