// Input files the tool's tests and benchmarks make: a decompression bomb, a
// wide-gamut RGB profile, and flat grey PNG and JPEG files that store their
// resolution in each way those formats can, or not at all.
#pragma once

#include <lcms2.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
// after <cstdio>: it takes FILE from there
#include <jpeglib.h>
#include <filesystem>
#include <vector>

namespace kavrin::driver::test {

// A w x h grey PNG of `depth` bits, every pixel `value`; a pHYs chunk of
// xppm x yppm pixels per metre in `unit` when xppm > 0.
inline bool write_flat_png(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int depth,
                           std::uint8_t value, int compression, std::uint32_t xppm, std::uint32_t yppm, int unit) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression >= 0) png_set_compression_level(png, compression);
    if (xppm > 0) png_set_pHYs(png, info, xppm, yppm, unit);
    png_write_info(png, info);
    const std::vector<png_byte> row((std::size_t{w} * static_cast<unsigned>(depth) + 7) / 8, value);
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// A PNG of side x side pixels of 1-bit grey, all zero: about 100 kB at 30000.
// Returns false where the file cannot be written.
inline bool write_png_bomb(const std::filesystem::path& path, std::uint32_t side = 30000) {
    return write_flat_png(path, side, side, 1, 0, 9, 0, 0, PNG_RESOLUTION_METER);
}

// A matrix-shaper RGB profile with the primaries of ProPhoto RGB and a 1.8
// gamma, as bytes.
inline std::vector<std::uint8_t> wide_gamut_profile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 5000);
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    return bytes;
}

// A side x side grey PNG of one value; a pHYs chunk of xppm x yppm pixels
// per metre in `unit` when xppm > 0 (libpng's defaults otherwise: none).
inline bool write_png_grey(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                           std::uint8_t value, std::uint32_t xppm = 0, std::uint32_t yppm = 0,
                           int unit = PNG_RESOLUTION_METER) {
    return write_flat_png(path, w, h, 8, value, -1, xppm, yppm, unit);
}

// A w x h grey JPEG of one value with a JFIF density: unit 0 (an aspect
// ratio, no size: libjpeg's default), 1 dots per inch, 2 per centimetre.
inline bool write_jpeg_grey(const std::filesystem::path& path, int w, int h, std::uint8_t value,
                            int unit = 0, int xDensity = 1, int yDensity = 1) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.density_unit = static_cast<UINT8>(unit);
    c.X_density = static_cast<UINT16>(xDensity);
    c.Y_density = static_cast<UINT16>(yDensity);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w), value);
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

}  // namespace kavrin::driver::test
