// PNGs compressed in slices on several threads: every slice layout decodes
// to the rows given, the stream is one valid zlib stream, and the bytes do
// not depend on the number of threads.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver_error.h"
#include "image_input.h"
#include "image_io.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

using namespace kavrin::driver;
namespace fs = std::filesystem;

namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The IDAT chunks' data joined, and how many chunks there were.
std::string image_data(const std::string& png, int* chunks) {
    std::string data;
    *chunks = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            data += png.substr(at + 8, length);
            ++*chunks;
        }
        at += 12 + length;
    }
    return data;
}

// The rows as libpng decodes them, packed as written.
std::vector<std::uint8_t> decode_rows(const fs::path& path, int* width, int* height) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return {};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    rows.resize(rowBytes * static_cast<std::size_t>(*height));
    for (int y = 0; y < *height; ++y) png_read_row(png, &rows[rowBytes * static_cast<std::size_t>(y)], nullptr);
    png_read_end(png, nullptr);  // the rest of the stream, its checksum included
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rows;
}

// Gradients across and down, flat runs and noise, so that rows take every
// filter the writer chooses between.
std::vector<std::uint8_t> pattern(std::size_t rowBytes, int height) {
    std::vector<std::uint8_t> v(rowBytes * static_cast<std::size_t>(height));
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t b = 0;
            switch ((y / 3 + x / 40) % 4) {
                case 0: b = static_cast<std::uint8_t>(x * 5); break;
                case 1: b = static_cast<std::uint8_t>(y * 7 + x / 3); break;
                case 2: b = 200; break;
                default: b = static_cast<std::uint8_t>(seed >> 24); break;
            }
            v[static_cast<std::size_t>(y) * rowBytes + x] = b;
        }
    return v;
}

struct SliceCase {
    const char* name;
    PngWriter::Kind kind;
    int width, height;
    std::size_t sliceBytes;
    bool sliced;  // more than one slice
    bool filter = true;
};

}  // namespace

TEST(PngSlices, DecodeToTheRowsGivenWithTheSameBytesForAnyThreads) {
    using K = PngWriter::Kind;
    // Rgb8 20 wide: 61 bytes a filtered row, so 183 bytes are 3 rows a slice.
    const SliceCase cases[] = {
        {"rgb-one-row", K::Rgb8, 20, 1, 183, false},
        {"rgb-one-slice-exactly", K::Rgb8, 20, 3, 183, false},
        {"rgb-slice-bound-minus-one", K::Rgb8, 20, 8, 183, true},
        {"rgb-slice-bound", K::Rgb8, 20, 9, 183, true},
        {"rgb-slice-bound-plus-one", K::Rgb8, 20, 10, 183, true},
        {"rgb-slice-smaller-than-a-row", K::Rgb8, 20, 7, 10, true},
        {"rgb-one-pixel", K::Rgb8, 1, 1, 183, false},
        {"rgb-default-slices", K::Rgb8, 300, 700, PngOptions{}.sliceBytes, true},
        {"rgb-unfiltered", K::Rgb8, 20, 10, 183, true, false},
        // 1-bit: 13 dots are 2 bytes, 3 a filtered row, 4 rows a slice.
        {"plane-one-row", K::Plane1, 13, 1, 12, false},
        {"plane-slice-bound-minus-one", K::Plane1, 13, 11, 12, true},
        {"plane-slice-bound", K::Plane1, 13, 12, 12, true},
        {"plane-slice-bound-plus-one", K::Plane1, 13, 13, 12, true},
        {"plane-one-dot", K::Plane1, 1, 1, 12, false},
        {"plane-default-slices", K::Plane1, 11520, 900, PngOptions{}.sliceBytes, true},
    };
    TempDir dir{"pngslices"};
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool plane = c.kind == K::Plane1;
        const std::size_t rowBytes = plane ? (static_cast<std::size_t>(c.width) + 7) / 8 : c.width * 3u;
        std::vector<std::uint8_t> rows = pattern(rowBytes, c.height);
        if (plane && c.width % 8)  // bits past the last dot are no pixel's: libpng reads them as 0
            for (int y = 0; y < c.height; ++y)
                rows[rowBytes * static_cast<std::size_t>(y + 1) - 1] &= static_cast<std::uint8_t>(0xFF00u >> (c.width % 8));
        std::string first;
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            const fs::path path = dir.path / (std::string(c.name) + "-" + std::to_string(threads) + ".png");
            PngWriter w(path, c.kind, c.width, c.height, {720, 360},
                        {.compression = 3, .threads = threads, .filter = c.filter, .sliceBytes = c.sliceBytes});
            for (int y = 0; y < c.height; ++y) w.row(&rows[rowBytes * static_cast<std::size_t>(y)]);
            w.commit();

            int width = 0, height = 0;
            EXPECT_EQ(decode_rows(path, &width, &height), rows);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            const std::string bytes = file_text(path);
            if (threads == 1) {
                first = bytes;
                // One zlib stream, its Adler-32 right, holding every filtered row.
                int chunks = 0;
                const std::string data = image_data(bytes, &chunks);
                std::vector<std::uint8_t> raw((rowBytes + 1) * static_cast<std::size_t>(c.height) + 1);
                uLongf size = raw.size();
                EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
                EXPECT_EQ(size, raw.size() - 1);
                EXPECT_EQ(chunks > 1, c.sliced) << chunks << " IDAT chunks";
            } else {
                EXPECT_TRUE(bytes == first) << "the file differs from the one-thread writer's";
            }
        }
    }
    // libvips (the tool's reader) sees the same pixels.
    const fs::path rgb = dir.path / "rgb-slice-bound-plus-one-8.png";
    const RgbImage back = read_image(rgb);
    EXPECT_EQ(back.pixels, pattern(60, 10));
}

TEST(PngSlices, FailuresReachTheCallerAndLeaveNoFile) {
    TempDir dir{"pngslices"};
    const std::vector<std::uint8_t> row(30, 7);
    {
        PngWriter w(dir.path / "short.png", PngWriter::Kind::Rgb8, 10, 4, {}, {.threads = 2, .sliceBytes = 64});
        w.row(row.data());
        w.row(row.data());
        EXPECT_THROW(w.commit(), ToolError);
    }
    {
        PngWriter w(dir.path / "over.png", PngWriter::Kind::Rgb8, 10, 1, {}, {.threads = 2, .sliceBytes = 64});
        w.row(row.data());
        EXPECT_THROW(w.row(row.data()), ToolError);
    }
    {
        // zlib refuses the level on a compressing thread: the writer's caller hears of it.
        PngWriter w(dir.path / "refused.png", PngWriter::Kind::Rgb8, 10, 6, {},
                    {.compression = 42, .threads = 2, .sliceBytes = 64});
        try {
            for (int y = 0; y < 6; ++y) w.row(row.data());
            w.commit();
            ADD_FAILURE() << "a slice zlib refused was written";
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find("refused.png"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(file_names(dir.path), std::vector<std::string>{});
}
