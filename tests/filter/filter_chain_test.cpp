// A three-page PDF through cupsfilter, Ghostscript and rastertokavrin with
// the driver's PPD: the pages, their headers, the dots (against the library
// called directly through kavrin.hpp) and cups-filters reading them back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "builtin_resources.h"
#include "filter_support.h"
#include "kavrin.hpp"

namespace {

using filtertest::Bytes;
using filtertest::RasterPage;
namespace fs = std::filesystem;

// Three one-inch pages: a photo-like gradient, text and lines, a grey ramp.
const char* kDocument = R"(%!PS
<< /PageSize [72 72] >> setpagedevice
0 1 71 { /x exch def 0 2 71 { /y exch def
  x 71 div y 71 div 1 x y add 142 div sub setrgbcolor x y 1 2 rectfill } for } for
showpage
/Helvetica findfont 12 scalefont setfont
0 0 1 setrgbcolor 6 40 moveto (Kav) show
1 0 0 setrgbcolor 2 setlinewidth 4 4 moveto 68 68 lineto stroke
0 setgray 0.5 setlinewidth 4 68 moveto 68 4 lineto stroke
showpage
0 1 71 { /x exch def x 71 div setgray x 0 1 72 rectfill } for
showpage
)";

// The index is the kind number: the first test passes it to library_planes and puts the name at
// that index into the KavrinHalftone option. Kind 2, for example, runs the filter with "Screening"
// and the library with p.kind = 2, so reordering the names would compare different kinds.
const char* kKinds[] = {"Draft", "ErrorDiffusion", "Screening", "Dither"};

// The install and the PDF are made once and shared by all tests here, which only read them. Each
// test writes its results into the same directory, so output names must not clash while a file is
// still to be read.
class FilterChain : public ::testing::Test {
protected:
    // The order matters: the install comes first because the PPD, the filter directory and the
    // configuration all point into its prefix. The fatal assertions leave the set-up at the first
    // step that the later ones could not do without.
    static void SetUpTestSuite() {
        dir_ = filtertest::temp_dir();
        // the project installed under a prefix of its own; its ServerBin
        // gets the system filters beside ours, for cupsfilter -c
        const std::string prefix = dir_ + "/usr";
        // The arguments of run are the command line, the file for stdin and the file that takes
        // stdout; stderr comes back in errors.
        const auto install = filtertest::run({KAVRIN_CMAKE, "--install", KAVRIN_BUILD_DIR, "--prefix", prefix},
                                             "", dir_ + "/install.out");
        ASSERT_EQ(install.status, 0) << install.errors;
        const fs::path bin = fs::path(prefix) / "lib/cups/filter";
        struct stat st {};
        ASSERT_EQ(stat((bin / "rastertokavrin").c_str(), &st), 0) << "filter under ServerBin/filter";
        // The mask keeps the set-id and sticky bits as well as the permissions, so the mode must
        // be exactly rwxr-xr-x with nothing added.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ppd_ = prefix + "/share/ppd/kavrin/kavrin.ppd";
        ASSERT_TRUE(fs::exists(ppd_));
        // A name that is already there is left alone, so a system copy of rastertokavrin can't
        // take the place of the one just installed.
        for (const auto& e : fs::directory_iterator(KAVRIN_SYSTEM_FILTERS))
            if (!fs::exists(bin / e.path().filename())) fs::create_symlink(e.path(), bin / e.path().filename());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before cupsfilter reads it. CUPS looks for filters in the filter directory
        // below ServerBin, which is bin above.
        std::ofstream(dir_ + "/cups-files.conf") << "ServerBin " << prefix << "/lib/cups\n";
        // the installed PPD and filter pass cupstestppd's checks, filter included
        const auto test = filtertest::run({KAVRIN_CUPSTESTPPD, "-R", dir_, ppd_}, "", dir_ + "/cupstestppd.out");
        // cupstestppd reports on stdout, so the failure text is read from the captured file and
        // not from stderr.
        EXPECT_EQ(test.status, 0) << filtertest::read_file(dir_ + "/cupstestppd.out");
        std::ofstream(dir_ + "/doc.ps") << kDocument;
        // The PDF is the common input: each cupsfilter run below starts from doc.pdf.
        const auto gs = filtertest::run({KAVRIN_GS, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                         "-sDEVICE=pdfwrite", "-sOutputFile=" + dir_ + "/doc.pdf",
                                         dir_ + "/doc.ps"},
                                        "", dir_ + "/gs.out");
        ASSERT_EQ(gs.status, 0) << gs.errors;
    }

    // cupsfilter with the PPD up to `type`; the output file.
    static std::string cupsfilter(const std::string& type, const std::vector<std::string>& options,
                                  const std::string& name) {
        // The custom size is in points, 72 to the inch, so a page is one inch square and its width
        // and height in dots equal the resolution: 720 dpi gives 720 dots.
        std::vector<std::string> argv = {KAVRIN_CUPSFILTER, "-c", dir_ + "/cups-files.conf", "-p",
                                         ppd_, "-e", "-m", type, "-o", "PageSize=Custom.72x72"};
        for (const std::string& o : options) argv.insert(argv.end(), {"-o", o});
        // The document is the operand of cupsfilter and goes after all the options.
        argv.push_back(dir_ + "/doc.pdf");
        const std::string out = dir_ + "/" + name;
        const auto r = filtertest::run(argv, "", out);
        // A fatal assertion needs a function returning void, so a failed run is only recorded
        // here; the callers' checks on the page count then stop the test.
        EXPECT_EQ(r.status, 0) << r.errors;
        return out;
    }

    // Static because SetUpTestSuite fills them before any fixture object exists.
    static std::string dir_, ppd_;
};

std::string FilterChain::dir_, FilterChain::ppd_;

// A linear search by resource number. The span only views the built-in table and owns nothing; a
// number not in the table gives an empty span.
std::span<const std::uint8_t> builtin(std::int32_t n) {
    for (std::size_t i = 0; i < kavrin::driver::kBuiltinResourceCount; ++i)
        if (kavrin::driver::kBuiltinResources[i].number == n)
            return {kavrin::driver::kBuiltinResources[i].bytes, kavrin::driver::kBuiltinResources[i].size};
    return {};
}

// The planes of an 8-bit page through kavrin.hpp: one band a line.
std::vector<Bytes> library_planes(const RasterPage& page, int kind) {
    const cups_page_header2_t& h = page.header;
    // The page must be 8 bits a colour: one byte a pixel for these two spaces, while everything
    // else is read as three bytes a pixel.
    const bool mono = h.cupsColorSpace == CUPS_CSPACE_SW || h.cupsColorSpace == CUPS_CSPACE_W;
    HalftoneParams p{};
    p.kind = kind;
    p.pixelFormat = mono ? 0 : 3;
    p.colorMode = mono ? 0 : 2;
    p.xResolution = static_cast<std::int32_t>(h.HWResolution[0]);
    p.yResolution = static_cast<std::int32_t>(h.HWResolution[1]);
    p.lineWidth = h.cupsWidth;
    ColorSettings s{};
    if (mono) s.tableNumber = 1;  // a grey page is a monochrome job: the black-only table
    // The colour match gets all its resources before the halftone is created from it, so the two
    // loops can't be merged or swapped.
    auto cm = kavrin::ColorMatch::create(s, p).value();
    // A pull protocol: the library names the resource it wants, set_resource takes its bytes and
    // answers with the next number, and -1 ends the loop.
    for (std::int32_t n = cm.first_resource(); n != -1;) n = cm.set_resource(builtin(n)).value();
    auto ht = kavrin::Halftone::create(p, cm).value();
    for (std::int32_t n = ht.first_resource(); n != -1;) n = ht.set_resource(builtin(n)).value();
    // One bit a dot, rounded up to whole bytes: 720 dots take 90 bytes, 21 dots take 3.
    const std::size_t stride = (h.cupsWidth + 7) / 8;
    std::vector<Bytes> lines;
    Bytes src;
    for (std::uint32_t y = 0; y < h.cupsHeight; ++y) {
        // Widening y first does the multiplication in size_t, so a large page can't overflow 32
        // bits.
        const std::uint8_t* in = page.pixels.data() + std::size_t{y} * h.cupsBytesPerLine;
        src.clear();
        for (std::uint32_t x = 0; x < h.cupsWidth; ++x) {
            // Grey goes in as it is. A colour pixel grows from three bytes to four, a zero before
            // the red, green and blue, to suit the pixel format chosen above.
            if (mono) src.push_back(in[x]);
            else src.insert(src.end(), {0, in[3 * x], in[3 * x + 1], in[3 * x + 2]});
        }
        // The planes of the line lie one after another, each of stride bytes: 4 x 90 = 360 bytes
        // for a colour line of 720 dots. Fresh zeros keep the previous line out.
        Bytes rows(stride * (mono ? 1 : 4), 0);
        // One ht serves the whole page and gets its lines from top to bottom, with y as the last
        // argument.
        EXPECT_TRUE(ht.band({src, rows, static_cast<std::uint32_t>(stride), 0, h.cupsWidth, 0, y}));
        // Clears the padding bits after the last dot, which output_planes leaves at zero, so that
        // the comparison sees dots only. At a width of 21, 21 % 8 is 5 and 0xFF00 >> 5 is 0x7F8,
        // whose low byte 0xF8 keeps the top five bits. Widths that divide by 8 skip this.
        for (std::size_t k = 0; k < rows.size() / stride && h.cupsWidth % 8; ++k)
            rows[k * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF00 >> (h.cupsWidth % 8));
        lines.push_back(rows);
    }
    return lines;
}

// The planes of an output page, whatever its order.
std::vector<Bytes> output_planes(const RasterPage& page) {
    const cups_page_header2_t& h = page.header;
    const std::size_t stride = (h.cupsWidth + 7) / 8;
    std::vector<Bytes> lines;
    for (std::uint32_t y = 0; y < h.cupsHeight; ++y) {
        const std::uint8_t* in = page.pixels.data() + std::size_t{y} * h.cupsBytesPerLine;
        // A line of 1-bit black is a single plane, and a banded line is already its four planes in
        // a row, so both are copied whole in the layout library_planes gives. Only the chunked
        // 4-bit page needs taking apart.
        if (h.cupsBitsPerPixel != 4) {
            lines.emplace_back(in, in + h.cupsBytesPerLine);
            continue;
        }
        Bytes rows(4 * stride, 0);
        for (std::uint32_t x = 0; x < h.cupsWidth; ++x) {
            // Two dots share a byte, the even one in the high half. Within a nibble the value 8
            // belongs to plane 0 and 1 to plane 3. For x = 9 the dot is the low half of byte 4; if
            // its 8 is set, plane 0 gets bit 0x40 in its byte 1.
            const unsigned nibble = (x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2]) & 15;
            for (unsigned k = 0; k < 4; ++k)
                if (nibble & (8 >> k)) rows[k * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        lines.push_back(rows);
    }
    return lines;
}

TEST_F(FilterChain, PagesHeadersAndDotsForEveryKindAtTwoResolutions) {
    // The x and y values are both the resolution and the expected size in dots, since the page is
    // one inch each way.
    for (const auto& [res, x, y] : {std::tuple{"720x720dpi", 720u, 720u}, std::tuple{"1440x720dpi", 1440u, 720u}}) {
        // the 8-bit raster Ghostscript makes for the filter, and the filter run by hand on it
        const std::string raster8 =
            cupsfilter("application/vnd.cups-raster", {std::string("Resolution=") + res}, std::string("in-") + res);
        const auto input = filtertest::read_raster(raster8);
        // Fatal, because the loops below index three pages without a further check.
        ASSERT_EQ(input.size(), 3u);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(res) + " " + kKinds[kind]);
            const std::string option = std::string("KavrinHalftone=") + kKinds[kind];
            // The out- and hand- files are reused by the second resolution; that is fine, as
            // read_raster has loaded their pages by then.
            const auto chained = filtertest::read_raster(
                cupsfilter("printer/foo", {std::string("Resolution=") + res, option}, "out-" + std::to_string(kind)));
            const std::string byHand = dir_ + "/hand-" + std::to_string(kind);
            // The arguments are those CUPS gives a filter: job, user, title, copies, options and
            // file. The kind is the only job option passed; the resolution comes with the raster's
            // own page headers.
            const auto r = filtertest::run({dir_ + "/usr/lib/cups/filter/rastertokavrin", "1", "user", "title", "1", option, raster8}, "", byHand);
            ASSERT_EQ(r.status, 0) << r.errors;
            // The accounting line for the last page, one copy, goes to stderr.
            EXPECT_NE(r.errors.find("PAGE: 3 1"), std::string::npos) << r.errors;
            const auto hand = filtertest::read_raster(byHand);
            ASSERT_EQ(chained.size(), 3u) << "pages out = pages in";
            ASSERT_EQ(hand.size(), 3u);
            for (std::size_t n = 0; n < 3; ++n) {
                const cups_page_header2_t& h = chained[n].header;
                EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_CMYK);
                EXPECT_EQ(h.cupsColorOrder, CUPS_ORDER_CHUNKED);
                EXPECT_EQ(h.cupsBitsPerColor, 1u);
                EXPECT_EQ(h.cupsBitsPerPixel, 4u);
                EXPECT_EQ(h.cupsNumColors, 4u);
                EXPECT_EQ(h.cupsWidth, x);
                EXPECT_EQ(h.cupsHeight, y);
                // Two dots a byte, rounded up: 360 bytes at 720 dots, 720 at 1440.
                EXPECT_EQ(h.cupsBytesPerLine, (x + 1) / 2);
                EXPECT_EQ(h.HWResolution[0], x);
                EXPECT_EQ(h.HWResolution[1], y);
                // Ties the two runs together, so the comparison with the library below, made on
                // the hand-run page, holds for the chain as well.
                EXPECT_EQ(chained[n].pixels, hand[n].pixels) << "page " << n + 1 << ": the chain is the filter";
                // Comparing inside EXPECT_TRUE prints just the message on failure and not the
                // contents of the planes.
                EXPECT_TRUE(output_planes(hand[n]) == library_planes(input[n], kind))
                    << "page " << n + 1 << " differs from the library's own result";
            }
        }
    }
}

TEST_F(FilterChain, GreyJobsAndBandedOutput) {
    const std::string raster8 = cupsfilter("application/vnd.cups-raster", {"ColorModel=Gray"}, "grey-in");
    const auto input = filtertest::read_raster(raster8);
    ASSERT_EQ(input.size(), 3u);
    // Makes sure that Ghostscript really produced grey, on which the mono branch of library_planes
    // depends.
    EXPECT_EQ(input[0].header.cupsColorSpace, CUPS_CSPACE_SW);
    const auto grey = filtertest::read_raster(cupsfilter("printer/foo", {"ColorModel=Gray"}, "grey-out"));
    ASSERT_EQ(grey.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(grey[n].header.cupsColorSpace, CUPS_CSPACE_K);
        EXPECT_EQ(grey[n].header.cupsBitsPerPixel, 1u);
        EXPECT_EQ(grey[n].header.cupsNumColors, 1u);
        EXPECT_EQ(grey[n].header.cupsBytesPerLine, 90u);
        // No KavrinHalftone option is given, so this also pins the default kind to 1, error
        // diffusion.
        EXPECT_TRUE(output_planes(grey[n]) == library_planes(input[n], 1)) << "grey page " << n + 1;
    }
    // The banded job is compared with the same 8-bit colour input as a chunked one would be: the
    // option may change the layout of the dots but not the dots.
    const auto colour8 = filtertest::read_raster(cupsfilter("application/vnd.cups-raster", {}, "banded-in"));
    const auto banded = filtertest::read_raster(cupsfilter("printer/foo", {"KavrinOutputOrder=Banded"}, "banded-out"));
    ASSERT_EQ(banded.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(banded[n].header.cupsColorOrder, CUPS_ORDER_BANDED);
        EXPECT_EQ(banded[n].header.cupsBitsPerPixel, 1u);
        // Chunked lines of 720 dots are also 360 bytes long, so this length alone wouldn't tell
        // the two orders apart; the colour order and bits per pixel above do.
        EXPECT_EQ(banded[n].header.cupsBytesPerLine, 4u * 90u);
        EXPECT_TRUE(output_planes(banded[n]) == library_planes(colour8[n], 1)) << "banded page " << n + 1;
    }
}

TEST_F(FilterChain, RastertopdfReadsOneCmykImageAPage) {
    const std::string raster = cupsfilter("printer/foo", {"Resolution=720x720dpi"}, "for-pdf");
    const std::string pdf = dir_ + "/out.pdf";
    // rastertopdf is run directly and finds the PPD through its environment.
    const auto r = filtertest::run({KAVRIN_RASTERTOPDF, "1", "user", "title", "1", "", raster}, "", pdf,
                                   {"PPD=" + ppd_});
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string list = dir_ + "/images";
    ASSERT_EQ(filtertest::run({KAVRIN_PDFIMAGES, "-list", pdf}, "", list).status, 0);
    std::istringstream lines(filtertest::read_file(list));
    std::string line;
    int images = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string page, num, type, width, height, color, comp, bpc;
        // Drops the table's heading, whose third word is not "image", and the dashed rule, which
        // has too few words to fill the fields.
        if (!(f >> page >> num >> type >> width >> height >> color >> comp >> bpc) || type != "image") continue;
        ++images;
        // Counting images against the page column demands one image on each page, in page order; a
        // page split into two images would fail here.
        EXPECT_EQ(page, std::to_string(images));
        EXPECT_EQ(color, "cmyk");
        EXPECT_EQ(bpc, "1");
        EXPECT_EQ(width, "720");
    }
    EXPECT_EQ(images, 3);
}

}  // namespace
