#include "image_io.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pending_file.h"
#include "driver_error.h"

namespace kavrin::driver {
namespace {

std::string write_error(const std::filesystem::path& target, const std::string& detail) {
    return "cannot write " + target.string() + (detail.empty() ? "" : ": " + detail);
}

std::string errno_text(int err) {
    if (err == EFBIG) return "the file-size limit was reached";
    return err ? std::strerror(err) : std::string();
}

void png_error_handler(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    png_longjmp(png, 1);
}
void png_warning_handler(png_structp, png_const_charp) {}

}  // namespace

struct PngWriter::State {
    PendingFile file;
    std::FILE* f = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    explicit State(const std::filesystem::path& path) : file(path) {}
    ~State() {
        if (png) png_destroy_write_struct(&png, &info);
        if (f) std::fclose(f);
    }
    [[noreturn]] void fail() {
        const int err = errno;
        throw ToolError(write_error(file.target(), err ? errno_text(err) : message));
    }
};

PngWriter::PngWriter(const std::filesystem::path& path, Kind kind, int width, int height, Dpi dpi,
                     int compression)
    : st_(std::make_unique<State>(path)) {
    State& s = *st_;
    s.f = fdopen(s.file.release_fd(), "wb");
    if (!s.f) s.fail();
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.message, png_error_handler,
                                    png_warning_handler);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.png || !s.info) throw ToolError("out of memory writing " + path.string());
    errno = 0;
    if (setjmp(png_jmpbuf(s.png))) s.fail();
    png_init_io(s.png, s.f);
    const bool plane = kind == Kind::Plane1;
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 plane ? 1 : 8, plane ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plane) {
        const png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
        png_set_PLTE(s.png, s.info, palette, 2);
        // Row filters do not help dithered bits; they only cost time.
        png_set_filter(s.png, 0, PNG_FILTER_NONE);
    }
    if (dpi.x > 0 && dpi.y > 0)
        png_set_pHYs(s.png, s.info, static_cast<png_uint_32>(dpi.x / 0.0254 + 0.5),
                     static_cast<png_uint_32>(dpi.y / 0.0254 + 0.5), PNG_RESOLUTION_METER);
    png_set_compression_level(s.png, compression);
    png_write_info(s.png, s.info);
}

PngWriter::~PngWriter() = default;

void PngWriter::row(const std::uint8_t* bytes) {
    State& s = *st_;
    errno = 0;
    if (setjmp(png_jmpbuf(s.png))) s.fail();
    png_write_row(s.png, bytes);
}

void PngWriter::commit() {
    State& s = *st_;
    errno = 0;
    if (setjmp(png_jmpbuf(s.png))) s.fail();
    png_write_end(s.png, nullptr);
    png_destroy_write_struct(&s.png, &s.info);
    std::FILE* f = s.f;
    s.f = nullptr;
    const bool bad = std::fflush(f) != 0 || std::ferror(f);
    const int err = errno;
    if (std::fclose(f) != 0 || bad) throw ToolError(write_error(s.file.target(), errno_text(bad ? err : errno)));
    s.file.commit();
}

namespace {

// libtiff reports through process-wide handlers; keep its words, which
// name the file it was given (the target, never the temporary name).
thread_local std::string tiffMessage;
void tiff_error(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    tiffMessage = (module ? std::string(module) + ": " : std::string()) + buf;
}

}  // namespace

struct TiffWriter::State {
    PendingFile file;
    TIFF* tif = nullptr;
    Kind kind;
    int width = 0;
    std::uint32_t rows = 0;
    std::vector<std::uint8_t> line;

    State(const std::filesystem::path& path, Kind k) : file(path), kind(k) {}
    ~State() {
        if (tif) TIFFClose(tif);
    }
    [[noreturn]] void fail() {
        const int err = errno;
        throw ToolError(write_error(file.target(), err ? errno_text(err) : tiffMessage));
    }
};

TiffWriter::TiffWriter(const std::filesystem::path& path, Kind kind, int width, int height, Dpi dpi,
                       std::span<const std::uint8_t> iccProfile)
    : st_(std::make_unique<State>(path, kind)) {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(tiff_error);
    });
    State& s = *st_;
    s.width = width;
    errno = 0;
    s.tif = TIFFFdOpen(s.file.fd(), path.c_str(), "w");
    if (!s.tif) s.fail();
    s.file.release_fd();  // TIFFClose closes it
    const bool eight = kind == Kind::Cmyk8;
    const int samples = kind == Kind::Black1 ? 1 : 4;
    bool ok = TIFFSetField(s.tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
              TIFFSetField(s.tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
              TIFFSetField(s.tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(s.tif, TIFFTAG_BITSPERSAMPLE, eight ? 8 : 1) &&
              TIFFSetField(s.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(s.tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(s.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(s.tif, 0));
    if (kind == Kind::Black1)
        ok = ok && TIFFSetField(s.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    else
        ok = ok && TIFFSetField(s.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
             TIFFSetField(s.tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (dpi.x > 0 && dpi.y > 0)
        ok = ok && TIFFSetField(s.tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             TIFFSetField(s.tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi.x)) &&
             TIFFSetField(s.tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi.y));
    if (!iccProfile.empty())
        ok = ok && TIFFSetField(s.tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(iccProfile.size()),
                                iccProfile.data());
    if (!ok) s.fail();
    if (kind == Kind::Cmyk1) s.line.resize((static_cast<std::size_t>(width) + 1) / 2);
    if (kind == Kind::Black1) s.line.resize((static_cast<std::size_t>(width) + 7) / 8);
    if (kind == Kind::Cmyk8) s.line.resize(static_cast<std::size_t>(width) * 4);
}

TiffWriter::~TiffWriter() = default;

void TiffWriter::row(const std::uint8_t* const* planes) {
    State& s = *st_;
    if (s.kind == Kind::Cmyk1) {
        // Two dots a byte: C M Y K of the first in the high nibble.  A plane
        // byte's eight dots land in four line bytes, at the bits of cyan
        // shifted right by the plane's number.
        static constexpr auto spread = [] {
            std::array<std::array<std::uint8_t, 4>, 256> t{};
            for (unsigned b = 0; b < 256; ++b)
                for (int i = 0; i < 4; ++i) {
                    const unsigned bits = (b >> (6 - 2 * i)) & 3u;
                    t[b][i] = static_cast<std::uint8_t>((bits >> 1) << 7 | (bits & 1u) << 3);
                }
            return t;
        }();
        const std::size_t n = s.line.size(), whole = n / 4;
        std::uint8_t* out = s.line.data();
        for (std::size_t byte = 0; byte < whole; ++byte, out += 4) {
            const auto &c = spread[planes[0][byte]], &m = spread[planes[1][byte]];
            const auto &y = spread[planes[2][byte]], &k = spread[planes[3][byte]];
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<std::uint8_t>(c[i] | m[i] >> 1 | y[i] >> 2 | k[i] >> 3);
        }
        if (whole * 4 < n) {  // the last plane byte, partly past the line's end
            const auto &c = spread[planes[0][whole]], &m = spread[planes[1][whole]];
            const auto &y = spread[planes[2][whole]], &k = spread[planes[3][whole]];
            for (std::size_t i = 0; whole * 4 + i < n; ++i)
                out[i] = static_cast<std::uint8_t>(c[i] | m[i] >> 1 | y[i] >> 2 | k[i] >> 3);
        }
        if (s.width % 2) s.line[n - 1] &= 0xF0;  // the odd last dot: its pair's nibble stays paper

    } else {
        std::memcpy(s.line.data(), planes[0], s.line.size());
    }
    errno = 0;
    if (TIFFWriteScanline(s.tif, s.line.data(), s.rows++, 0) < 0) s.fail();
}

void TiffWriter::commit() {
    State& s = *st_;
    errno = 0;
    const bool flushed = TIFFFlush(s.tif) == 1;
    const int err = errno;
    TIFFClose(s.tif);
    s.tif = nullptr;
    if (!flushed) {
        errno = err;
        s.fail();
    }
    s.file.commit();
}

void write_png_rgb(const std::filesystem::path& path, const RgbImage& image, Dpi dpi) {
    PngWriter w(path, PngWriter::Kind::Rgb8, image.width, image.height, dpi);
    for (int y = 0; y < image.height; ++y) w.row(image.at(0, y));
    w.commit();
}

void write_png_plane(const std::filesystem::path& path, const BitPlane& plane, Dpi dpi) {
    PngWriter w(path, PngWriter::Kind::Plane1, plane.width, plane.height, dpi);
    for (int y = 0; y < plane.height; ++y) w.row(plane.row(y));
    w.commit();
}

void write_tiff_cmyk(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint8_t>& cmyk, Dpi dpi,
                     std::span<const std::uint8_t> iccProfile) {
    TiffWriter w(path, TiffWriter::Kind::Cmyk8, width, height, dpi, iccProfile);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &cmyk[static_cast<std::size_t>(y) * width * 4];
        w.row(&row);
    }
    w.commit();
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
    write_binary_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void write_binary_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    PendingFile file(path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ToolError(write_error(path, errno_text(errno)));
        done += static_cast<std::size_t>(n);
    }
    file.commit();
}

void require_extension(const std::filesystem::path& path, std::initializer_list<const char*> wanted,
                       const std::string& what) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : wanted)
        if (ext == w) return;
    std::string names;
    for (const char* w : wanted) names += (names.empty() ? "" : " or ") + std::string(w);
    throw ToolError(path.string() + ": this command writes " + what + "; name the output " + names,
                    kExitUsage);
}

}  // namespace kavrin::driver
