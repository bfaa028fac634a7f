/*
 * Decodes PNG files into 8-bit RGB composited on white, and writes RGB images, ink planes, CMYK
 * and raw bytes to disk. The reader has libpng bring its pixel formats to RGBA, so that one loop
 * can blend them. A writer creates a PendingFile, fills the temporary name and calls commit()
 * last; leaving earlier by an exception removes the temporary file instead. libpng errors come
 * back through setjmp, where the libpng structures are released and a ToolError is thrown.
 */
#include "image_io.h"

#include <png.h>
#include <tiffio.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "tool_error.h"

namespace kavrin::tool {
namespace {

// A temporary file beside the target that is renamed into place by
// commit() and removed otherwise.
class PendingFile {
public:
    // The process id keeps two runs apart and the atomic serial keeps threads of one run apart, so
    // two writers of the same target do not share a temporary file. Staying in the target's
    // directory keeps the rename within one file system.
    explicit PendingFile(const std::filesystem::path& target) : target_(target) {
        static std::atomic<unsigned> serial{0};
        temp_ = target;
        temp_ += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
    }
    ~PendingFile() {
        // The error_code overload is used because a destructor must not throw; a temporary file
        // that was not created is no error here either.
        if (!committed_) {
            std::error_code ec;
            std::filesystem::remove(temp_, ec);
        }
    }
    const std::filesystem::path& temp() const { return temp_; }
    void commit() {
        std::error_code ec;
        std::filesystem::rename(temp_, target_, ec);
        if (ec) throw ToolError("cannot write " + target_.string() + ": " + ec.message());
        // Set after the rename has succeeded, so a refused rename still has the destructor remove
        // the temporary file.
        committed_ = true;
    }

private:
    std::filesystem::path target_, temp_;
    bool committed_ = false;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_write(const PendingFile& pending, const std::filesystem::path& target) {
    File f(std::fopen(pending.temp().c_str(), "wb"));
    if (!f) throw ToolError("cannot write " + target.string() + ": " + std::strerror(errno));
    return f;
}

// libpng requires that an error handler does not return. The text is copied into the std::string
// passed as error pointer, because the code the jump lands in cannot see the message argument.
void png_error_handler(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    png_longjmp(png, 1);
}
void png_warning_handler(png_structp, png_const_charp) {}

std::uint8_t over_white(unsigned value, unsigned alpha, unsigned maxValue) {
    // value * a + max * (max - a), scaled to 8 bits with rounding.
    const std::uint64_t num = std::uint64_t{value} * alpha + std::uint64_t{maxValue} * (maxValue - alpha);
    const std::uint64_t den = std::uint64_t{maxValue} * maxValue;
    // Black at alpha 128 of 255 gives 32385 over 65025, which scales to 127. With 16-bit input the
    // products pass 32 bits, hence the 64-bit arithmetic; alpha at its maximum leaves the value
    // itself, scaled to 0..255.
    return static_cast<std::uint8_t>((num * 255 + den / 2) / den);
}

}  // namespace

RgbImage read_png(const std::filesystem::path& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) throw ToolError("cannot open " + path.string() + ": " + std::strerror(errno));
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0)
        throw ToolError(path.string() + " is not a PNG image");

    std::string message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, png_error_handler,
                                             png_warning_handler);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw ToolError("out of memory reading " + path.string());
    }
    // Declared ahead of setjmp, so a jump back does not leave their scope without running
    // destructors; the throw there unwinds them normally.
    RgbImage image;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> raw;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw ToolError("cannot read PNG " + path.string() + ": " + message);
    }
    png_init_io(png, f.get());
    // The eight signature bytes have been read from the file already, and libpng would otherwise
    // look for them again at the current position.
    png_set_sig_bytes(png, 8);
    // Images wider or higher than 32768 pixels are refused while the header is read, before the
    // buffers below are sized from it.
    png_set_user_limits(png, 1u << 15, 1u << 15);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);

    // Everything to 8- or 16-bit RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Transparency given by palette entry or colour key becomes a real alpha channel here. The
    // filler added below applies where the image has no alpha of either form, and is opaque so
    // that blending leaves those pixels unchanged.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (depth == 16) png_set_swap(png);  // host order (little-endian) for the 16-bit reads below
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    // The loop below steps 4 or 8 bytes a pixel, so a row must have exactly that size: 400 or 800
    // bytes at width 100.
    if (rowBytes != static_cast<std::size_t>(width) * (wide ? 8 : 4)) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw ToolError("unsupported PNG layout in " + path.string());
    }
    raw.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    image = RgbImage(static_cast<int>(width), static_cast<int>(height));
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* s = rows[y];
        std::uint8_t* d = image.at(0, static_cast<int>(y));
        for (png_uint_32 x = 0; x < width; ++x, d += 3) {
            if (wide) {
                unsigned v[4];
                for (int c = 0; c < 4; ++c) v[c] = s[2 * c] | (s[2 * c + 1] << 8);
                for (int c = 0; c < 3; ++c) d[c] = over_white(v[c], v[3], 65535);
                s += 8;
            } else {
                for (int c = 0; c < 3; ++c) d[c] = over_white(s[c], s[3], 255);
                s += 4;
            }
        }
    }
    return image;
}

namespace {

// Rows are read at data + stride * y, so a row may end in padding, but stride must cover the bits
// of width pixels at this depth and colour type. palette is null for colour types that have none.
void write_png_rows(const std::filesystem::path& path, int width, int height, int depth,
                    int colorType, const png_color* palette, int paletteSize,
                    const std::uint8_t* data, std::size_t stride) {
    PendingFile pending(path);
    {
        File f = open_for_write(pending, path);
        std::string message;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message,
                                                  png_error_handler, png_warning_handler);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info) {
            png_destroy_write_struct(&png, &info);
            throw ToolError("out of memory writing " + path.string());
        }
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            throw ToolError("cannot write " + path.string() + ": " + message);
        }
        png_init_io(png, f.get());
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (palette) png_set_PLTE(png, info, palette, paletteSize);
        png_set_compression_level(png, 6);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, data + stride * static_cast<std::size_t>(y));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // fflush hands the buffered bytes to the system, so a full disk shows up here, while the
        // target is still untouched.
        if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
            throw ToolError("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    pending.commit();
}

}  // namespace

void write_png_rgb(const std::filesystem::path& path, const RgbImage& image) {
    write_png_rows(path, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, nullptr, 0,
                   image.pixels.data(), static_cast<std::size_t>(image.width) * 3);
}

void write_png_plane(const std::filesystem::path& path, const BitPlane& plane) {
    const png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
    write_png_rows(path, plane.width, plane.height, 1, PNG_COLOR_TYPE_PALETTE, palette, 2,
                   plane.bits.data(), plane.stride);
}

// cmyk must hold width * height * 4 bytes with no padding between rows. The chain of tags stops at
// the first one refused, and rows per strip comes last because its default is computed from the
// size and layout tags set before it.
void write_tiff_cmyk(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint8_t>& cmyk) {
    PendingFile pending(path);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(pending.temp().c_str(), "w");
    if (!tif) throw ToolError("cannot write " + path.string());
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
              TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (int y = 0; ok && y < height; ++y) {
        auto* row = const_cast<std::uint8_t*>(&cmyk[static_cast<std::size_t>(y) * width * 4]);
        ok = TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0) >= 0;
    }
    // Closed ahead of the check so that the handle is released on failure too, and so that the
    // file is finished before the rename.
    TIFFClose(tif);
    if (!ok) throw ToolError("cannot write " + path.string());
    pending.commit();
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
    write_binary_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void write_binary_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    PendingFile pending(path);
    {
        File f = open_for_write(pending, path);
        // An empty vector skips fwrite and leaves a file of zero bytes, which is still committed.
        if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) ||
            std::fflush(f.get()) != 0)
            throw ToolError("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    pending.commit();
}

}  // namespace kavrin::tool
