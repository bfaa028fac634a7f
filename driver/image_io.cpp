/*
 * Writes PNG and TIFF images row by row, and whole text or binary files, each through a
 * PendingFile whose commit() comes last, once the data has been written without error. Both image
 * writers gather rows into blocks, hand each block to worker threads to compress, and take the
 * results back in order on the caller's thread, the one that writes to the output file. The caller
 * gives exactly as many rows as the height it announced and then calls commit(), which refuses a
 * short count. Library errors, errno values and failures in workers all surface as a ToolError
 * naming the target path.
 */
#include "image_io.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "ordered_work.h"
#include "parallel_deflate.h"
#include "pending_file.h"
#include "driver_error.h"

namespace kavrin::driver {
namespace {

std::string write_error(const std::filesystem::path& target, const std::string& detail) {
    return "cannot write " + target.string() + (detail.empty() ? "" : ": " + detail);
}

// Gives an empty string for 0, so write_error() then leaves out the colon and the detail.
std::string errno_text(int err) {
    if (err == EFBIG) return "the file-size limit was reached";
    return err ? std::strerror(err) : std::string();
}

// libpng requires that an error handler does not return. The text is copied first into the
// std::string given to png_create_write_struct, State::message, because the jump lands in the
// latest setjmp, where fail() reads it.
void png_error_handler(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    png_longjmp(png, 1);
}
void png_warning_handler(png_structp, png_const_charp) {}

// PNG's row filters over a slice: `in` holds the row before the slice (zeros
// before the first) and then its rows.  Each row takes the filter whose bytes
// have the least absolute sum, the usual heuristic, or none at all (the
// 1-bit planes, whose dithered bits the filters do not help, and flat maps).
void filter_rows(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, std::size_t rowBytes,
                 std::size_t bpp, bool adaptive) {
    // One row of `in` is context and yields no output. With rowBytes 30 and 150 bytes in, rows is
    // 150 / 30 - 1 = 4, and the output is 4 * 31 = 124 bytes, since each row gains a leading
    // filter byte.
    const std::size_t rows = in.size() / rowBytes - 1;
    out.resize(rows * (rowBytes + 1));
    std::uint8_t* o = out.data();
    std::vector<std::uint8_t> trial(adaptive ? 4 * rowBytes : 0);  // Sub, Up, Average, Paeth
    for (std::size_t r = 0; r < rows; ++r, o += rowBytes + 1) {
        // Both pointers go to unfiltered bytes, as PNG predicts from the original row above. That
        // is why a slice needs only a raw copy of the row before it and can be filtered apart from
        // the other slices.
        const std::uint8_t* up = &in[r * rowBytes];
        const std::uint8_t* cur = up + rowBytes;
        std::uint8_t* const sub = trial.data();
        std::uint8_t* const upf = sub + rowBytes;
        std::uint8_t* const avg = upf + rowBytes;
        std::uint8_t* const paeth = avg + rowBytes;
        if (!adaptive) {
            o[0] = 0;
            std::memcpy(o + 1, cur, rowBytes);
            continue;
        }
        const std::size_t lead = std::min(bpp, rowBytes);
        for (std::size_t x = 0; x < lead; ++x) {  // no byte to the left: a = c = 0
            sub[x] = cur[x];
            upf[x] = static_cast<std::uint8_t>(cur[x] - up[x]);
            avg[x] = static_cast<std::uint8_t>(cur[x] - (up[x] >> 1));
            paeth[x] = upf[x];  // b is the nearest of a, b, c to b
        }
        for (std::size_t x = lead; x < rowBytes; ++x) {
            // Paeth takes whichever of a (left), b (above) and c (above left) is nearest to a + b
            // - c; the three distances are written with that sum already cancelled out. Ties go to
            // a, then b, then c, an order PNG fixes and a decoder repeats. With a = 10, b = 20, c
            // = 12 the distances are 8, 2 and 6, so b is taken.
            const int a = cur[x - bpp], b = up[x], c = up[x - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int nearer = pb <= pc ? b : c;
            const int p = pa <= pb && pa <= pc ? a : nearer;
            sub[x] = static_cast<std::uint8_t>(cur[x] - a);
            upf[x] = static_cast<std::uint8_t>(cur[x] - b);
            avg[x] = static_cast<std::uint8_t>(cur[x] - ((a + b) >> 1));
            paeth[x] = static_cast<std::uint8_t>(cur[x] - p);
        }
        // Each byte's distance from zero as a signed byte, in a loop the
        // compiler widens.
        auto cost = [rowBytes](const std::uint8_t* v) {
            // A byte of 250 stands for -6 and costs 6. The sum is 64 bits wide, so a long row
            // cannot overflow it.
            std::uint64_t sum = 0;
            for (std::size_t x = 0; x < rowBytes; ++x) {
                const unsigned u = v[x];
                sum += u < 128 ? u : 256 - u;
            }
            return sum;
        };
        // The index is the filter type number PNG stores before the row: 0 none, 1 Sub, 2 Up, 3
        // Average, 4 Paeth. Reordering this array would label rows with the wrong filter. The
        // comparison below is strict, so a tie keeps the lower number.
        const std::uint8_t* choice[5] = {cur, sub, upf, avg, paeth};
        int best = 0;
        std::uint64_t least = cost(cur);
        for (int f = 1; f < 5; ++f)
            if (const std::uint64_t c = cost(choice[f]); c < least) least = c, best = f;
        o[0] = static_cast<std::uint8_t>(best);
        std::memcpy(o + 1, choice[best], rowBytes);
    }
}

// libpng reports by longjmp: kept to a frame with nothing to unwind.
bool write_chunk(png_structp png, const char* name, const std::uint8_t* data, std::size_t size) {
    // Set anew for each chunk, because a jump buffer is valid only while the function that called
    // setjmp is still running. On false, the reason is in errno or in State::message.
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(name), data, size);
    return true;
}

}  // namespace

// Everything the writer holds between calls. It lives on the heap behind st_, so the address of
// `message` given to libpng stays good. `file` is the first member and so is destroyed last, after
// the destructor body has closed the stream.
struct PngWriter::State {
    PendingFile file;
    std::FILE* f = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::size_t rowBytes = 0, sliceRows = 1, inSlice = 0;
    int height = 0, rows = 0;
    std::vector<std::uint8_t> slice;  // the row before it, then its rows
    std::vector<std::uint8_t> piece;
    std::unique_ptr<ParallelDeflate> deflate;
    explicit State(const std::filesystem::path& path) : file(path) {}
    // Also runs when the constructor throws, since st_ is complete by then, so the pointers may
    // still be null. After commit() both png and f are null and nothing is released twice.
    ~State() {
        deflate.reset();
        if (png) png_destroy_write_struct(&png, &info);
        if (f) std::fclose(f);
    }
    // A nonzero errno wins over libpng's words, so code about to call libpng clears errno first; a
    // leftover value would name the wrong cause.
    [[noreturn]] void fail() {
        const int err = errno;
        throw ToolError(write_error(file.target(), err ? errno_text(err) : message));
    }
    // The stream's finished pieces, as IDAT chunks.
    void write_pieces(bool wait) {
        // A piece larger than 16 MiB is cut into several IDAT chunks, as PNG lets the compressed
        // stream be split at any byte: 40 MiB becomes chunks of 16, 16 and 8. Each chunk thus
        // stays far below PNG's length limit of 2^31 - 1.
        constexpr std::size_t kChunk = std::size_t{1} << 24;
        while (true) {
            try {
                // With wait false the loop ends as soon as no piece is ready, so row() goes on
                // accepting rows; commit() passes true to drain the rest.
                if (!deflate->next(piece, wait)) return;
            } catch (const std::exception& e) {  // a worker's: zlib's refusal, memory
                throw ToolError(write_error(file.target(), e.what()));
            }
            for (std::size_t at = 0; at < piece.size(); at += kChunk) {
                errno = 0;
                if (!write_chunk(png, "IDAT", piece.data() + at, std::min(kChunk, piece.size() - at))) fail();
            }
        }
    }
};

PngWriter::PngWriter(const std::filesystem::path& path, Kind kind, int width, int height, Dpi dpi,
                     PngOptions options)
    : st_(std::make_unique<State>(path)) {
    State& s = *st_;
    // libpng writes the header and frames the chunks; the rows are filtered
    // and compressed here, in slices.
    const bool plane = kind == Kind::Plane1;
    // A plane packs eight dots to a byte and rounds up: width 17 takes 3 bytes a row, against 51
    // for RGB.
    const std::size_t rowBytes = plane ? (static_cast<std::size_t>(width) + 7) / 8 : static_cast<std::size_t>(width) * 3;
    s.rowBytes = rowBytes;
    s.height = height;
    // The extra byte is each row's filter byte. For 1000 RGB pixels a row is 3001 bytes, so a
    // sliceBytes of 300100 gives 100 rows; a row longer than sliceBytes still makes a slice of
    // one.
    s.sliceRows = std::max<std::size_t>(1, options.sliceBytes / (rowBytes + 1));
    // The row before the first counts as zeros in PNG's filters.
    s.slice.assign(rowBytes, 0);
    // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into 1
    // and also caps the default at 8. An explicit thread count is not capped.
    const int threads = options.threads > 0 ? options.threads
                                            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const bool adaptive = !plane && options.filter;
    // The filter step is a callback that takes its two values by copy, since it is used after this
    // constructor's locals are gone. The 3 is the bytes per RGB pixel; planes are never adaptive,
    // so for them it is not used.
    s.deflate = std::make_unique<ParallelDeflate>(
        options.compression, adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY, threads,
        [rowBytes, adaptive](const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
            filter_rows(in, out, rowBytes, 3, adaptive);
        });
    // From here the FILE owns the descriptor, and fclose() in commit() or ~State closes it.
    s.f = fdopen(s.file.release_fd(), "wb");
    if (!s.f) s.fail();
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.message, png_error_handler,
                                    png_warning_handler);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.png || !s.info) throw ToolError("out of memory writing " + path.string());
    errno = 0;
    // An error in any libpng call below comes back here with a nonzero value. No object with a
    // destructor is created after this point, so the jump skips no cleanup. Later chunks go
    // through write_chunk(), which sets its own target.
    if (setjmp(png_jmpbuf(s.png))) s.fail();
    png_init_io(s.png, s.f);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 plane ? 1 : 8, plane ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plane) {
        // Index 0 is white and 1 is black, so a set bit in a plane prints as ink.
        const png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
        png_set_PLTE(s.png, s.info, palette, 2);
    }
    // PNG stores pixels per metre as whole numbers: 300 dpi is 300 / 0.0254 = 11811.02, rounded to
    // 11811. Unless both values are positive the chunk is left out and the file states no
    // resolution.
    if (dpi.x > 0 && dpi.y > 0)
        png_set_pHYs(s.png, s.info, static_cast<png_uint_32>(dpi.x / 0.0254 + 0.5),
                     static_cast<png_uint_32>(dpi.y / 0.0254 + 0.5), PNG_RESOLUTION_METER);
    // Writes the signature and the chunks set above. After this libpng's row functions are not
    // used: IDAT and IEND are written as raw chunks.
    png_write_info(s.png, s.info);

}

// Defined here because the unique_ptr needs the complete State to delete it. A writer destroyed
// without commit() closes its stream but never commits its PendingFile.
PngWriter::~PngWriter() = default;

// Copies rowBytes bytes, so the caller may reuse its buffer at once. Compression errors from
// earlier slices can surface in a later call, through write_pieces().
void PngWriter::row(const std::uint8_t* bytes) {
    State& s = *st_;
    if (s.rows == s.height)
        throw ToolError(write_error(s.file.target(), "more rows than its " + std::to_string(s.height)));
    s.slice.insert(s.slice.end(), bytes, bytes + s.rowBytes);
    ++s.rows;
    // A slice goes out when full or at the image's last row: with 100 rows a slice and a height of
    // 250, after rows 100, 200 and 250.
    if (++s.inSlice < s.sliceRows && s.rows < s.height) return;
    std::vector<std::uint8_t> next;  // the next slice begins with the row before it
    next.reserve((s.sliceRows + 1) * s.rowBytes);
    next.assign(bytes, bytes + s.rowBytes);
    // The flag marks the final slice, so the compressed stream can end there. It rests on the
    // height given at construction, which is why extra rows are refused above.
    s.deflate->submit(std::move(s.slice), s.rows == s.height);
    s.slice = std::move(next);
    s.inSlice = 0;
    s.write_pieces(false);
}

// The order matters: remaining IDAT pieces, IEND, the stream flushed and closed, and only then the
// PendingFile committed. A failure at any step throws before that last call.
void PngWriter::commit() {
    State& s = *st_;
    if (s.rows != s.height)
        throw ToolError(write_error(s.file.target(), "given " + std::to_string(s.rows) + " of its " +
                                                         std::to_string(s.height) + " rows"));
    s.write_pieces(true);
    errno = 0;
    if (!write_chunk(s.png, "IEND", nullptr, 0)) s.fail();
    png_destroy_write_struct(&s.png, &s.info);
    std::FILE* f = s.f;
    // Cleared before fclose(), which ends the stream even when it fails, so that ~State does not
    // close it again.
    s.f = nullptr;
    // ferror() also catches a write that failed earlier. errno is saved next, as fclose() may
    // overwrite it.
    const bool bad = std::fflush(f) != 0 || std::ferror(f);
    const int err = errno;
    if (std::fclose(f) != 0 || bad) throw ToolError(write_error(s.file.target(), errno_text(bad ? err : errno)));
    s.file.commit();
}

namespace {

// libtiff reports through process-wide handlers; keep its words, which
// name the file it was given (the target, never the temporary name).
thread_local std::string tiffMessage;
// Runs on the thread that made the failing libtiff call. As the message is thread_local, strips
// encoded side by side do not overwrite each other's, and each thread must read its own. Text
// beyond 511 characters is cut off.
void tiff_error(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    tiffMessage = (module ? std::string(module) + ": " : std::string()) + buf;
}

// What a strip's encoder needs to know of the image.
struct TiffLayout {
    TiffWriter::Kind kind;
    int width = 0;
    std::size_t inBytes = 0;    // a line as row() takes it: its planes' rows back to back
    std::size_t lineBytes = 0;  // a line as the file holds it
    std::size_t stride = 0;     // a plane's row
};

// Used for the output file and for each strip encoded in memory. The two must agree on compression
// and sample layout, because the strips are copied into the file as raw bytes and read back under
// the file's tags. The chain stops at the first field libtiff refuses.
bool set_tiff_layout(TIFF* tif, const TiffLayout& l, std::uint32_t height, std::uint32_t rowsPerStrip) {
    const bool eight = l.kind == TiffWriter::Kind::Cmyk8;
    const bool black = l.kind == TiffWriter::Kind::Black1;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(l.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, black ? 1 : 4) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, eight ? 8 : 1) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (black)
        ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    else
        ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
             TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    return ok;
}

// One line as the file holds it.  Cmyk1: two dots a byte, C M Y K of the
// first in the high nibble; a plane byte's eight dots land in four line
// bytes, at the bits of cyan shifted right by the plane's number.
void pack_line(const TiffLayout& l, const std::uint8_t* in, std::uint8_t* out) {
    // The other two kinds arrive as the file stores them, with lineBytes equal to inBytes.
    if (l.kind != TiffWriter::Kind::Cmyk1) {
        std::memcpy(out, in, l.lineBytes);
        return;
    }
    // Splits a plane byte into four bytes of two dots each, the first dot at bit 7 and the second
    // at bit 3. For 0xB4, or 10110100, the pairs 10, 11, 01, 00 give 0x80, 0x88, 0x08, 0x00. The
    // table is built at compile time.
    static constexpr auto spread = [] {
        std::array<std::array<std::uint8_t, 4>, 256> t{};
        for (unsigned b = 0; b < 256; ++b)
            for (int i = 0; i < 4; ++i) {
                const unsigned bits = (b >> (6 - 2 * i)) & 3u;
                t[b][i] = static_cast<std::uint8_t>((bits >> 1) << 7 | (bits & 1u) << 3);
            }
        return t;
    }();
    const std::uint8_t *cyan = in, *magenta = in + l.stride, *yellow = in + 2 * l.stride, *black = in + 3 * l.stride;
    // For width 13 a line is 7 bytes: one whole plane byte fills four of them, and the second
    // plane byte supplies the other three.
    const std::size_t n = l.lineBytes, whole = n / 4;
    std::uint8_t* o = out;
    for (std::size_t byte = 0; byte < whole; ++byte, o += 4) {
        const auto &c = spread[cyan[byte]], &m = spread[magenta[byte]];
        const auto &y = spread[yellow[byte]], &k = spread[black[byte]];
        // The shifts put magenta, yellow and black just below cyan in each nibble. If c[i] is 0x80
        // and k[i] is 0x88 with no other ink, the result is 0x80 | 0x11 = 0x91: cyan and black on
        // the first dot, black alone on the second.
        for (int i = 0; i < 4; ++i) o[i] = static_cast<std::uint8_t>(c[i] | m[i] >> 1 | y[i] >> 2 | k[i] >> 3);
    }
    if (whole * 4 < n) {  // the last plane byte, partly past the line's end
        const auto &c = spread[cyan[whole]], &m = spread[magenta[whole]];
        const auto &y = spread[yellow[whole]], &k = spread[black[whole]];
        for (std::size_t i = 0; whole * 4 + i < n; ++i)
            o[i] = static_cast<std::uint8_t>(c[i] | m[i] >> 1 | y[i] >> 2 | k[i] >> 3);
    }
    // A plane's padding bits may be set, and would otherwise show up as a dot beyond the width.
    if (l.width % 2) out[n - 1] &= 0xF0;  // the odd last dot: its pair's nibble stays paper
}

// A TIFF in memory, for libtiff to encode one strip into.
struct MemoryTiff {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    static tsize_t read(thandle_t h, tdata_t buf, tsize_t n) {
        auto& m = *static_cast<MemoryTiff*>(h);
        // A seek may leave `at` beyond the end; the inner min makes the remainder 0 there instead
        // of wrapping around.
        const std::size_t take = std::min(static_cast<std::size_t>(n), m.bytes.size() - std::min(m.at, m.bytes.size()));
        if (take) std::memcpy(buf, m.bytes.data() + m.at, take);
        m.at += take;
        return static_cast<tsize_t>(take);
    }
    static tsize_t write(thandle_t h, tdata_t buf, tsize_t n) {
        auto& m = *static_cast<MemoryTiff*>(h);
        const auto size = static_cast<std::size_t>(n);
        // Writing past the end grows the buffer, and a gap left by a seek is filled with zeros.
        // Writing inside it overwrites, as when libtiff goes back to patch an offset.
        if (m.at + size > m.bytes.size()) m.bytes.resize(m.at + size);
        if (size) std::memcpy(m.bytes.data() + m.at, buf, size);
        m.at += size;
        return n;
    }
    static toff_t seek(thandle_t h, toff_t off, int whence) {
        auto& m = *static_cast<MemoryTiff*>(h);
        // Any other whence counts from the start, as SEEK_SET does.
        const std::size_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.bytes.size() : 0;
        m.at = base + static_cast<std::size_t>(off);
        return m.at;
    }
    // Nothing to close: the buffer belongs to encode_strip(), which still reads it after the strip
    // is written.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<MemoryTiff*>(h)->bytes.size(); }
    // Zero tells libtiff that the file cannot be mapped, so it keeps to read() and seek().
    static int map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void unmap(thandle_t, tdata_t, toff_t) {}
};

// A strip's lines (as row() took them) packed and encoded by libtiff, as
// the file stores them: strips are encoded each on its own, so they can be
// encoded side by side.
std::vector<std::uint8_t> encode_strip(const TiffLayout& l, const std::vector<std::uint8_t>& in) {
    // The last strip of an image may be shorter, so the line count comes from the data and not
    // from the layout.
    const std::size_t lines = in.size() / l.inBytes;
    std::vector<std::uint8_t> packed(lines * l.lineBytes);
    for (std::size_t y = 0; y < lines; ++y) pack_line(l, &in[y * l.inBytes], &packed[y * l.lineBytes]);
    // Declared before the Close guard and so destroyed after it: TIFFClose may still write to this
    // buffer.
    MemoryTiff memory;
    TIFF* tif = TIFFClientOpen("strip", "w", &memory, MemoryTiff::read, MemoryTiff::write, MemoryTiff::seek,
                               MemoryTiff::close, MemoryTiff::size, MemoryTiff::map, MemoryTiff::unmap);
    if (!tif) throw std::runtime_error(tiffMessage);
    // Closes the TIFF on the throwing paths too.
    struct Close {
        TIFF* tif;
        ~Close() { TIFFClose(tif); }
    } close{tif};
    const auto rows = static_cast<std::uint32_t>(lines);
    // libtiff points these at its own arrays, which it owns and which last only until the TIFF is
    // closed.
    std::uint64_t *offsets = nullptr, *counts = nullptr;
    // Height and rows per strip are both the line count, so the in-memory TIFF has a single strip,
    // number 0. Its offset and byte count must lie inside the buffer before they are used to cut
    // out the data.
    if (!set_tiff_layout(tif, l, rows, rows) ||
        TIFFWriteEncodedStrip(tif, 0, packed.data(), static_cast<tmsize_t>(packed.size())) < 0 ||
        !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        offsets[0] + counts[0] > memory.bytes.size())
        throw std::runtime_error(tiffMessage.empty() ? "the strip was not encoded" : tiffMessage);
    const auto first = memory.bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0]);
    // Only the compressed bytes are copied, without the header around them, and the copy is made
    // before the guard closes the TIFF.
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(counts[0]));
}

}  // namespace

struct TiffWriter::State {
    PendingFile file;
    TIFF* tif = nullptr;
    TiffLayout layout;
    int height = 0, rows = 0;
    std::uint32_t stripRows = 1, strips = 0;  // strips written
    std::vector<std::uint8_t> strip;          // its lines as row() took them
    std::unique_ptr<OrderedWork<std::vector<std::uint8_t>>> work;

    explicit State(const std::filesystem::path& path) : file(path) {}
    // work goes before the TIFF is closed. tif is null if opening failed or commit() has already
    // closed it.
    ~State() {
        work.reset();
        if (tif) TIFFClose(tif);
    }
    // As in PngWriter, errno is preferred, so it is cleared before the libtiff calls. Otherwise
    // the message is the one libtiff left on the calling thread.
    [[noreturn]] void fail() {
        const int err = errno;
        throw ToolError(write_error(file.target(), err ? errno_text(err) : tiffMessage));
    }
    // The encoded strips done, in order.
    void write_strips(bool wait) {
        while (true) {
            std::optional<std::vector<std::uint8_t>> s;
            try {
                s = work->next(wait);
            } catch (const std::exception& e) {
                throw ToolError(write_error(file.target(), e.what()));
            }
            if (!s) return;
            errno = 0;
            // The strips are already LZW data, so they are written raw. Numbers are given out as
            // results arrive, which is correct only because they arrive in the order row()
            // submitted them.
            if (TIFFWriteRawStrip(tif, strips++, s->data(), static_cast<tmsize_t>(s->size())) < 0) fail();
        }
    }
};

TiffWriter::TiffWriter(const std::filesystem::path& path, Kind kind, int width, int height, Dpi dpi,
                       std::span<const std::uint8_t> iccProfile, int threads)
    : st_(std::make_unique<State>(path)) {
    // The handlers are global to the process, so they are set once, however many writers exist or
    // start at the same time. Warnings are dropped.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(tiff_error);
    });
    State& s = *st_;
    TiffLayout& l = s.layout;
    l.kind = kind;
    l.width = width;
    // For width 13, a Cmyk1 line has a stride of 2, takes 4 * 2 = 8 bytes in and 7 in the file;
    // Black1 takes 2 and 2, Cmyk8 52 and 52.
    l.stride = (static_cast<std::size_t>(width) + 7) / 8;
    l.inBytes = kind == Kind::Cmyk1 ? 4 * l.stride : kind == Kind::Black1 ? l.stride : static_cast<std::size_t>(width) * 4;
    l.lineBytes = kind == Kind::Cmyk1 ? (static_cast<std::size_t>(width) + 1) / 2 : l.inBytes;
    s.height = height;
    // Strips of about this much each: encoded side by side, and long enough
    // for LZW's table to pay.
    constexpr std::size_t kStripBytes = std::size_t{256} << 10;
    // Cmyk8 at width 4000 has lines of 16000 bytes, so 262144 / 16000 gives 16 rows. A line longer
    // than the target still gets a strip of one row, and a low image gets no more rows than its
    // height. The inner max keeps the clamp's upper bound from falling below its lower one.
    s.stripRows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kStripBytes / std::max<std::size_t>(1, l.lineBytes), 1, static_cast<std::size_t>(std::max(1, height))));
    s.work = std::make_unique<OrderedWork<std::vector<std::uint8_t>>>(threads);
    errno = 0;
    s.tif = TIFFFdOpen(s.file.fd(), path.c_str(), "w");
    if (!s.tif) s.fail();
    // Released only once the open has succeeded; until then the PendingFile still owns the
    // descriptor.
    s.file.release_fd();  // TIFFClose closes it
    bool ok = set_tiff_layout(s.tif, l, static_cast<std::uint32_t>(height), s.stripRows);
    if (dpi.x > 0 && dpi.y > 0)
        ok = ok && TIFFSetField(s.tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             TIFFSetField(s.tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi.x)) &&
             TIFFSetField(s.tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi.y));
    if (!iccProfile.empty())
        ok = ok && TIFFSetField(s.tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(iccProfile.size()),
                                iccProfile.data());
    if (!ok) s.fail();
}

TiffWriter::~TiffWriter() = default;

// Cmyk1 takes four pointers, in the order C, M, Y, K, each to stride bytes. The other kinds read
// only planes[0], which must hold a full line. The data is copied, so the buffers may be reused
// after the call.
void TiffWriter::row(const std::uint8_t* const* planes) {
    State& s = *st_;
    const TiffLayout& l = s.layout;
    if (s.rows == s.height)
        throw ToolError(write_error(s.file.target(), "more rows than its " + std::to_string(s.height)));
    const std::size_t at = s.strip.size();
    s.strip.resize(at + l.inBytes);
    if (l.kind == Kind::Cmyk1)
        for (int k = 0; k < 4; ++k) std::memcpy(&s.strip[at + static_cast<std::size_t>(k) * l.stride], planes[k], l.stride);
    else
        std::memcpy(&s.strip[at], planes[0], l.inBytes);
    ++s.rows;
    if (s.strip.size() < s.stripRows * l.inBytes && s.rows < s.height) return;
    // The task owns its lines and a copy of the layout, so the worker touches nothing in State
    // while later rows are added.
    s.work->submit([layout = l, lines = std::move(s.strip)] { return encode_strip(layout, lines); });
    s.strip = {};
    s.strip.reserve(s.stripRows * l.inBytes);
    s.write_strips(false);
}

void TiffWriter::commit() {
    State& s = *st_;
    if (s.rows != s.height)
        throw ToolError(write_error(s.file.target(), "given " + std::to_string(s.rows) + " of its " +
                                                         std::to_string(s.height) + " rows"));
    s.write_strips(true);
    errno = 0;
    // TIFFClose returns nothing, so the flush is where a failed write can be noticed. errno is
    // kept aside because closing may change it, and put back for fail().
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
        // The cast comes first so that the product is computed in size_t: 30000 by 30000 pixels at
        // 4 bytes is 3.6 billion, too much for an int. cmyk must hold width * height * 4 bytes.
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
    // write() may accept only part of the data, so the loop continues from what was taken. A call
    // interrupted by a signal is repeated, while a result of 0 counts as a failure and cannot loop
    // forever. Empty input skips the loop and commits an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ToolError(write_error(path, errno_text(errno)));
        done += static_cast<std::size_t>(n);
    }
    file.commit();
}

// The wanted extensions must be in lower case and include the dot, as only the path's own is
// lowered: "A.PNG" matches ".png". Only the last extension counts, and a name without one matches
// nothing unless an empty string is wanted.
void require_extension(const std::filesystem::path& path, std::initializer_list<const char*> wanted,
                       const std::string& what) {
    std::string ext = path.extension().string();
    // tolower() is undefined for negative values, which a plain char outside ASCII can have, hence
    // the unsigned cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : wanted)
        if (ext == w) return;
    std::string names;
    for (const char* w : wanted) names += (names.empty() ? "" : " or ") + std::string(w);
    throw ToolError(path.string() + ": this command writes " + what + "; name the output " + names,
                    kExitUsage);
}

}  // namespace kavrin::driver
