// Input images through libvips: the header is read first and checked
// against the limits before any pixel is decoded; the pixels then stream,
// converted to the 8-bit sRGB the lookup tables expect.
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image.h"
#include "job_limits.h"

namespace kavrin::driver {

class PendingFile;

// Starts libvips once per process (thread-safe); throws ToolError on failure.
void start_vips();

// Where libvips's warnings go (a damaged file read as far as it goes, an
// unusable embedded profile): a front end words them for its users.  By
// default they are dropped; set before start_vips, from one thread.
using WarningSink = void (*)(const char* message);
void set_vips_warning_sink(WarningSink sink);

// The name that stands for standard input.
inline constexpr const char* kStdinName = "-";

struct InputLimits {
    std::uint64_t maxPixels = kMaxImagePixels;  // 268 Mpixels
};

enum class Intent { Perceptual, Relative, Saturation, Absolute };

struct ColourOptions {
    std::optional<std::filesystem::path> inputProfile;  // replaces an embedded profile
    Intent intent = Intent::Perceptual;
};

struct InputImage {
    std::filesystem::path path;   // as the user named it, for messages
    vips::VImage image;           // header read, pixels not yet decoded; upright
    std::string format;           // "PNG", "JPEG", ...
    int width = 0, height = 0;    // upright
    std::optional<double> xPpi, yPpi;  // resolution stored in the file, upright
    int orientation = 1;          // the file's EXIF orientation, applied
    std::shared_ptr<const PendingFile> backing;  // standard input's copy, kept while the image reads it
};

// The decoders a caller may restrict a file to.
enum class Decoder { Any, Png, Jpeg };

// Opens a file by its contents (never by options in its name), refuses
// what is not an image or exceeds the limits, and turns it upright by its
// EXIF orientation.  With a decoder other than Any only that one reads the
// file.  randomAccess: the pixels may be read in any order (to turn them).
InputImage open_image(const std::filesystem::path& path, const InputLimits& limits = {},
                      Decoder decoder = Decoder::Any, bool randomAccess = false);
// An in-memory RGB image as an input (sRGB, no stored resolution).
InputImage wrap_image(const RgbImage& image);

struct SrgbImage {
    vips::VImage image;  // 3 bands, 8 bits, sRGB, alpha composited on white
    std::string colour;  // what was done, for the summary
};
SrgbImage to_srgb(const InputImage& in, const ColourOptions& colour);

// The whole image decoded, converted and in memory.
RgbImage read_image(const std::filesystem::path& path, const ColourOptions& colour = {},
                    const InputLimits& limits = {});
RgbImage to_rgb_image(const vips::VImage& srgb, const std::filesystem::path& path);

// Computes the image in strips on libvips's threads and calls line(y, row)
// for every line in order, on one thread at a time; an exception from
// line() stops the work and is rethrown.
void for_each_line(const vips::VImage& image, const std::filesystem::path& path,
                   const std::function<void(int, const std::uint8_t*)>& line);

// libvips's last error for a step on a user's file, reworded.
[[noreturn]] void vips_failed(const std::string& step, const std::filesystem::path& path,
                              const vips::VError& e);

const char* intent_name(Intent i);

}  // namespace kavrin::driver
