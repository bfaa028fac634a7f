// The filter's pieces: output headers and line encodings, the header check
// and the options.
#include <gtest/gtest.h>

#include <map>

#include "filter_options.h"
#include "filter_support.h"
#include "raster_check.h"
#include "raster_out.h"

namespace {

using kavrin::raster::PlaneOrder;

TEST(RasterOut, HeadersAndLineEncodings) {
    // 10 dots: C on dots 0 and 9, M on 1, Y on 2 and 9, K on 3 and 8
    const std::vector<std::uint8_t> rows = {0x80, 0x40, 0x40, 0x00, 0x20, 0x40, 0x10, 0x80};
    // A row gives the wanted output form, the header fields it must lead to and the exact bytes of
    // the encoded line.
    struct Case {
        bool mono;
        PlaneOrder order;
        unsigned space, order_, bpp, bytes;
        std::vector<std::uint8_t> line;
    };
    // In the chunked row, dot 0 (C, 8) and dot 1 (M, 4) make 0x84, dots 2 and 3 (Y, 2 and K, 1)
    // make 0x21, and dots 8 and 9 (K, 1 and C with Y, 10) make 0x1A. Banded output is the input
    // unchanged, 4 planes of 2 bytes. The black row uses only the first plane, 2 bytes.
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
        // The filler shows any byte that encode_line leaves alone; the empty dots 4 to 7 must be
        // written as zeros too.
        std::vector<std::uint8_t> out(h.cupsBytesPerLine, 0xEE);
        kavrin::raster::encode_line(h, rows, out);
        EXPECT_EQ(out, c.line);
    }
}

TEST(RasterCheck, TakesEightBitChunkedRgbAndGreyOnly) {
    // Starts from an acceptable header and applies one change, so that each refused row has a
    // single cause.
    auto h = [](auto change) {
        cups_page_header2_t x = filtertest::page_header(CUPS_CSPACE_RGB, 100, 50);
        change(x);
        return x;
    };
    const kavrin::filter::PageLimits limits;
    // An empty text means the header is accepted. The 40000-dot row also raises the line to 120000
    // bytes, or the refusal could name the line length and not the bound; 301 bytes is one more
    // than the 100 * 3 that the pixels need.
    const std::pair<cups_page_header2_t, const char*> table[] = {
        {h([](auto&) {}), ""},
        {filtertest::page_header(CUPS_CSPACE_SW, 100, 50), ""},
        {filtertest::page_header(CUPS_CSPACE_W, 100, 50, 1440, 720), ""},
        {filtertest::page_header(CUPS_CSPACE_SRGB, 100, 50, 720, 360), ""},
        {h([](auto& x) { x.cupsBitsPerColor = 16; }), "16 bits per colour"},
        {h([](auto& x) { x.cupsColorOrder = CUPS_ORDER_PLANAR; }), "colour order 2"},
        {h([](auto& x) { x.cupsColorSpace = CUPS_CSPACE_CMYK; }), "colour space 6"},
        {h([](auto& x) { x.cupsBitsPerPixel = 32; }), "32 bits per pixel"},
        {h([](auto& x) { x.cupsBytesPerLine = 301; }), "301 bytes a line for 100 pixels"},
        {h([](auto& x) { x.cupsHeight = 0; }), "an empty page"},
        {h([](auto& x) { x.cupsWidth = 40000; x.cupsBytesPerLine = 120000; }), "more than the driver's bound"},
        {h([](auto& x) { x.cupsHeight = 3000000; }), "more than the driver's bound"},
        {h([](auto& x) { x.HWResolution[1] = 1440; }), "resolution 720 x 1440 dpi"},
    };
    for (const auto& [header, problem] : table) {
        const std::string why = kavrin::filter::check_header(header, limits);
        // The accepted case needs its own comparison, because searching for an empty string
        // succeeds in any message.
        if (*problem == '\0') EXPECT_EQ(why, "");
        else EXPECT_NE(why.find(problem), std::string::npos) << why;
    }
    kavrin::filter::PageLimits anyResolution;
    // With this limit off, 600 x 720 dpi passes, while the table above refuses 720 x 1440 under
    // the default limits.
    anyResolution.builtinResolutions = false;
    EXPECT_EQ(kavrin::filter::check_header(h([](auto& x) { x.HWResolution[0] = 600; }), anyResolution), "");
}

// Brightness stands in both maps and the job's M20 must win over P10; saturation and colour class
// stand only in the PPD and come from there.
TEST(FilterOptions, JobOptionsThenPpdDefaults) {
    std::map<std::string, std::string> job = {{"KavrinBrightness", "M20"}, {"KavrinContrast", "15"},
                                              {"KavrinOutputOrder", "Banded"}, {"KavrinThreads", "3"}};
    std::map<std::string, std::string> ppd = {{"KavrinBrightness", "P10"}, {"KavrinSaturation", "P30"},
                                              {"KavrinHalftone", "Screening"}, {"KavrinColorClass", "Vivid"}};
    // Turns a map into the lookup that read_options calls, with nullopt for a missing name. It
    // holds the map by reference, so the map must outlive it.
    auto from = [](std::map<std::string, std::string>& m) {
        return [&m](const std::string& n) -> std::optional<std::string> {
            auto it = m.find(n);
            return it == m.end() ? std::nullopt : std::optional(it->second);
        };
    };
    kavrin::filter::FilterOptions o;
    // read_options returns a message on failure and nothing on success, hence ASSERT_FALSE.
    ASSERT_FALSE(kavrin::filter::read_options(from(job), from(ppd), o));
    // M stands for minus and P for plus, while a bare number such as the contrast's 15 is taken as
    // positive.
    EXPECT_EQ(o.color.brightness, -20);
    EXPECT_EQ(o.color.contrast, 15);
    EXPECT_EQ(o.color.saturation, 30);
    EXPECT_EQ(o.color.colorClass, 2);
    EXPECT_EQ(o.kind, -1) << "the job did not choose: the page header may";
    // The PPD's Screening is kept apart from the job's choice as number 2, so a value from the
    // page header can come between the two.
    EXPECT_EQ(o.defaultKind, 2);
    EXPECT_EQ(o.order, PlaneOrder::banded);
    EXPECT_EQ(o.threads, 3u);
    // Each value is tried alone with no PPD lookup, so the error can come only from it; the
    // message must quote the option as name=value.
    for (const auto& [name, value] : {std::pair{"KavrinHalftone", "Fast"}, std::pair{"KavrinRed", "M60"},
                                      std::pair{"KavrinGreen", "P"}, std::pair{"KavrinThreads", "0"},
                                      std::pair{"KavrinColorClass", "plain"}}) {
        std::map<std::string, std::string> bad = {{name, value}};
        kavrin::filter::FilterOptions b;
        auto why = kavrin::filter::read_options(from(bad), {}, b);
        ASSERT_TRUE(why) << name;
        EXPECT_NE(why->find(std::string(name) + "=" + value), std::string::npos) << *why;
    }
}

}  // namespace
