#include "image_input.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>
#include <thread>
#include <utility>
#include <exception>
#include <mutex>

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "driver_error.h"
#include "pending_file.h"

namespace kavrin::driver {

using vips::VError;
using vips::VImage;

namespace {

std::atomic<WarningSink> warning_sink{nullptr};

// Tiles of a sequential read that failed to decode.  libvips blacks such a
// tile out and stops, but the threads that were waiting for it go on with
// the black lines, and the walk can then end as if the image were whole.
std::atomic<std::uint64_t> failed_tiles{0};

void vips_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (message && std::strstr(message, "error in tile")) ++failed_tiles;
    if (const WarningSink sink = warning_sink.load()) sink(message ? message : "");
}

}  // namespace

void set_vips_warning_sink(WarningSink sink) { warning_sink = sink; }

void start_vips() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // libvips writes its warnings to stderr as "(process:N): VIPS-WARNING":
        // they go to the front end instead.
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          vips_warning, nullptr);
        ok = VIPS_INIT("kavrin") == 0;
        // Pixels come and go in lines: nothing is cached for reuse.
        vips_cache_set_max(0);
        // Decoding and resampling keep pace with the halftoning on a few
        // threads; more would only compete with it for the processors.
        if (!std::getenv("VIPS_CONCURRENCY"))
            vips_concurrency_set(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
    });
    if (!ok) throw ToolError(std::string("cannot start libvips: ") + vips_error_buffer());
}

[[noreturn]] void vips_failed(const std::string& step, const std::filesystem::path& path,
                              const VError& e) {
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Keep the last line: the one that names the cause.
    if (const auto nl = text.rfind('\n'); nl != std::string::npos) text = text.substr(nl + 1);
    vips_error_clear();
    if (text.empty()) text = "it is damaged or cut short";
    throw ToolError("cannot " + step + " " + path.string() + ": " + text);
}

const char* intent_name(Intent i) {
    switch (i) {
        case Intent::Perceptual: return "perceptual";
        case Intent::Relative: return "relative colorimetric";
        case Intent::Saturation: return "saturation";
        case Intent::Absolute: return "absolute colorimetric";
    }
    return "perceptual";
}

namespace {

VipsIntent vips_intent(Intent i) {
    switch (i) {
        case Intent::Perceptual: return VIPS_INTENT_PERCEPTUAL;
        case Intent::Relative: return VIPS_INTENT_RELATIVE;
        case Intent::Saturation: return VIPS_INTENT_SATURATION;
        case Intent::Absolute: return VIPS_INTENT_ABSOLUTE;
    }
    return VIPS_INTENT_PERCEPTUAL;
}

std::string loader_format(const VImage& im) {
    const char* loader = nullptr;
    if (vips_image_get_string(im.get_image(), "vips-loader", &loader) != 0 || !loader) {
        vips_error_clear();
        return "image";
    }
    std::string name = loader;  // e.g. "pngload_source"
    name = name.substr(0, name.find("load"));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool has_profile(const VImage& im) { return im.get_typeof(VIPS_META_ICC_NAME) != 0; }

// The profile's description tag, for the summary.
std::string profile_description(const VImage& im) {
    const void* data = nullptr;
    size_t size = 0;
    if (vips_image_get_blob(im.get_image(), VIPS_META_ICC_NAME, &data, &size) != 0) {
        vips_error_clear();
        return "embedded ICC profile";
    }
    // Find the 'desc' tag: a v2 textDescription or a v4 multiLocalizedUnicode.
    const auto* p = static_cast<const std::uint8_t*>(data);
    auto be32 = [&](std::size_t at) {
        return at + 4 <= size ? (std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 |
                                 std::uint32_t{p[at + 2]} << 8 | p[at + 3])
                              : 0u;
    };
    const std::uint32_t tags = be32(128);
    for (std::uint32_t t = 0; t < tags && t < 256; ++t) {
        const std::size_t entry = 132 + std::size_t{t} * 12;
        if (entry + 12 > size) break;
        if (be32(entry) != 0x64657363) continue;  // 'desc'
        const std::size_t at = be32(entry + 4), len = be32(entry + 8);
        if (at > size || len > size - at || len < 12) break;
        std::string text;
        if (be32(at) == 0x64657363) {  // textDescription: ASCII count and text
            const std::size_t n = std::min<std::size_t>(be32(at + 8), len - 12);
            for (std::size_t i = 0; i < n && p[at + 12 + i]; ++i) text += static_cast<char>(p[at + 12 + i]);
        } else if (be32(at) == 0x6D6C7563 && len >= 28) {  // mluc: first record, UTF-16BE
            const std::size_t n = be32(at + 20), off = be32(at + 24);
            if (off <= len && n <= len - off)
                for (std::size_t i = 0; i + 1 < n; i += 2) {
                    const unsigned c = p[at + off + i] << 8 | p[at + off + i + 1];
                    text += c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?';
                }
        }
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') c = '?';
        if (!text.empty()) return "embedded ICC profile \"" + text + "\"";
        break;
    }
    return "embedded ICC profile";
}

void png_error_exit(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// libvips gives a PNG without a pHYs chunk 72 dpi and says nothing of
// where that came from: whether the file stores its size is read from the
// header here.  Only a physical unit counts (a pHYs of unit "unknown" is
// an aspect ratio, not a size).
bool png_stores_resolution(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_exit, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool stored = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = PNG_RESOLUTION_UNKNOWN;
        stored = png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0 && y > 0;
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(f);
    return stored;
}

// Whether the file stores its resolution, as each loader tells it: libvips
// puts 72 dpi into a PNG or JPEG that stores none, and 1 pixel a
// millimetre into the others.
bool stores_resolution(const VImage& im, const std::string& format, const std::filesystem::path& path) {
    if (format == "PNG") return png_stores_resolution(path);
    // JFIF density in inches or centimetres, or an EXIF resolution.
    if (format == "JPEG") return im.get_typeof(VIPS_META_RESOLUTION_UNIT) != 0;
    return !(im.xres() == 1.0 && im.yres() == 1.0);
}

int orientation_of(const VImage& im) {
    if (im.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
    int o = 1;
    if (vips_image_get_int(im.get_image(), VIPS_META_ORIENTATION, &o) != 0) {
        vips_error_clear();
        return 1;
    }
    return o >= 1 && o <= 8 ? o : 1;
}

VImage load(const std::filesystem::path& path, Decoder decoder, bool sequential) {
    // A source, not a file name: libvips would read options from a
    // name ending in [...].
    vips::VSource source = vips::VSource::new_from_file(path.c_str());
    vips::VOption* options = VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR);
    if (sequential) options->set("access", VIPS_ACCESS_SEQUENTIAL);
    switch (decoder) {
        case Decoder::Png: return VImage::pngload_source(source, options);
        case Decoder::Jpeg: return VImage::jpegload_source(source, options);
        case Decoder::Any: break;
    }
    return VImage::new_from_source(source, "", options);
}


// Standard input copied into a temporary file (removed when done, or on a
// signal): the decoders, the stored-resolution check and turning upright
// all read a file by its name, some of them twice.
std::shared_ptr<PendingFile> copy_stdin() {
    auto file = std::make_shared<PendingFile>(std::filesystem::temp_directory_path() / "kavrin-stdin");
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(file->fd(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                throw ToolError("cannot keep standard input in " + file->temporary().string() + ": " +
                                std::strerror(errno));
            done += w;
        }
        total += static_cast<std::uint64_t>(n);
    }
    if (total == 0) throw ToolError("cannot read standard input: it is empty (0 bytes)");
    return file;
}

}  // namespace

InputImage open_image(const std::filesystem::path& named, const InputLimits& limits, Decoder decoder,
                      bool randomAccess) {
    start_vips();
    const bool fromStdin = named == kStdinName;
    std::shared_ptr<PendingFile> stdinCopy = fromStdin ? copy_stdin() : nullptr;
    const std::filesystem::path& path = fromStdin ? stdinCopy->temporary() : named;
    if (!fromStdin) {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status))
            throw ToolError("cannot open " + path.string() + ": no such file");
        if (std::filesystem::is_directory(status))
            throw ToolError("cannot open " + path.string() + ": it is a directory, not an image");
        if (!std::filesystem::is_regular_file(status))
            throw ToolError("cannot open " + path.string() + ": not a regular file");
        if (std::filesystem::file_size(path, ec) == 0 && !ec)
            throw ToolError("cannot read " + path.string() + ": the file is empty (0 bytes)");
    }
    InputImage in;
    in.path = fromStdin ? std::filesystem::path("standard input") : named;
    in.backing = stdinCopy;
    try {
        in.image = load(path, decoder, !randomAccess && !fromStdin);
    } catch (const VError& e) {
        std::string what = e.what();
        vips_error_clear();
        if (what.find("not a known") != std::string::npos || what.find("no known loader") != std::string::npos ||
            what.find("not in a known format") != std::string::npos)
            throw ToolError(in.path.string() +
                            " is not an image this tool reads (PNG, JPEG, TIFF, WebP, GIF and the "
                            "other formats of libvips)");
        vips_failed("read", in.path, e);
    }
    in.format = loader_format(in.image);
    in.width = in.image.width();
    in.height = in.image.height();
    const std::uint64_t pixels = std::uint64_t(in.width) * std::uint64_t(in.height);
    if (pixels > limits.maxPixels)
        throw ToolError(in.path.string() + " is " + std::to_string(in.width) + " x " +
                        std::to_string(in.height) + " pixels, over the limit of " +
                        std::to_string(limits.maxPixels) + " pixels (--max-pixels raises it)");
    const bool stored = stores_resolution(in.image, in.format, path);
    // libvips keeps pixels per millimetre.
    double xr = in.image.xres(), yr = in.image.yres();
    in.orientation = orientation_of(in.image);
    // Orientations 5 to 8 turn a quarter: the axes (and their resolutions,
    // which libvips leaves in place) swap.
    if (in.orientation >= 5) std::swap(xr, yr);
    if (in.orientation != 1) {
        // Turning needs the pixels in any order: decoded whole (libvips
        // keeps a large one in a temporary file), within the pixel limit.
        try {
            in.image = load(path, decoder, false).autorot();
        } catch (const VError& e) {
            vips_failed("turn upright", path, e);
        }
        in.width = in.image.width();
        in.height = in.image.height();
    }
    if (stored && xr > 0 && yr > 0) {
        in.xPpi = xr * 25.4;
        in.yPpi = yr * 25.4;
    }
    return in;
}

InputImage wrap_image(const RgbImage& image) {
    start_vips();
    if (image.width <= 0 || image.height <= 0) throw ToolError("the image is empty");
    InputImage in;
    in.path = "image";
    in.format = "RGB";
    in.width = image.width;
    in.height = image.height;
    in.image = VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()),
                                       image.pixels.size(), image.width, image.height, 3,
                                       VIPS_FORMAT_UCHAR)
                   .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return in;
}

SrgbImage to_srgb(const InputImage& in, const ColourOptions& colour) {
    SrgbImage out;
    try {
        VImage im = in.image;
        if (im.has_alpha()) {
            const double white = im.format() == VIPS_FORMAT_USHORT ? 65535 : 255;
            im = im.flatten(VImage::option()->set("background", std::vector<double>{white}));
        }
        const VipsInterpretation kind = im.interpretation();
        const auto transform = [&](vips::VOption* options) {
            return im.icc_transform("srgb", options->set("intent", vips_intent(colour.intent))
                                                ->set("depth", 8));
        };
        const std::string intent = std::string(", ") + intent_name(colour.intent) + " intent";
        if (colour.inputProfile) {
            im = transform(VImage::option()
                               ->set("input_profile", colour.inputProfile->c_str())
                               ->set("embedded", false));
            out.colour = "converted from " + colour.inputProfile->string() + intent;
        } else if (has_profile(im)) {
            out.colour = "converted from its " + profile_description(im) + intent;
            im = transform(VImage::option()->set("embedded", true));
        } else if (kind == VIPS_INTERPRETATION_CMYK) {
            throw ToolError(in.path.string() +
                            " is CMYK without an embedded ICC profile: give its profile with "
                            "--input-profile FILE, or convert it to RGB first");
        } else {
            im = im.colourspace(VIPS_INTERPRETATION_sRGB);
            out.colour = "untagged, taken as sRGB";
        }
        if (im.bands() > 3) im = im.extract_band(0, VImage::option()->set("n", 3));
        if (im.format() != VIPS_FORMAT_UCHAR) im = im.cast(VIPS_FORMAT_UCHAR);
        out.image = im;
    } catch (const VError& e) {
        vips_failed("convert the colours of", in.path, e);
    }
    return out;
}

RgbImage to_rgb_image(const VImage& srgb, const std::filesystem::path& path) {
    RgbImage out(srgb.width(), srgb.height());
    try {
        std::size_t size = 0;
        void* data = srgb.write_to_memory(&size);
        if (size == out.pixels.size()) std::memcpy(out.pixels.data(), data, size);
        g_free(data);
        if (size != out.pixels.size()) throw ToolError("cannot read " + path.string() + ": short image");
    } catch (const VError& e) {
        vips_failed("read", path, e);
    }
    return out;
}

namespace {

struct LineWalk {
    const std::function<void(int, const std::uint8_t*)>* line;
    std::exception_ptr failure;
};

int walk_strip(VipsRegion* region, VipsRect* area, void* a) {
    auto& walk = *static_cast<LineWalk*>(a);
    try {
        for (int y = area->top; y < area->top + area->height; ++y)
            (*walk.line)(y, reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, area->left, y)));
        return 0;
    } catch (...) {
        walk.failure = std::current_exception();
        return -1;
    }
}

}  // namespace

void for_each_line(const VImage& image, const std::filesystem::path& path,
                   const std::function<void(int, const std::uint8_t*)>& line) {
    LineWalk walk{&line, nullptr};
    // Any tile that failed while the walk ran fails it: with several
    // pages at once, a damaged file may fail the others too, but a cut one
    // never prints as whole.
    const std::uint64_t failedBefore = failed_tiles.load();
    const int rc = vips_sink_disc(image.get_image(), walk_strip, &walk);
    if (walk.failure) {
        vips_error_clear();
        std::rethrow_exception(walk.failure);
    }
    if (rc != 0 || failed_tiles.load() != failedBefore) vips_failed("read", path, VError());
}

RgbImage read_image(const std::filesystem::path& path, const ColourOptions& colour,
                    const InputLimits& limits) {
    const InputImage in = open_image(path, limits);
    return to_rgb_image(to_srgb(in, colour).image, path);
}

}  // namespace kavrin::driver
