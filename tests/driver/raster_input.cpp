// 8-bit CUPS and PWG raster in: the one header check and its bounds, lines
// as the chain takes them, and the reader's verdict on every way a stream
// can end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "input_line.h"
#include "raster_check.h"
#include "raster_reader.h"
#include "support/raster_fixtures.h"

using namespace kavrin::driver;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 720 x 720 dpi default is a resolution the default limits take, so a case built on it and
// changed in one field is refused for that field and not for its resolution.
cups_page_header2_t header(unsigned space, unsigned width, unsigned height, unsigned xdpi = 720,
                           unsigned ydpi = 720) {
    return test::raster_header(space, width, height, xdpi, ydpi);
}

// Takes the header by value, so one base header can serve many table rows: the change lands on the
// copy and the caller's header keeps its values.
template <class Change>
cups_page_header2_t changed(cups_page_header2_t h, Change change) {
    change(h);
    return h;
}

// A page's header and pixels; a header libcups itself refuses (a height of
// 0, a line size that is no whole number of pixels) is written as it is.
struct Page {
    cups_page_header2_t header;
    Bytes pixels;
};

// The pixel buffer is sized from the header's own line size, so a test that later alters the
// header has to adjust or clear the pixels itself.
Page page(unsigned space, unsigned width, unsigned height, unsigned seed) {
    Page p{header(space, width, height), {}};
    p.pixels.resize(std::size_t{p.header.cupsBytesPerLine} * height);
    // Out of every 15 bytes the first 5 repeat the seed and the next 10 step by 7. With seed 1,
    // bytes 0 to 4 are 1, bytes 5 and 6 are 36 and 43, and byte 15 starts the next run, so a
    // compressing writer meets both repeats and changing data.
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>(i / 5 % 3 == 0 ? seed : i * 7 + seed);  // runs and literals
    return p;
}

// The write callback for cupsRasterOpenIO: the context pointer is the Bytes being filled, and
// returning n reports the whole block as written.
ssize_t append(void* to, unsigned char* bytes, std::size_t n) {
    static_cast<Bytes*>(to)->insert(static_cast<Bytes*>(to)->end(), bytes, bytes + n);
    return static_cast<ssize_t>(n);
}

// Writes the pages through libcups into memory. With pageEnds given, it notes the stream's length
// after each page, which gives the offsets where a cut falls between pages.
Bytes stream(cups_mode_t mode, const std::vector<Page>& pages, std::vector<std::size_t>* pageEnds = nullptr) {
    Bytes out;
    cups_raster_t* r = cupsRasterOpenIO(append, &out, mode);
    // Each page is copied because the libcups write calls take non-const pointers while the
    // caller's pages are const.
    for (Page p : pages) {
        cupsRasterWriteHeader2(r, &p.header);
        // A page whose pixels were cleared adds its header alone to the stream.
        if (!p.pixels.empty()) cupsRasterWritePixels(r, p.pixels.data(), static_cast<unsigned>(p.pixels.size()));
        if (pageEnds) pageEnds->push_back(out.size());
    }
    cupsRasterClose(r);
    return out;
}

// What the reader makes of bytes handed over `chunk` at a time.
struct Verdict {
    int pages = 0;      // headers read, every line of each read
    bool end = false;   // a clean end after them
    std::string error;  // else why not
};

// Drives a reader the way a caller must: next_page, then exactly cupsHeight calls of read_line,
// and again until next_page gives something other than Page.
Verdict read_all(const Bytes& bytes, std::size_t chunk) {
    std::size_t at = 0;
    RasterReader reader([&](unsigned char* buffer, std::size_t length) -> ssize_t {
        // A read gives the least of what was asked, the chunk size and what is left. Once the
        // bytes run out this is 0, which is how the callback signals the end of the input.
        const std::size_t n = std::min({length, chunk, bytes.size() - at});
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for no bytes.
        if (n != 0) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    });
    Verdict v;
    cups_page_header2_t h;
    // Both End and Failed leave this loop; the error text read below tells them apart.
    for (RasterReader::Next next; (next = reader.next_page(h)) == RasterReader::Next::Page;) {
        Bytes line(h.cupsBytesPerLine);
        // A line that fails returns at once, before the count goes up, so a page cut in its pixels
        // is not counted.
        for (unsigned y = 0; y < h.cupsHeight; ++y)
            if (!reader.read_line(line)) return {v.pages, false, reader.error()};
        ++v.pages;
    }
    v.end = reader.error().empty();
    v.error = reader.error();
    // The reader's own count has to match the pages read here. The early return for a broken line
    // skips this comparison.
    EXPECT_EQ(reader.pages(), v.pages);
    return v;
}

const cups_mode_t kModes[] = {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED, CUPS_RASTER_WRITE_PWG};
// Chunks of 1 and 7 bytes split headers and lines across many reads, while 1 << 20 is larger than
// any stream built here, so only the reader's own request limits a read.
const std::size_t kChunks[] = {1, 7, 4096, 1 << 20};

}  // namespace

// Each row pairs a header with a piece of the expected refusal, and an empty piece means the
// header is taken. The grey and colour spaces are then followed into InputPage.
TEST(RasterCheck, TakesEightBitChunkedRgbGreyAndBlack) {
    const RasterLimits limits;
    const auto rgb = header(CUPS_CSPACE_RGB, 100, 50);
    // 301 bytes is one more than the 3 x 100 of an RGB line. The two raw values keep the low bits
    // of accepted ones (0x40000012 ends in 18, CUPS_CSPACE_SW; 0x80000000 ends in 0, chunked), so
    // a check that dropped the high bits would let them through.
    const std::pair<cups_page_header2_t, const char*> table[] = {
        {rgb, ""},
        {header(CUPS_CSPACE_SRGB, 100, 50, 720, 360), ""},
        {header(CUPS_CSPACE_W, 100, 50, 1440, 720), ""},
        {header(CUPS_CSPACE_SW, 100, 50, 360, 360), ""},
        {header(CUPS_CSPACE_K, 100, 50), ""},
        {changed(rgb, [](auto& x) { x.cupsBitsPerColor = 16; }), "16 bits per colour"},
        {changed(header(CUPS_CSPACE_K, 8, 8), [](auto& x) { x.cupsBitsPerColor = 1; }), "1 bits per colour"},
        {changed(rgb, [](auto& x) { x.cupsColorOrder = CUPS_ORDER_PLANAR; }), "colour order 2"},
        {changed(rgb, [](auto& x) { x.cupsColorOrder = CUPS_ORDER_BANDED; }), "colour order 1"},
        {header(CUPS_CSPACE_CMYK, 100, 50), "colour space 6"},
        {header(CUPS_CSPACE_ADOBERGB, 100, 50), "colour space 20"},
        // a value no enumerator has (found by fuzzing: reading it as the enum is undefined)
        {changed(rgb, [](auto& x) { const unsigned v = 0x40000012; std::memcpy(&x.cupsColorSpace, &v, sizeof v); }),
         "colour space 1073741842"},
        {changed(rgb, [](auto& x) { const unsigned v = 0x80000000; std::memcpy(&x.cupsColorOrder, &v, sizeof v); }),
         "colour order 2147483648"},
        {changed(rgb, [](auto& x) { x.cupsBitsPerPixel = 32; }), "32 bits per pixel"},
        {changed(header(CUPS_CSPACE_K, 100, 50), [](auto& x) { x.cupsBitsPerPixel = 24; }), "24 bits per pixel"},
        {changed(rgb, [](auto& x) { x.cupsBytesPerLine = 301; }), "301 bytes a line for 100 pixels"},
        {changed(rgb, [](auto& x) { x.cupsHeight = 0; }), "an empty page"},
        {changed(rgb, [](auto& x) { x.cupsWidth = 0; }), "an empty page"},
        {header(CUPS_CSPACE_SRGB, 100, 50, 300, 300), "resolution 300 x 300 dpi"},
        {changed(rgb, [](auto& x) { x.HWResolution[1] = 1440; }), "resolution 720 x 1440 dpi"},
    };
    for (const auto& [h, problem] : table) {
        const std::string why = check_header(h, limits);
        // The accepted rows need a comparison of their own, because searching for an empty string
        // succeeds in any text and would pass a refusal.
        if (*problem == '\0') {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(problem), std::string::npos) << problem << ": " << why;
        }
    }
    // With the built-in resolutions no longer required, 600 x 600 passes; the limits used for the
    // table above do require them.
    RasterLimits anyResolution;
    anyResolution.builtinResolutions = false;
    EXPECT_EQ(check_header(header(CUPS_CSPACE_SRGB, 100, 50, 600, 600), anyResolution), "");

    const std::pair<unsigned, Samples> spaces[] = {{CUPS_CSPACE_RGB, Samples::Rgb},
                                                   {CUPS_CSPACE_SRGB, Samples::Rgb},
                                                   {CUPS_CSPACE_W, Samples::Grey},
                                                   {CUPS_CSPACE_SW, Samples::Grey},
                                                   {CUPS_CSPACE_K, Samples::Black}};
    for (const auto& [space, samples] : spaces) {
        // Width, height and the two resolutions all differ, so a pair that got swapped on the way
        // would show.
        const InputPage p = input_page(header(space, 33, 9, 1440, 720));
        EXPECT_EQ(p.samples, samples) << space;
        EXPECT_EQ(p.width, 33u);
        EXPECT_EQ(p.height, 9u);
        EXPECT_EQ(p.xResolution, 1440);
        EXPECT_EQ(p.yResolution, 720);
        // Black counts as a grey page too: only the RGB spaces give false.
        EXPECT_EQ(grey_page(header(space, 1, 1)), samples != Samples::Rgb);
    }
}

TEST(RasterCheck, BoundsTakeTheirOwnValueAndRefuseOneMore) {
    const RasterLimits limits;
    // The table below is written with the constants but checked against the limits object, so its
    // defaults must be the same numbers.
    ASSERT_EQ(limits.maxLineDots, kMaxLineDots);
    ASSERT_EQ(limits.maxPageLines, kMaxPageLines);
    ASSERT_EQ(limits.maxPageDots, kMaxPageDots);
    const std::uint32_t square = 16384;  // 16384 x 16384 is the dot bound exactly
    // The square must stay inside both side bounds; otherwise the rows one past it could be
    // refused for a side and would no longer test the dot bound.
    static_assert(std::uint64_t{square} * square == kMaxPageDots && square <= kMaxLineDots &&
                  square <= kMaxPageLines);
    // The 1 x 268435456 page has exactly the permitted 16384 x 16384 dots and is refused for its
    // lines alone. The last row's sides multiply to 1 in 32-bit arithmetic, so the product cannot
    // be formed in that width.
    const struct {
        std::uint32_t width, height;
        bool taken;
    } table[] = {
        {kMaxLineDots, 1, true},           {kMaxLineDots + 1, 1, false},
        {1, kMaxPageLines, true},          {1, kMaxPageLines + 1, false},
        {square, square, true},            {square, square + 1, false},
        {square + 1, square, false},       {kMaxLineDots, 7767, true},  // 268,427,520 dots
        {kMaxLineDots, 7768, false},       {1, 268435456, false},       // the 511 s page
        {4294967295u, 4294967295u, false},
    };
    for (const auto& c : table) {
        const std::string why = check_header(header(CUPS_CSPACE_K, c.width, c.height), limits);
        EXPECT_EQ(why.empty(), c.taken) << c.width << " x " << c.height << ": " << why;
        if (!c.taken) {
            EXPECT_NE(why.find("more than the driver's bound"), std::string::npos) << why;
        }
    }
    // The page bound is checked on a bare count, so no stream of that many pages has to be built.
    EXPECT_EQ(check_page_count(kMaxJobPages, limits), "");
    EXPECT_NE(check_page_count(kMaxJobPages + 1, limits).find("more than 10000 pages"), std::string::npos);
}

TEST(InputLine, LinesBecomeWhatTheChainTakes) {
    const std::uint8_t rgb[] = {255, 0, 0, 10, 20, 30};
    const std::uint8_t grey[] = {0, 200};
    std::uint8_t out[6] = {};
    const InputPage rgbPage{Samples::Rgb, 2, 1, 720, 720};
    convert_line(rgbPage, false, rgb, out);
    EXPECT_TRUE(std::equal(rgb, rgb + 6, out));
    convert_line(rgbPage, true, rgb, out);
    // The weights 54, 183 and 19 add up to 256 and the 128 rounds to nearest. Pure red gives 13898
    // >> 8 = 54, and the second pixel 4898 >> 8 = 19.
    EXPECT_EQ(out[0], (54 * 255 + 128) >> 8);
    EXPECT_EQ(out[1], (54 * 10 + 183 * 20 + 19 * 30 + 128) >> 8);
    const InputPage greyPage{Samples::Grey, 2, 1, 720, 720};
    convert_line(greyPage, false, grey, out);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0, 0, 0, 200, 200, 200}));
    convert_line(greyPage, true, grey, out);
    // A mono line takes one byte a dot, so only the first two bytes of the buffer belong to this
    // result.
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0, 200}));
    const InputPage blackPage{Samples::Black, 2, 1, 720, 720};  // K: 0 is no ink, white
    convert_line(blackPage, true, grey, out);
    // Black is inverted into lightness: 255 - 0 = 255 and 255 - 200 = 55.
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{255, 55}));
    convert_line(blackPage, false, grey, out);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{255, 255, 255, 55, 55, 55}));
}

// The stream cut after every byte: only a cut at a page boundary is a clean
// end, whatever the stream's kind and however the bytes arrive.
TEST(RasterReader, OnlyACutAtAPageBoundaryIsACleanEnd) {
    for (cups_mode_t mode : kModes) {
        std::vector<std::size_t> ends;
        const Bytes whole = stream(mode, {page(CUPS_CSPACE_SRGB, 5, 3, 1), page(CUPS_CSPACE_SW, 9, 4, 2)}, &ends);
        ASSERT_EQ(ends.size(), 2u);
        // Closing the raster must add no bytes, or the end of page 2 would not be the end of the
        // stream and the checks below would be off.
        ASSERT_EQ(ends[1], whole.size());
        for (std::size_t chunk : kChunks) {
            for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", chunk " + std::to_string(chunk) + ", cut " +
                             std::to_string(cut) + " of " + std::to_string(whole.size()));
                const Verdict v = read_all(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), chunk);
                const int pages = cut >= ends[1] ? 2 : cut >= ends[0] ? 1 : 0;
                EXPECT_EQ(v.pages, pages) << v.error;
                // A cut at 0 also lies before a page, yet it is expected to fail: an input with no
                // bytes is an error, not a job of no pages.
                EXPECT_EQ(v.end, cut == ends[0] || cut == ends[1]) << v.error;
                if (cut == 0) {
                    EXPECT_EQ(v.error, "the input is empty");
                } else if (cut < 4) {
                    // One to three bytes cannot hold the 4-byte sync word that opens a raster
                    // stream.
                    EXPECT_EQ(v.error, "the input is not CUPS raster");
                } else if (!v.end && pages == 1) {
                    // rfind from position 0 tests only whether the text starts with the phrase, so
                    // the rest of the message is free to say where in page 2 the input stopped.
                    EXPECT_EQ(v.error.rfind("page 2: the input ends", 0), 0u) << v.error;
                }
            }
        }
    }
}

TEST(RasterReader, TrailingBytesAndHeadersLibcupsRefusesAreFailures) {
    const Page one = page(CUPS_CSPACE_RGB, 6, 2, 3);
    Page zeroHeight = page(CUPS_CSPACE_RGB, 6, 2, 4);
    zeroHeight.header.cupsHeight = 0;
    zeroHeight.pixels.clear();
    Page oddLine = page(CUPS_CSPACE_RGB, 6, 2, 5);
    oddLine.header.cupsBytesPerLine = 17;  // no whole number of 3-byte pixels
    oddLine.pixels.clear();  // (libcups's compressing writer reads past such a line)
    for (cups_mode_t mode : kModes) {
        const Bytes first = stream(mode, {one});
        struct Case {
            const char* what;
            Bytes bytes;
            const char* says;
        };
        std::vector<Case> table;
        // A version 2 page header is 1796 bytes, so the sizes fall one short of it, on it and one
        // past it, besides a few bytes and far more than a header.
        for (std::size_t n : {1u, 4u, 100u, 1795u, 1796u, 1797u, 5000u}) {
            Bytes b = first;
            for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 37 + 1));
            // Only the page number is required here, since this one row text has to hold for every
            // length and mode.
            table.push_back({"garbage", b, "page 2: "});
        }
        Bytes zeros = first;
        zeros.resize(first.size() + 4);  // a few zero bytes after the last page
        table.push_back({"zeros", zeros, "page 2: the input ends inside the page header"});
        for (const Page* p : {&zeroHeight, &oddLine}) {
            // The good page in front must still be read in full, which is why each case expects a
            // count of exactly 1.
            const Bytes both = stream(mode, {one, *p});
            table.push_back({"refused header", both, "page 2: the page header is not valid CUPS raster"});
        }
        for (const Case& c : table) {
            for (std::size_t chunk : kChunks) {
                SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode) + ", chunk " +
                             std::to_string(chunk) + ", " + std::to_string(c.bytes.size()) + " bytes");
                const Verdict v = read_all(c.bytes, chunk);
                EXPECT_EQ(v.pages, 1);
                EXPECT_FALSE(v.end);
                EXPECT_EQ(v.error.rfind(c.says, 0), 0u) << v.error;
            }
        }
    }
}

TEST(RasterReader, ReadErrorsAndMisuseAreReportedNotHidden) {
    const Bytes bytes = stream(CUPS_RASTER_WRITE_PWG, {page(CUPS_CSPACE_SRGB, 4, 4, 9), page(CUPS_CSPACE_SRGB, 4, 4, 9)});
    // The failures fall before the first byte, inside the 4-byte sync word, inside the first page
    // header, and 5 bytes before the end of the second page.
    for (std::size_t failAt : {std::size_t{0}, std::size_t{2}, std::size_t{100}, bytes.size() - 5}) {
        std::size_t at = 0;
        RasterReader reader([&](unsigned char* buffer, std::size_t length) -> ssize_t {
            if (at >= failAt) {
                errno = EIO;
                return -1;
            }
            // The read that reaches failAt is cut short and succeeds; the error comes with the
            // call after it, as a device would report it.
            const std::size_t n = std::min(length, failAt - at);
            if (n != 0) std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return static_cast<ssize_t>(n);
        });
        cups_page_header2_t h;
        bool failed = false;
        // If the reader took the error for an end of input, the loop would stop on End with failed
        // still false, and the check below would catch it.
        for (RasterReader::Next next; !failed && (next = reader.next_page(h)) != RasterReader::Next::End;) {
            failed = next == RasterReader::Next::Failed;
            Bytes line(h.cupsBytesPerLine);
            for (unsigned y = 0; !failed && y < h.cupsHeight; ++y) failed = !reader.read_line(line);
        }
        EXPECT_TRUE(failed) << failAt;
        // From the fifth byte on, the message must also carry the colon after these words.
        EXPECT_NE(reader.error().find(failAt < 4 ? "cannot read the input" : "cannot read the input: "),
                  std::string::npos)
            << failAt << ": " << reader.error();
    }
    // a page asked for before the last one was read; a line past the height
    std::size_t at = 0;
    RasterReader reader([&](unsigned char* buffer, std::size_t length) -> ssize_t {
        const std::size_t n = std::min(length, bytes.size() - at);
        if (n != 0) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    });
    cups_page_header2_t h;
    ASSERT_EQ(reader.next_page(h), RasterReader::Next::Page);
    Bytes line(h.cupsBytesPerLine);
    ASSERT_TRUE(reader.read_line(line));
    // One of the page's 4 lines has been read, so asking for the next page is refused instead of
    // skipping the other three.
    EXPECT_EQ(reader.next_page(h), RasterReader::Next::Failed);
    EXPECT_NE(reader.error().find("before this one was read"), std::string::npos) << reader.error();
    EXPECT_FALSE(reader.read_line(line)) << "a failed reader stays failed";

    // The new callback captures the same offset, so it must go back to 0 before the second reader
    // starts.
    at = 0;
    RasterReader whole([&](unsigned char* buffer, std::size_t length) -> ssize_t {
        const std::size_t n = std::min(length, bytes.size() - at);
        if (n != 0) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    });
    ASSERT_EQ(whole.next_page(h), RasterReader::Next::Page);
    for (unsigned y = 0; y < h.cupsHeight; ++y) ASSERT_TRUE(whole.read_line(line));
    // A second page follows in the stream, yet a fifth line must not run on into it.
    EXPECT_FALSE(whole.read_line(line));
    EXPECT_EQ(whole.error(), "page 1: no line is left to read");
}
