// Writing images: PNG with libpng, TIFF with libtiff, row by row.  Every
// file is written under a registered temporary name beside the target and
// renamed into place by commit(), so a failed or interrupted run leaves no
// partial file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image.h"

namespace kavrin::driver {

struct Dpi {
    double x = 0, y = 0;  // 0: none stored
};

struct PngOptions {
    int compression = 6;  // zlib's level
    // Threads compressing its slices (0: one a processor, at most 8).
    int threads = 0;
    // RGB rows each by the filter of least absolute sum, or all unfiltered:
    // for flat areas of a few colours, which compress smaller that way.
    // Planes are always unfiltered.
    bool filter = true;
    // Rows a slice holds: as many as fill this, at least one.
    std::size_t sliceBytes = std::size_t{256} << 10;
};

// A PNG written a row at a time.  The rows are filtered and compressed in
// slices on several threads, joined into one zlib stream; the slices follow
// from the image and the options alone, so the file's bytes are the same
// whatever the threads.
class PngWriter {
public:
    enum class Kind { Rgb8, Plane1 };  // Plane1: palette 0 white, 1 black (ink)
    PngWriter(const std::filesystem::path& path, Kind kind, int width, int height, Dpi dpi = {},
              PngOptions options = {});
    ~PngWriter();
    void row(const std::uint8_t* bytes);
    void commit();  // after the last row; refuses a file short of rows

private:
    struct State;
    std::unique_ptr<State> st_;
};

// A TIFF written a row at a time: 1-bit separated CMYK (four planes
// interleaved, a nibble a dot, cyan in its high bit), 1-bit black
// (min-is-white), or 8-bit CMYK; LZW-compressed, with resolution and an
// optional ICC profile.  Its strips (about 256 kB each, by the image alone)
// are packed and encoded on up to `threads` threads, the same bytes for any
// number.
class TiffWriter {
public:
    enum class Kind { Cmyk1, Black1, Cmyk8 };
    TiffWriter(const std::filesystem::path& path, Kind kind, int width, int height, Dpi dpi = {},
               std::span<const std::uint8_t> iccProfile = {}, int threads = 1);
    ~TiffWriter();
    // Cmyk1: the four plane rows, Black1: the one plane row, Cmyk8: 4 bytes a pixel.
    void row(const std::uint8_t* const* planes);
    void commit();  // after the last row; refuses a file short of rows

private:
    struct State;
    std::unique_ptr<State> st_;
};

void write_png_rgb(const std::filesystem::path& path, const RgbImage& image, Dpi dpi = {});
// A 1-bit PNG whose palette shows 1 (ink) as black and 0 as white, so the
// rows are the plane's bytes as they stand.
void write_png_plane(const std::filesystem::path& path, const BitPlane& plane, Dpi dpi = {});
// 8-bit CMYK (photometric separated), 4 bytes a pixel, 255 = full ink.
void write_tiff_cmyk(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint8_t>& cmyk, Dpi dpi = {},
                     std::span<const std::uint8_t> iccProfile = {});

// Writes text (a summary) the same way.
void write_text_file(const std::filesystem::path& path, const std::string& text);
void write_binary_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Refuses an output name whose extension is not one of `wanted` (".png",
// ...), saying what the command writes.
void require_extension(const std::filesystem::path& path, std::initializer_list<const char*> wanted,
                       const std::string& what);

}  // namespace kavrin::driver
