// The application's pieces that need no running server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ghostscript_command.h"
#include "input_page.h"
#include "job_settings.h"
#include "raster_output.h"
#include "render_process.h"
#include "setups.h"

namespace kavrin::app {
namespace {

using namespace std::chrono_literals;

// A Lookup over a fixed map, which plays the part of a job's attributes. The lambda holds its own
// copy of the map, so it may outlive the argument. A name that is not in the map gives nullopt,
// which is how a test leaves an attribute unset.
Lookup values(std::map<std::string, std::string> m) {
    return [m](std::string_view name) -> std::optional<std::string> {
        auto it = m.find(std::string(name));
        if (it == m.end()) return std::nullopt;
        return it->second;
    };
}

TEST(JobSettings, PrintQualityPicksKindAndResolution) {
    struct Row {
        Quality q;
        int kind, x, y;
    };
    // Normal and High share kind 1 and differ in resolution alone. The chain gets {} for its
    // attributes, so the kind it reports can come from the quality only.
    for (const Row r : {Row{Quality::Draft, 0, 360, 360}, Row{Quality::Normal, 1, 720, 720},
                        Row{Quality::High, 1, 1440, 720}}) {
        EXPECT_EQ(quality_kind(r.q), r.kind);
        EXPECT_EQ(quality_resolution(r.q), std::make_pair(r.x, r.y));
        std::string error;
        const auto s = chain_settings(r.q, false, r.x, r.y, {}, error);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(s->kind, r.kind);
        EXPECT_EQ(s->color.tableNumber, 0);
    }
}

TEST(JobSettings, VendorAttributesSetKindAndAdjustments) {
    // The quality is Normal for every row, so "auto" must give that quality's kind, 1, while the
    // other words override it: "draft" gives 0 even here.
    const std::pair<const char*, int> kinds[] = {
        {"auto", 1}, {"draft", 0}, {"error-diffusion", 1}, {"screening", 2}, {"dither", 3}};
    for (const auto& [word, kind] : kinds) {
        std::string error;
        const auto s = chain_settings(Quality::Normal, false, 720, 720,
                                      values({{"kavrin-halftone", word}}), error);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(s->kind, kind) << word;
    }
    std::string error;
    // No halftone word is given, so kind 0 comes from Draft. The adjustments all differ, so two
    // that were swapped would show. Brightness -50 and contrast 50 must pass; the refusal test
    // below has 51 and -51 for them.
    const auto s = chain_settings(Quality::Draft, true, 720, 360,
                                  values({{"kavrin-brightness", "-50"}, {"kavrin-contrast", "50"},
                                          {"kavrin-saturation", "7"}, {"kavrin-red", "1"},
                                          {"kavrin-green", "-2"}, {"kavrin-blue", "3"}}),
                                  error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->kind, 0);
    EXPECT_TRUE(s->mono);
    EXPECT_EQ(s->color.tableNumber, 1);  // the black-only table
    EXPECT_EQ(s->color.brightness, -50);
    EXPECT_EQ(s->color.contrast, 50);
    EXPECT_EQ(s->color.saturation, 7);
    EXPECT_EQ(s->color.redShift, 1);
    EXPECT_EQ(s->color.greenShift, -2);
    EXPECT_EQ(s->color.blueShift, 3);
    EXPECT_EQ(s->xResolution, 720);
    EXPECT_EQ(s->yResolution, 360);
}

TEST(JobSettings, RenderingIntentPicksTheTables) {
    // Saturation takes the vivid colour class (colour class 2), the others
    // the plain one.
    const std::pair<const char*, int> intents[] = {
        {"auto", 0}, {"perceptual", 0}, {"saturation", 2}};
    for (const auto& [word, colorClass] : intents) {
        std::string error;
        const auto s = chain_settings(Quality::High, false, 1440, 720,
                                      values({{"print-rendering-intent", word}}), error);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(s->color.colorClass, colorClass) << word;
    }
}

TEST(JobSettings, RefusesValuesOutsideWhatThePrinterOffers) {
    struct Row {
        std::map<std::string, std::string> values;
        int x, y;
        const char* says;
    };
    // Each row has one fault, and the message must name it with the value as given. "12abc" must
    // not pass as 12, nor an empty value as 0. 360x720 is refused although 360x360 and 720x720 are
    // accepted: the pair counts, not each number.
    const Row rows[] = {
        {{{"kavrin-halftone", "stochastic"}}, 720, 720, "kavrin-halftone 'stochastic'"},
        {{{"kavrin-brightness", "51"}}, 720, 720, "kavrin-brightness '51'"},
        {{{"kavrin-contrast", "-51"}}, 720, 720, "kavrin-contrast '-51'"},
        {{{"kavrin-saturation", "12abc"}}, 720, 720, "kavrin-saturation '12abc'"},
        {{{"kavrin-blue", ""}}, 720, 720, "kavrin-blue ''"},
        {{{"print-rendering-intent", "relative"}}, 720, 720, "print-rendering-intent 'relative'"},
        {{}, 300, 300, "resolution 300x300"},
        {{}, 360, 720, "resolution 360x720"},
    };
    for (const Row& r : rows) {
        std::string error;
        EXPECT_FALSE(chain_settings(Quality::Normal, false, r.x, r.y, values(r.values), error));
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
}

TEST(JobSettings, VendorListHasTheWebInterfacesSyntax) {
    for (const VendorAttribute& a : vendor_attributes()) {
        // Ours, or the standard one PAPPL 1.3 does not know.
        const std::string name = a.name;
        EXPECT_TRUE(name.rfind("kavrin-", 0) == 0 || name == "print-rendering-intent") << name;
        // Without keywords the attribute is a number between two limits, and these must leave a
        // choice.
        if (!a.keywords) {
            EXPECT_LT(a.lower, a.upper) << a.name;
        }
        std::string error;  // every fallback is a value the attribute accepts
        EXPECT_TRUE(chain_settings(Quality::Normal, false, 720, 720,
                                   values({{a.name, a.fallback}}), error))
            << error;
    }
}

TEST(JobSettings, OffersTheSetUpTablesKindsQualitiesAndResolutions) {
    // The words must follow the order of halftone_kinds(), with "auto" in front: two kinds "a" and
    // "b" would give "auto,a,b". The comparison also needs the halftone attribute to be the first
    // in the vendor list.
    std::string keywords = "auto";
    for (const driver::HalftoneKind& k : driver::halftone_kinds()) keywords += std::string(",") + k.ippKeyword;
    EXPECT_EQ(vendor_attributes()[0].keywords, keywords);
    // The cast relies on Quality having the same numbers as the presets' ippQuality.
    for (const driver::QualityPreset& q : driver::quality_presets()) {
        EXPECT_EQ(quality_kind(static_cast<Quality>(q.ippQuality)), q.kind) << q.name;
        EXPECT_EQ(quality_resolution(static_cast<Quality>(q.ippQuality)), std::make_pair(q.dpi.x, q.dpi.y)) << q.name;
    }
    // Each kind is tried at all of its own resolutions while the quality stays Normal, so a
    // resolution other than that quality's own must be accepted too.
    for (const driver::HalftoneKind& k : driver::halftone_kinds())
        for (const driver::SetupResolution& r : k.resolutions) {
            std::string error;
            const auto s = chain_settings(Quality::Normal, false, r.dpi.x, r.dpi.y,
                                          values({{"kavrin-halftone", k.ippKeyword}}), error);
            ASSERT_TRUE(s) << error;
            EXPECT_EQ(s->kind, k.kind);
        }
    std::string error;
    // The refusal must list what could be chosen instead. The expected list is built from the
    // set-ups, so a new resolution there needs no change here.
    EXPECT_FALSE(chain_settings(Quality::Normal, false, 600, 600, {}, error));
    EXPECT_NE(error.find("600x600 dpi is not one of " + driver::resolution_list(driver::all_resolutions())),
              std::string::npos)
        << error;
}

// A header whose fields agree with each other, 10 lines high, with the samples of a dot side by
// side. The line length rounds up to whole bytes: 33 dots of 3 x 8 bits take (792 + 7) / 8 = 99
// bytes, and 9 dots of 1 bit take (9 + 7) / 8 = 2.
cups_page_header2_t header(cups_cspace_t space, unsigned bits, unsigned channels, unsigned width,
                           unsigned xres = 720, unsigned yres = 720) {
    cups_page_header2_t h{};
    h.cupsColorSpace = space;
    h.cupsBitsPerColor = bits;
    h.cupsBitsPerPixel = bits * channels;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsWidth = width;
    h.cupsHeight = 10;
    h.cupsBytesPerLine = (width * bits * channels + 7) / 8;
    h.HWResolution[0] = xres;
    h.HWResolution[1] = yres;
    return h;
}

// The page check is the driver's (tests/driver has its cases): here, that
// the app takes what the filter takes, and words a refusal the same way.
TEST(InputPage, TheDriversCheckAtThePrintersResolutions) {
    const std::pair<cups_cspace_t, Samples> ok[] = {{CUPS_CSPACE_SRGB, Samples::Rgb},
                                                    {CUPS_CSPACE_RGB, Samples::Rgb},
                                                    {CUPS_CSPACE_SW, Samples::Grey},
                                                    {CUPS_CSPACE_W, Samples::Grey},
                                                    {CUPS_CSPACE_K, Samples::Black}};
    for (const auto& [space, samples] : ok) {
        const unsigned channels = samples == Samples::Rgb ? 3 : 1;
        for (const auto& [x, y] : {std::pair{360u, 360u}, {720u, 720u}, {720u, 360u}, {1440u, 720u}}) {
            std::string error;
            const auto p = check_input_page(header(space, 8, channels, 33, x, y), error);
            ASSERT_TRUE(p) << error;
            EXPECT_EQ(p->samples, samples);
            EXPECT_EQ(p->width, 33u);
            EXPECT_EQ(p->xResolution, static_cast<int>(x));
        }
    }
    // Just the height is wrong, by one line, so no other check can be the one that refuses it.
    auto tall = header(CUPS_CSPACE_SW, 8, 1, 8);
    tall.cupsHeight = driver::kMaxPageLines + 1;
    // The colour space appears as its number in CUPS, where CMYK is 6. The 34561 is kMaxLineDots +
    // 1 written out, so a change of that bound needs a change of this text.
    const std::pair<cups_page_header2_t, const char*> rows[] = {
        {header(CUPS_CSPACE_CMYK, 8, 4, 8), "cannot print colour space 6"},
        {header(CUPS_CSPACE_K, 1, 1, 8), "cannot print 1 bits per colour"},
        {header(CUPS_CSPACE_SRGB, 8, 3, 8, 300, 300), "cannot print resolution 300 x 300 dpi"},
        {header(CUPS_CSPACE_SRGB, 8, 3, driver::kMaxLineDots + 1), "cannot print 34561 x 10 dots, more than"},
        {tall, "more than the driver's bound"},
    };
    for (const auto& [h, says] : rows) {
        std::string error;
        EXPECT_FALSE(check_input_page(h, error)) << says;
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
}

TEST(RasterOutput, PagesReachTheDeviceWholeInTheChunkedLayout) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    cups_page_header2_t in = header(CUPS_CSPACE_SRGB, 8, 3, 10);
    in.cupsHeight = 2;
    RasterOutput out([&](const std::uint8_t* b, std::size_t n) {
        bytes.insert(bytes.end(), b, b + n);
        return true;
    });
    // 10 dots, 2 bytes a row: C has dot 0, M dot 1, Y dot 8, K dots 0 and 9.
    const std::uint8_t rows[] = {0x80, 0x00, 0x40, 0x00, 0x00, 0x80, 0x80, 0x40};
    out.begin_page(in, false);
    out.put(0, rows);
    out.put(1, rows);
    EXPECT_TRUE(bytes.empty()) << "a page went out before it was complete";
    ASSERT_TRUE(out.end_page(error)) << error;
    ASSERT_GE(bytes.size(), 10u);
    // The last line: 10 dots of 4 bits, 5 bytes, where C, M, Y and K count 8, 4, 2 and 1. Dot 0
    // has C and K, 9, and dot 1 has M, 4, which makes 0x94. Dots 2 to 7 are blank. Dot 8 has Y, 2,
    // and dot 9 has K, 1, which makes 0x21.
    const std::vector<std::uint8_t> line(bytes.end() - 5, bytes.end());
    EXPECT_EQ(line, (std::vector<std::uint8_t>{0x94, 0x00, 0x00, 0x00, 0x21}));
    EXPECT_FALSE(out.end_page(error)) << "a page was written twice";
}

TEST(Ghostscript, RendersTheJobsPaperResolutionAndColourToStdout) {
    RenderRequest r;
    r.input = "/spool/d00001-001";
    r.xResolution = 1440;
    r.yResolution = 720;
    auto a = ghostscript_arguments(r);
    // Holds a by reference, so after each new assignment to a it searches the new arguments.
    auto has = [&](const std::string& s) { return std::find(a.begin(), a.end(), s) != a.end(); };
    EXPECT_EQ(a.front(), "gs");
    EXPECT_EQ(a.back(), "/spool/d00001-001");
    EXPECT_EQ(a[a.size() - 2], "-f");  // the document is a file operand, never an option
    EXPECT_TRUE(has("-dSAFER"));
    EXPECT_TRUE(has("-r1440x720"));
    // The number is CUPS's own for the colour space: 19 is sRGB, and 18, expected below for mono,
    // is its grey counterpart.
    EXPECT_TRUE(has("-dcupsColorSpace=19"));
    // No paper has been set, so this is the request's default, A4 in points: 210 / 25.4 x 72 =
    // 595.28 and 297 / 25.4 x 72 = 841.89.
    EXPECT_TRUE(has("-dDEVICEWIDTHPOINTS=595.28"));
    EXPECT_TRUE(has("-dDEVICEHEIGHTPOINTS=841.89"));
    EXPECT_TRUE(has("-sOutputFile=%stdout"));
    r.mono = true;
    // In hundredths of a millimetre: 21590 / 2540 = 8.5 inches, times 72 is 612 points; 27940 /
    // 2540 = 11 inches is 792.
    r.widthHundredthsMm = 21590;  // Letter
    r.lengthHundredthsMm = 27940;
    a = ghostscript_arguments(r);
    EXPECT_TRUE(has("-dcupsColorSpace=18"));
    EXPECT_TRUE(has("-dDEVICEWIDTHPOINTS=612.00"));
    EXPECT_TRUE(has("-dDEVICEHEIGHTPOINTS=792.00"));
    // Without a page range the option must be absent altogether, even for page 1.
    EXPECT_FALSE(has("-dFirstPage=1"));
    r.firstPage = 2;
    r.lastPage = 3;
    a = ghostscript_arguments(r);
    EXPECT_TRUE(has("-dFirstPage=2"));
    EXPECT_TRUE(has("-dLastPage=3"));
    EXPECT_EQ(a.back(), "/spool/d00001-001");
}

TEST(RenderProcess, ReadsTheChildsOutputAndItsExitStatus) {
    RenderProcess ok({"printf", "abc"}, 10s, {});
    ASSERT_TRUE(ok.started()) << ok.why();
    unsigned char buf[8];
    std::string got;
    // The output may come in pieces, so it is read until read() returns 0 or less.
    for (ssize_t n; (n = ok.read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(ok.finish(), "");

    // This child prints nothing and exits with 1. Its output is read to the end first; the failure
    // shows in finish().
    RenderProcess bad({"false"}, 10s, {});
    while (bad.read(buf, sizeof buf) > 0) {
    }
    EXPECT_EQ(bad.finish(), "the renderer exited with status 1");

    // A program that does not exist must be reported at the start, before anyone reads from it.
    RenderProcess missing({"kavrin-no-such-renderer"}, 10s, {});
    EXPECT_FALSE(missing.started());
    EXPECT_NE(missing.why().find("cannot start kavrin-no-such-renderer"), std::string::npos);
}

TEST(RenderProcess, GivesUpAtTheDeadlineAndOnCancel) {
    unsigned char buf[8];
    // Both children would sleep for 30 s. A total under 5 s shows that neither the reads nor the
    // destructors waited for them to end by themselves.
    const auto t0 = std::chrono::steady_clock::now();
    {
        RenderProcess slow({"sleep", "30"}, 1s, {});
        ASSERT_TRUE(slow.started());
        EXPECT_EQ(slow.read(buf, sizeof buf), -1);
        EXPECT_EQ(slow.why(), "rendering took longer than the time limit");
    }  // killed and reaped here
    bool cancelled = false;
    {
        // The callback sees the flag by reference. It is set after the start, so read() has to ask
        // again, and must give up long before the 30 s limit.
        RenderProcess slow({"sleep", "30"}, 30s, [&] { return cancelled; });
        cancelled = true;
        EXPECT_EQ(slow.read(buf, sizeof buf), -1);
        EXPECT_EQ(slow.why(), "the job was cancelled");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
}  // namespace kavrin::app
