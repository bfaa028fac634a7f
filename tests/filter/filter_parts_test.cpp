// The filter's pieces: output headers and line encodings, and the options
// (the header check is the driver's: tests/driver).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "filter_options.h"
#include "filter_support.h"
#include "raster_out.h"

namespace {

using kavrin::raster::PlaneOrder;

// One 10-dot line goes through three layouts, and the header fields are checked before the bytes.
// The page is 10 dots wide and its planes are padded to whole bytes, so a plane takes 2 bytes and
// the four planes 8.
TEST(RasterOut, HeadersAndLineEncodings) {
    // 10 dots: C on dots 0 and 9, M on 1, Y on 2 and 9, K on 3 and 8
    const std::vector<std::uint8_t> rows = {0x80, 0x40, 0x40, 0x00, 0x20, 0x40, 0x10, 0x80};
    // The expected header fields and the encoded line for one layout; order_ is the cupsColorOrder
    // number that the PlaneOrder in order must turn into.
    struct Case {
        bool mono;
        PlaneOrder order;
        unsigned space, order_, bpp, bytes;
        std::vector<std::uint8_t> line;
    };
    // Chunked packs four bits a dot, C highest and K lowest: dots 0 and 1 are 1000 and 0100,
    // giving 0x84, and dots 8 and 9 are 0001 and 1010, giving 0x1A. Ten dots of 4 bits fill 5
    // bytes. Banded keeps the planes one after the other, so its line equals rows, and the mono
    // line is the first plane's 2 bytes.
    const Case table[] = {
        {false, PlaneOrder::chunked, CUPS_CSPACE_CMYK, 0, 4, 5, {0x84, 0x21, 0x00, 0x00, 0x1A}},
        {false, PlaneOrder::banded, CUPS_CSPACE_CMYK, 1, 1, 8, rows},
        {true, PlaneOrder::chunked, CUPS_CSPACE_K, 0, 1, 2, {0x80, 0x40}},
    };
    const cups_page_header2_t in = filtertest::page_header(CUPS_CSPACE_RGB, 10, 3);
    for (const Case& c : table) {
        const cups_page_header2_t h = kavrin::raster::output_header(in, c.mono, c.order);
        EXPECT_EQ(h.cupsColorSpace, c.space);
        EXPECT_EQ(h.cupsColorOrder, c.order_);
        EXPECT_EQ(h.cupsBitsPerColor, 1u);
        EXPECT_EQ(h.cupsBitsPerPixel, c.bpp);
        EXPECT_EQ(h.cupsBytesPerLine, c.bytes);
        EXPECT_EQ(h.cupsNumColors, c.mono ? 1u : 4u);
        EXPECT_EQ(h.HWResolution[0], 720u) << "the rest of the header is the input's";
        // No expected line holds 0xEE, so a byte that encode_line leaves unwritten shows up, even
        // where a zero is due.
        std::vector<std::uint8_t> out(h.cupsBytesPerLine, 0xEE);
        kavrin::raster::encode_line(h, rows, out);
        EXPECT_EQ(out, c.line);
    }
}

// Write callback for cupsRasterOpenIO: the context pointer is the vector that collects the stream.
// Returning n tells CUPS that the whole block was taken; a smaller count would read as a failed
// write.
ssize_t append_to(void* bytes, unsigned char* data, std::size_t n) {
    static_cast<std::vector<std::uint8_t>*>(bytes)->insert(static_cast<std::vector<std::uint8_t>*>(bytes)->end(),
                                                           data, data + n);
    return static_cast<ssize_t>(n);
}

// Each page takes two paths with the same lines: through a PageEncoder of its own, its bytes
// appended after stream_start(), and through a PageRaster that one CUPS writer later writes in
// table order. Both streams must agree byte for byte.
TEST(RasterOut, PagesCompressedApartMakeTheStreamOfOneWriter) {
    // every layout, odd widths, copies, and lines the compression treats
    // apart: repeats (also across a page's end), runs, noise, all white
    struct Case {
        bool mono;
        PlaneOrder order;
        unsigned width, height, copies;
    };
    // Width 301 gives 38 bytes a plane with unused bits in the last one, and width 1 a single
    // byte. Copies of 0 must come back as 1. The first layout returns at the end, so it is also
    // encoded after other pages.
    const Case table[] = {{false, PlaneOrder::chunked, 301, 70, 1}, {false, PlaneOrder::banded, 64, 40, 3},
                          {true, PlaneOrder::chunked, 9, 300, 0},   {false, PlaneOrder::chunked, 1, 2, 2},
                          {false, PlaneOrder::chunked, 301, 70, 1}};
    // The fixed seed makes the noise the same on every run, so a mismatch can be repeated.
    std::mt19937 random(5);
    std::vector<kavrin::raster::PageRaster> whole;
    std::vector<std::uint8_t> apart = kavrin::raster::stream_start();
    for (const Case& c : table) {
        cups_page_header2_t in = filtertest::page_header(CUPS_CSPACE_RGB, c.width, c.height);
        in.NumCopies = c.copies;
        const cups_page_header2_t h = kavrin::raster::output_header(in, c.mono, c.order);
        whole.emplace_back(h);
        kavrin::raster::PageEncoder encoder(h);
        // Bytes of one line with its planes side by side, each rounded up to whole bytes: 9 mono
        // dots take 2 bytes, 301 dots in four planes 152.
        const std::size_t rowBytes = (c.width + 7) / 8 * (c.mono ? 1 : 4);
        std::vector<std::uint8_t> rows(rowBytes);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            // The pattern changes every 7 lines: 0 to 6 white, 7 to 13 the same again, 14 to 20
            // runs of five equal bytes, 21 to 27 fresh noise, then white again. A 70-line page
            // ends in the repeat of a white line and the next page starts white, so equal lines
            // meet at the page boundary.
            switch (y / 7 % 4) {
                case 0: std::fill(rows.begin(), rows.end(), 0); break;
                case 1: break;  // the line before again
                case 2: for (std::size_t i = 0; i < rowBytes; ++i) rows[i] = static_cast<std::uint8_t>(i / 5 * 37); break;
                default: for (auto& b : rows) b = static_cast<std::uint8_t>(random()); break;
            }
            whole.back().put(y, rows);
            encoder.put(y, rows);
        }
        // finish() yields a page only if the lines were complete, so it is checked before it is
        // dereferenced.
        const auto page = encoder.finish();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->copies, std::max(1u, c.copies));
        apart.insert(apart.end(), page->bytes.begin(), page->bytes.end());
    }
    std::vector<std::uint8_t> one;
    // The reference writer must use the compressed mode, since the encoder's pages are compared
    // with its output as raw bytes.
    cups_raster_t* r = cupsRasterOpenIO(append_to, &one, CUPS_RASTER_WRITE_COMPRESSED);
    ASSERT_NE(r, nullptr);
    for (const auto& p : whole) ASSERT_TRUE(kavrin::raster::write_page(r, p));
    cupsRasterClose(r);
    // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of both streams.
    EXPECT_TRUE(apart == one) << apart.size() << " bytes against " << one.size();

    // a page whose lines did not all come, in order, is no page
    const cups_page_header2_t h =
        kavrin::raster::output_header(filtertest::page_header(CUPS_CSPACE_RGB, 16, 3), false, PlaneOrder::chunked);
    // 16 dots take 2 bytes in each of four planes, hence 8 bytes a line.
    const std::vector<std::uint8_t> rows(8, 0x5A);
    for (const std::vector<std::uint32_t>& lines :
         {std::vector<std::uint32_t>{0, 1}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2, 3}, {0, 0, 1, 2}}) {
        kavrin::raster::PageEncoder encoder(h);
        for (std::uint32_t y : lines) encoder.put(y, rows);
        EXPECT_FALSE(encoder.finish()) << ::testing::PrintToString(lines);
    }
}

// Brightness is set on both sides and the job's M20 wins over the PPD's P10; saturation and colour
// class come from the PPD alone. The halftone is kept apart: a PPD choice fills defaultKind and
// leaves kind at -1.
TEST(FilterOptions, JobOptionsThenPpdDefaults) {
    std::map<std::string, std::string> job = {{"KavrinBrightness", "M20"}, {"KavrinContrast", "15"},
                                              {"KavrinOutputOrder", "Banded"}, {"KavrinThreads", "3"}};
    std::map<std::string, std::string> ppd = {{"KavrinBrightness", "P10"}, {"KavrinSaturation", "P30"},
                                              {"KavrinHalftone", "Screening"}, {"KavrinColorClass", "Vivid"}};
    // Wraps a map as a lookup that gives nullopt for a missing name. The map is held by reference,
    // so it must outlive the lookup.
    auto from = [](std::map<std::string, std::string>& m) {
        return [&m](const std::string& n) -> std::optional<std::string> {
            auto it = m.find(n);
            return it == m.end() ? std::nullopt : std::optional(it->second);
        };
    };
    kavrin::filter::FilterOptions o;
    // read_options returns the reason for a refusal, so an empty result means success.
    ASSERT_FALSE(kavrin::filter::read_options(from(job), from(ppd), o));
    EXPECT_EQ(o.color.brightness, -20);
    EXPECT_EQ(o.color.contrast, 15);
    EXPECT_EQ(o.color.saturation, 30);
    EXPECT_EQ(o.color.colorClass, 2);
    EXPECT_EQ(o.kind, -1) << "the job did not choose: the page header may";
    EXPECT_EQ(o.defaultKind, 2);
    EXPECT_EQ(o.order, PlaneOrder::banded);
    EXPECT_EQ(o.threads, 3u);
    // An unknown halftone, a shift beyond 50, a sign without digits, zero threads and an unknown
    // colour class. Each is given alone, so the refusal can come from that option only.
    for (const auto& [name, value] : {std::pair{"KavrinHalftone", "Fast"}, std::pair{"KavrinRed", "M60"},
                                      std::pair{"KavrinGreen", "P"}, std::pair{"KavrinThreads", "0"},
                                      std::pair{"KavrinColorClass", "plain"}}) {
        std::map<std::string, std::string> bad = {{name, value}};
        kavrin::filter::FilterOptions b;
        auto why = kavrin::filter::read_options(from(bad), {}, b);
        ASSERT_TRUE(why) << name;
        // The message must quote the option as given, for example KavrinGreen=P.
        EXPECT_NE(why->find(std::string(name) + "=" + value), std::string::npos) << *why;
    }
}

TEST(FilterOptions, EveryAdjustmentTakesItsWholeRangeInBothSpellings) {
    // Pairing each option name with a pointer to the member it sets lets one loop check all six,
    // and catches an option that lands in another's field.
    const std::pair<const char*, std::int32_t ColorSettings::*> fields[] = {
        {"KavrinBrightness", &ColorSettings::brightness}, {"KavrinContrast", &ColorSettings::contrast},
        {"KavrinSaturation", &ColorSettings::saturation}, {"KavrinRed", &ColorSettings::redShift},
        {"KavrinGreen", &ColorSettings::greenShift},      {"KavrinBlue", &ColorSettings::blueShift}};
    // M and P are the letter spellings of minus and plus; both ends of the range, -50 and 50, are
    // included.
    const std::pair<const char*, int> taken[] = {{"M50", -50}, {"P50", 50}, {"-50", -50}, {"50", 50},
                                                 {"+50", 50},  {"+5", 5},   {"0", 0},     {"M0", 0},
                                                 {"P10", 10},  {"-7", -7}};
    // One step past the range in each spelling, two signs together, a sign without a number, and
    // text that is not wholly a number.
    const char* refused[] = {"P51", "M51", "51", "-51", "+51", "+-5", "M-5", "P+5", "P", "+", "", "5x", "ten"};
    for (const auto& [name, field] : fields) {
        for (const auto& [value, number] : taken) {
            for (bool fromPpd : {false, true}) {  // a job option, or the PPD's default
                kavrin::filter::FilterOptions o;
                // Answers for the option under test alone, so the other options are read as not
                // given.
                const auto lookup = [&](const std::string& n) -> std::optional<std::string> {
                    if (n == name) return value;
                    return std::nullopt;
                };
                // When the value comes from the PPD, the job side still gets a callable lookup,
                // one that finds nothing; {} is passed only for the PPD side.
                const auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
                const auto why = fromPpd ? kavrin::filter::read_options(none, lookup, o)
                                         : kavrin::filter::read_options(lookup, {}, o);
                EXPECT_FALSE(why) << name << "=" << value << ": " << why.value_or("");
                EXPECT_EQ(o.color.*field, number) << name << "=" << value;
            }
        }
        for (const char* value : refused) {
            kavrin::filter::FilterOptions o;
            const auto why = kavrin::filter::read_options(
                [&](const std::string& n) -> std::optional<std::string> {
                    if (n == name) return value;
                    return std::nullopt;
                },
                {}, o);
            ASSERT_TRUE(why) << name << "=" << value;
            // Beyond quoting the option, the message must go on to say what is accepted.
            EXPECT_NE(why->find(std::string(name) + "=" + value + " is not one of"), std::string::npos) << *why;
        }
    }
}

}  // namespace
