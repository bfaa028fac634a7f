// The application as a client sees it: jobs submitted with ipptool, one at a
// time, and the pages it writes to its file:// device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "app_context.h"
#include "builtin_resources.h"
#include "ghostscript_command.h"
#include "image_input.h"
#include "image_io.h"
#include "input_page.h"
#include "job_settings.h"
#include "raster_output.h"
#include "server_harness.h"
#include "support/input_fixtures.h"
#include "setups.h"

namespace kavrin::app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The device file the application should write for these 8-bit pages: the
// page printer and the output writer, fed directly.
std::vector<std::uint8_t> expected_output(const std::vector<RasterPage>& pages,
                                          const JobSettings& base) {
    // Repeats the print path without a server: each source line is converted, handed to the page
    // printer, and the finished rows go to the output writer, whose bytes are collected in `out`.
    // An empty result means that a step failed and a failure has been recorded.
    const bool mono = base.mono;
    std::vector<std::uint8_t> out;
    AppContext context(std::nullopt);
    // The sink appends each block it is given, so `out` ends up as the whole stream in writing
    // order. Returning true reports the block as written.
    RasterOutput writer([&](const std::uint8_t* b, std::size_t n) {
        out.insert(out.end(), b, b + n);
        return true;
    });
    std::optional<JobPrinter> job;
    for (const RasterPage& p : pages) {
        std::string error;
        const auto input = check_input_page(p.header, error);
        // ASSERT macros cannot be used in a function that returns a value, hence the pair of an
        // EXPECT and an early return. Going on would dereference an empty result.
        EXPECT_TRUE(input) << error;
        if (!input) return {};
        auto s = std::optional<JobSettings>(base);
        // The resolution always comes from the page header, whatever `base` holds, so one document
        // may mix resolutions.
        s->xResolution = input->xResolution;
        s->yResolution = input->yResolution;
        // Consecutive pages of one resolution share a JobPrinter. A new one is made for the first
        // page and whenever either resolution differs from the last page's: 720x720, 720x720,
        // 360x360 makes two.
        if (!job || job->settings().xResolution != s->xResolution ||
            job->settings().yResolution != s->yResolution) {
            auto created = JobPrinter::create(*s, context.fetch());
            EXPECT_TRUE(created) << created.error().describe();
            if (!created) return {};
            job.emplace(std::move(*created));
        }
        auto page = job->begin_page(input->width, input->height,
                                    [&](std::uint32_t y, std::span<const std::uint8_t> rows) {
                                        writer.put(y, rows);
                                    });
        EXPECT_TRUE(page) << page.error().describe();
        if (!page) return {};
        // The writer's page is opened before the first write_line, because the callback above puts
        // rows into this writer while lines are fed in.
        writer.begin_page(p.header, mono);
        // One byte a dot for a black-ink job and three for a colour job, whatever the source
        // format: 403 dots need 403 or 1209 bytes. convert_line fills the buffer from the source
        // line, which starts at y times cupsBytesPerLine.
        std::vector<std::uint8_t> line(std::size_t{input->width} * (mono ? 1 : 3));
        for (std::uint32_t y = 0; y < input->height; ++y) {
            convert_line(*input, mono, p.bytes.data() + std::size_t{y} * p.header.cupsBytesPerLine,
                         line.data());
            EXPECT_TRUE(page->write_line(line));
        }
        // The page printer finishes before the writer's page ends, so rows delivered as late as
        // finish() still belong to this page.
        EXPECT_TRUE(page->finish());
        EXPECT_TRUE(writer.end_page(error)) << error;
    }
    return out;
}

std::vector<std::uint8_t> expected_output(const std::vector<RasterPage>& pages, Quality quality,
                                          bool mono) {
    std::string error;
    // The empty argument is the lookup for named attributes, so quality and mono alone decide the
    // settings. The 720 x 720 is a starting value that the overload above replaces for each page.
    const auto s = chain_settings(quality, mono, 720, 720, {}, error);
    EXPECT_TRUE(s) << error;
    return s ? expected_output(pages, *s) : std::vector<std::uint8_t>{};
}

// A small PWG raster document: `pages` pages of a gradient that differs per
// page, `width` x `height` dots; with `declare`, the headers say how many.
fs::path write_pwg(const fs::path& file, const char* type, int xres, int yres, unsigned width,
                   unsigned height, int pages, bool declare = false) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t h;
    // pwgMediaForSize takes hundredths of a millimetre: 403 dots at 720 dpi are 403 * 2540 / 720 =
    // 1421, or 14.21 mm.
    pwg_media_t* media = pwgMediaForSize(static_cast<int>(width * 2540 / xres),
                                         static_cast<int>(height * 2540 / yres));
    cupsRasterInitPWGHeader(&h, media, type, xres, yres, "one-sided", "normal");
    // The media size was rounded, so a width derived from it can be off by a dot. The exact dots
    // are put back, and the line length has to follow them, since it sizes the buffer below: 403
    // dots of 24 bits take 1209 bytes.
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBytesPerLine = width * h.cupsBitsPerPixel / 8;
    // Left at 0, the field tells a reader that the number of pages is unknown.
    if (declare) h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
    for (int p = 0; p < pages; ++p) {
        cupsRasterWriteHeader2(ras, &h);
        std::vector<std::uint8_t> line(h.cupsBytesPerLine);
        const unsigned channels = h.cupsBitsPerPixel / 8;
        for (unsigned y = 0; y < height; ++y) {
            // Each channel rises at its own rate and each page is shifted by 40, so swapped
            // channels or pages change the result. With width 200, x 100, y 2, page 1 and channel
            // 0 the value is 127 + 6 + 40 = 173.
            for (unsigned x = 0; x < width; ++x)
                for (unsigned c = 0; c < channels; ++c)
                    line[x * channels + c] =
                        static_cast<std::uint8_t>((x * (c + 1) * 255 / width + y * 3 + 40 * p) % 256);
            cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine);
        }
    }
    // The stream is closed before its descriptor, which cupsRasterClose leaves open.
    cupsRasterClose(ras);
    close(fd);
    return file;
}

// A two-page PDF made by Ghostscript: a colour gradient, then lines and text.
fs::path write_pdf(const fs::path& dir) {
    const fs::path ps = dir / "doc.ps", pdf = dir / "doc.pdf";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before Ghostscript reads it. Page 1 is 100 strips of 5.95 points, which fill the 595 points
    // of A4's width: strip 50 starts at 297.5 and is an even grey, 0.5 0.5 0.5.
    std::ofstream(ps) << "%!PS\n"
                         "<< /PageSize [595 842] >> setpagedevice\n"
                         "0 1 99 { dup 100 div 0.5 1 3 index 100 div sub setrgbcolor\n"
                         "  5.95 mul 0 5.95 842 rectfill } for showpage\n"
                         "0 setgray 2 setlinewidth 50 50 moveto 545 792 lineto stroke\n"
                         "/Helvetica findfont 36 scalefont setfont 72 400 moveto (kavrin) show\n"
                         "0.8 0.1 0.1 setrgbcolor 300 100 200 150 rectfill showpage\n";
    const RunResult r = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + pdf.string(), ps.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return pdf;
}

// GoogleTest builds a new fixture for each test, so each test gets its own server, folder and
// device files, and job names need to be unique only within one test.
class AppTest : public ::testing::Test {
protected:
    // The server is started by constructing the member below; this only checks the outcome. A
    // failed assertion here skips the test body.
    void SetUp() override { ASSERT_TRUE(server.running()) << server.start_error(); }
    // Every test ends with a clean stop: exit status 0, no sanitizer report.
    void TearDown() override {
        // A test may stop the server itself, as StopsCleanlyOnSigterm does; then there is nothing
        // left to stop here.
        if (server.running()) {
            EXPECT_EQ(server.stop(120s), 0) << server.log();
        }
    }

    // Submits and waits for the job to end; the ipptool transcript.
    std::string print(const fs::path& file, const std::string& type, const std::string& name,
                      int quality, const std::string& colourMode = "color",
                      const std::string& media = "iso_a4_210x297mm") {
        // The status checked below is ipptool's own. A job that ends aborted still gives 0, so a
        // test that cares how the job ended has to look for the state in the returned transcript.
        const RunResult r = server.ipptool("print-and-wait.test",
                                           {{"filetype", type}, {"jobname", name},
                                            {"quality", std::to_string(quality)},
                                            {"colormode", colourMode}, {"media", media}},
                                           file);
        EXPECT_EQ(r.status, 0) << r.output << server.log();
        return r.output;
    }

    AppServer server;
};

TEST_F(AppTest, ListsItsVendorAttributes) {
    const RunResult stock = server.ipptool("get-printer-attributes.test", {});
    EXPECT_EQ(stock.status, 0) << stock.output;
    const RunResult r = server.ipptool("vendor-attributes.test", {});
    EXPECT_EQ(r.status, 0) << r.output;
}

// The printer's own attributes list the set-up table's resolutions and kinds.
TEST_F(AppTest, OffersTheSetUpTablesResolutionsAndKinds) {
    char scheme[32], user[64], host[256], resource[256];
    int port = 0;
    // The URI is taken apart because httpConnect2 wants the host and port, and cupsDoRequest the
    // resource path.
    ASSERT_EQ(httpSeparateURI(HTTP_URI_CODING_ALL, server.uri().c_str(), scheme, sizeof scheme, user, sizeof user,
                              host, sizeof host, &port, resource, sizeof resource),
              HTTP_URI_STATUS_OK);
    http_t* http = httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.uri().c_str());
    ipp_t* response = cupsDoRequest(http, request, resource);
    ASSERT_NE(response, nullptr) << cupsLastErrorString();
    // Comparing sets checks both directions: a resolution that is offered but not in the table
    // fails, and so does one in the table that is not offered. Order and repeats do not matter.
    std::set<std::pair<int, int>> offered, table;
    ipp_attribute_t* res = ippFindAttribute(response, "printer-resolution-supported", IPP_TAG_RESOLUTION);
    ASSERT_NE(res, nullptr);
    for (int i = 0; i < ippGetCount(res); ++i) {
        int y = 0;
        ipp_res_t units;
        const int x = ippGetResolution(res, i, &y, &units);
        offered.insert({x, y});
    }
    for (const driver::Resolution& r : driver::all_resolutions()) table.insert({r.x, r.y});
    EXPECT_EQ(offered, table);
    // The printer offers "auto" on top of the table's kinds, so it is put into the expected set by
    // hand.
    std::set<std::string> kinds, tableKinds = {"auto"};
    ipp_attribute_t* k = ippFindAttribute(response, "kavrin-halftone-supported", IPP_TAG_KEYWORD);
    ASSERT_NE(k, nullptr);
    for (int i = 0; i < ippGetCount(k); ++i) kinds.insert(ippGetString(k, i, nullptr));
    for (const driver::HalftoneKind& h : driver::halftone_kinds()) tableKinds.insert(h.ippKeyword);
    EXPECT_EQ(kinds, tableKinds);
    // The keywords were copied into std::string above, so freeing the response that owns them does
    // no harm.
    ippDelete(response);
    httpClose(http);
}

// The soft-proof profiles of the folder it was given: listed in
// printer-icc-profiles by set-up, each served at its URL byte for byte;
// files the set-up table does not name are left alone.
TEST(AppProfiles, ListsAndServesTheSoftProofProfilesItFinds) {
    std::string pattern = (fs::temp_directory_path() / "kavrin-icc.XXXXXX").string();
    // mkdtemp writes the name it chose over the six Xs, so it needs a writable buffer, and
    // `pattern` is a real path only after this call.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path dir = pattern;
    // The first profile contains a zero byte, so its length is given outright: 26 counts the text,
    // the inner zero and the literal's closing zero. Handled as a C string anywhere on its way,
    // the body would end after 17 bytes and the comparison below would fail.
    const std::map<std::string, std::string> files = {
        {"kavrin-kind1-720x720.icc", std::string("profile of kind 1\0 at 720", 26)},
        {"kavrin-kind3-1440x720-dithered.icc", "profile of kind 3, dithered"},
        {"other.icc", "not a set-up's"}};
    // The folder is filled before the server starts, so the profiles are there however early it
    // looks for them.
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
    AppServer server({"profile-directory=" + dir.string()});
    ASSERT_TRUE(server.running()) << server.log();

    http_t* http = httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.uri().c_str());
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    ASSERT_NE(response, nullptr) << cupsLastErrorString();
    ipp_attribute_t* list = ippFindAttribute(response, "printer-icc-profiles", IPP_TAG_BEGIN_COLLECTION);
    ASSERT_NE(list, nullptr);
    std::map<std::string, std::string> listed;  // name -> URL
    for (int i = 0; i < ippGetCount(list); ++i) {
        // The collection belongs to the response and is freed with it; name and URL are therefore
        // copied into the map, and `col` is not deleted.
        ipp_t* col = ippGetCollection(list, i);
        ipp_attribute_t* name = ippFindAttribute(col, "profile-name", IPP_TAG_NAME);
        ipp_attribute_t* url = ippFindAttribute(col, "profile-url", IPP_TAG_URI);
        ASSERT_TRUE(name && url);
        listed[ippGetString(name, 0, nullptr)] = ippGetString(url, 0, nullptr);
    }
    ippDelete(response);
    httpClose(http);
    // Three files were written but only two name a set-up, so a third entry would mean that
    // other.icc was listed too.
    ASSERT_EQ(listed.size(), 2u);
    const std::pair<const char*, const char*> expected[] = {
        {"Error diffusion, 720 x 720 dpi", "kavrin-kind1-720x720.icc"},
        {"Dither, 1440 x 720 dpi, every ink dithered", "kavrin-kind3-1440x720-dithered.icc"}};
    for (const auto& [label, file] : expected) {
        // A missing label has to stop the test here: listed[label] would create an empty URL, and
        // substr throws when find returns npos.
        ASSERT_EQ(listed.count(label), 1u) << label;
        const std::string url = listed[label];
        // Cuts off scheme, host and port, since http_get takes a path.
        const std::string path = url.substr(url.find("/kavrin/profiles/"));
        EXPECT_EQ(path, std::string("/kavrin/profiles/") + file);
        const auto [status, body] = server.http_get(path);
        EXPECT_EQ(status, 200) << path;
        EXPECT_EQ(body, files.at(file)) << path;
    }
    // Being left out of the list is not enough: the file lies in the same folder and must not be
    // served to someone who knows its name.
    EXPECT_EQ(server.http_get("/kavrin/profiles/other.icc").first, 404);
    fs::remove_all(dir);
}

TEST_F(AppTest, DescribesItselfWholeWithSuppliesAndDisplay) {
    const RunResult r = server.ipptool("printer-description.test", {});
    EXPECT_EQ(r.status, 0) << r.output;
    const auto [status, display] = server.http_get("/test/display");
    ASSERT_EQ(status, 200) << server.log();
    EXPECT_NE(display.find("Paper for the &lt;photo"), std::string::npos) << display;  // escaped
    const auto [suppliesStatus, supplies] = server.http_get("/test/supplies");
    ASSERT_EQ(suppliesStatus, 200);
    // Name and value are matched as neighbouring table cells, so an "unknown" elsewhere on the
    // page cannot satisfy the check.
    for (const char* ink : {"Cyan ink", "Magenta ink", "Yellow ink", "Black ink"})
        EXPECT_NE(supplies.find(std::string(ink) + "</td><td>unknown"), std::string::npos) << ink;
}

TEST_F(AppTest, WebInterfaceOffersTheVendorDefaults) {
    for (int visit = 0; visit < 2; ++visit) {  // the server survives the first visit
        const auto [status, page] = server.http_get("/test/printing");
        ASSERT_EQ(status, 200) << server.log();
        // The names come from the application's own table, so an attribute added there is checked
        // here without a change to this test.
        for (const VendorAttribute& a : vendor_attributes())
            EXPECT_NE(page.find(std::string("name=\"") + a.name + "\""), std::string::npos) << a.name;
        EXPECT_NE(page.find("Halftone:"), std::string::npos);
        EXPECT_NE(page.find("Error diffusion"), std::string::npos);
    }
}

TEST_F(AppTest, PrinterDefaultsApplyToJobsThatSetNothing) {
    const RunResult set = server.ipptool("set-defaults.test", {});
    ASSERT_EQ(set.status, 0) << set.output;
    const fs::path pwg = write_pwg(server.folder() / "doc.pwg", "srgb_8", 720, 720, 200, 40, 1);
    // Quality, colour mode and media are passed along, but neither halftone nor brightness, so
    // those two can reach the job only through the printer's defaults.
    print(pwg, "image/pwg-raster", "defaults", 4);

    std::string error;
    // The lambda plays the part of the stored defaults for the expected side: it has to give the
    // same two values that set-defaults.test sets, and nullopt for a name that is not set.
    const auto s = chain_settings(Quality::Normal, false, 720, 720,
                                  [](std::string_view name) -> std::optional<std::string> {
                                      if (name == "kavrin-halftone") return "screening";
                                      if (name == "kavrin-brightness") return "20";
                                      return std::nullopt;
                                  },
                                  error);
    ASSERT_TRUE(s) << error;
    // Guards the expectation itself: kind 2 shows that the lookup's "screening" was taken up, so
    // the comparison below is not made against plain settings.
    EXPECT_EQ(s->kind, 2);
    const auto expected = expected_output(read_raster(pwg), *s);
    EXPECT_TRUE(read_bytes(server.device_file("defaults")) == expected);
}

// Every page the web interface links, in headless Chromium (driven by
// web_interface.py; screenshots in the build folder's web-screenshots/), the
// printing defaults saved through the form, and a job that sets nothing
// printed with them.
TEST_F(AppTest, WebInterfaceInABrowser) {
    const fs::path pwg = write_pwg(server.folder() / "doc.pwg", "srgb_8", 720, 720, 200, 40, 1);
    print(pwg, "image/pwg-raster", "before-web", 4);  // a job for the job pages to list
    const fs::path shots = fs::path(KAVRIN_WEB_SHOTS);
    fs::create_directories(shots);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // HOME points into the server's folder, so what the browser keeps in its home directory stays
    // with this test. The run gets 300 s, since it covers the whole crawl and the saving of the
    // form.
    const RunResult r = run({KAVRIN_PYTHON, KAVRIN_APP_TESTS "/web_interface.py", KAVRIN_CHROMIUM, base,
                             "/test", shots.string()},
                            {"HOME=" + server.folder().string()}, 300s);
    ASSERT_EQ(r.status, 0) << r.output;

    std::istringstream lines(r.output);
    int pages = 0;
    std::map<std::string, std::string> defaults;
    std::string banner, identify;
    // The script prints one event a line: a keyword, a space and the rest. "DEFAULT
    // kavrin-brightness 20" gives the kind DEFAULT and the rest "kavrin-brightness 20", which is
    // split again at its first space. A line without a space is all keyword with an empty rest,
    // and unknown keywords are passed over.
    for (std::string line; std::getline(lines, line);) {
        const std::string kind = line.substr(0, line.find(' '));
        const std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
        if (kind == "PAGE") {
            ++pages;
            // rfind with start 0 can match only at the beginning, so this asks whether the line
            // starts with the status. 206 is a successful answer too, to a request for part of a
            // resource.
            EXPECT_EQ(rest.rfind("200 ", 0) == 0 || rest.rfind("206 ", 0) == 0, true) << line;
        } else if (kind == "FAILED") {
            ADD_FAILURE() << "a page points at what the printer does not serve: " << rest;
        } else if (kind == "UNVISITED") {
            ADD_FAILURE() << "more pages than the crawl visits: " << rest;
        } else if (kind == "SKIPPED") {
            // Only the addprinter page may be skipped by the crawl; a skip of any other page
            // fails.
            EXPECT_NE(rest.find("/addprinter "), std::string::npos) << line;
        } else if (kind == "BLOCKED") {
            // PAPPL's pages ask for web fonts and a map; offline they fail
            // without breaking the page.  Nothing else leaves the printer.
            static const std::regex outside(R"(^https://(fonts\.googleapis\.com|fonts\.gstatic\.com|www\.openstreetmap\.org|[a-z]\.tile\.openstreetmap\.org)/)");
            EXPECT_TRUE(std::regex_search(rest, outside)) << line;
        } else if (kind == "DEFAULT") {
            defaults[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        } else if (kind == "BANNER") {
            banner = rest;
        } else if (kind == "IDENTIFY") {
            identify = rest;
        }
    }
    EXPECT_GE(pages, 9) << r.output;  // home, system and printer pages
    EXPECT_EQ(banner, "Changes saved.") << r.output;
    // A default that the script did not report reads as an empty string here and fails the
    // comparison.
    EXPECT_EQ(defaults["kavrin-halftone"], "screening");
    EXPECT_EQ(defaults["kavrin-brightness"], "20");
    EXPECT_EQ(defaults["print-rendering-intent"], "saturation");
    EXPECT_EQ(identify, "Hello.");

    print(pwg, "image/pwg-raster", "after-web", 4);
    std::string error;
    // The three values just checked as saved in the browser, now fed to the chain directly to work
    // out what the job should have printed.
    const auto saved = chain_settings(Quality::Normal, false, 720, 720,
                                      [](std::string_view name) -> std::optional<std::string> {
                                          if (name == "kavrin-halftone") return "screening";
                                          if (name == "kavrin-brightness") return "20";
                                          if (name == "print-rendering-intent") return "saturation";
                                          return std::nullopt;
                                      },
                                      error);
    ASSERT_TRUE(saved) << error;
    // Differs from `saved` in colorClass alone. If both gave the same bytes, a job that ignored
    // the saved rendering intent would still match, so the test first makes sure that the two
    // outputs differ.
    auto plain = *saved;
    plain.color.colorClass = 0;
    const auto expected = expected_output(read_raster(pwg), *saved);
    ASSERT_FALSE(expected == expected_output(read_raster(pwg), plain)) << "the intent changes nothing";
    EXPECT_TRUE(read_bytes(server.device_file("after-web")) == expected)
        << "the job did not print with the defaults saved in the browser";
}

TEST_F(AppTest, PdfPagesEqualTheChainOnGhostscriptsRaster) {
    const fs::path pdf = write_pdf(server.folder());
    const std::string transcript = print(pdf, "application/pdf", "pdf", 3);  // draft: 360 dpi, kind 0
    EXPECT_NE(transcript.find("completed"), std::string::npos) << transcript;

    // The device file is itself a raster stream, so it can be read back page by page for the
    // header checks, and compared as raw bytes further down.
    const auto pages = read_raster(server.device_file("pdf"));
    ASSERT_EQ(pages.size(), 2u);
    for (const RasterPage& p : pages) {
        EXPECT_EQ(p.header.cupsColorSpace, CUPS_CSPACE_CMYK);
        EXPECT_EQ(p.header.cupsColorOrder, CUPS_ORDER_CHUNKED);
        EXPECT_EQ(p.header.cupsBitsPerColor, 1u);
        EXPECT_EQ(p.header.cupsBitsPerPixel, 4u);
        // Four one-bit inks a dot, rounded up to whole bytes: 2976 dots are 11904 bits or 1488
        // bytes, and 2975 dots also need 1488.
        EXPECT_EQ(p.header.cupsBytesPerLine, (4 * p.header.cupsWidth + 7) / 8);
        EXPECT_EQ(p.header.HWResolution[0], 360u);
        EXPECT_EQ(p.header.HWResolution[1], 360u);
        // 210 mm at 360 dpi are 21000 * 360 / 2540 = 2976.4 dots and 297 mm are 4209.4; the
        // tolerance of 1 admits rounding either way.
        EXPECT_NEAR(p.header.cupsWidth, 2976, 1);  // A4
        EXPECT_NEAR(p.header.cupsHeight, 4209, 1);
    }

    // The same rendering, through the chain directly.
    RenderRequest request{pdf.string(), 360, 360, 21000, 29700, false};
    // Uses the application's own argument list with one change: the raster goes to a file and not
    // to standard output. std::replace compares whole arguments, so the text must match the one
    // ghostscript_arguments produces exactly, or nothing is replaced and no file appears.
    auto argv = ghostscript_arguments(request);
    const fs::path raster = server.folder() / "doc.ras";
    std::replace(argv.begin(), argv.end(), std::string("-sOutputFile=%stdout"),
                 "-sOutputFile=" + raster.string());
    const RunResult gs = run(argv);
    ASSERT_EQ(gs.status, 0) << gs.output;
    const auto rendered = read_raster(raster);
    const auto expected = expected_output(rendered, Quality::Draft, false);
    const auto got = read_bytes(server.device_file("pdf"));
    // The sizes are compared on their own, so a failure shows whether bytes are missing or merely
    // different.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the pages differ from the chain's own result";

    // Page 2 only, twice: collated copies of a page range.
    const RunResult r = server.ipptool("print-pages.test",
                                       {{"filetype", "application/pdf"}, {"jobname", "pdf-range"},
                                        {"quality", "3"}, {"copies", "2"}, {"range", "2-2"}},
                                       pdf);
    ASSERT_EQ(r.status, 0) << r.output;
    // rendered[1] below needs a second page, so a shorter document has to stop the test here.
    ASSERT_EQ(rendered.size(), 2u);
    const auto twice = expected_output({rendered[1], rendered[1]}, Quality::Draft, false);
    EXPECT_EQ(read_raster(server.device_file("pdf-range")).size(), 2u);
    EXPECT_TRUE(read_bytes(server.device_file("pdf-range")) == twice);
}

// `quality` is the IPP print-quality value: 3 is draft, 4 normal, 5 high. The test sends it to the
// server and also casts it to Quality, so that enum has to keep the same numbers.
struct PwgCase {
    const char* type;
    int xres, yres, quality;
    const char* colourMode;
};

// Takes the server and the clean stop from AppTest, so each case runs against a server of its own.
class PwgTest : public AppTest, public ::testing::WithParamInterface<PwgCase> {};

TEST_P(PwgTest, PagesEqualTheChainOnTheClientsRaster) {
    const PwgCase c = GetParam();
    // 403 dots do not fill whole bytes in the output: at 1 bit they take 50.4, so 51 bytes, and at
    // 4 bits 201.5, so 202. Errors in the padding at the end of a line therefore show.
    const fs::path pwg = write_pwg(server.folder() / "doc.pwg", c.type, c.xres, c.yres, 403, 150, 2);
    print(pwg, "image/pwg-raster", "pwg", c.quality, c.colourMode);
    const bool mono = std::string(c.colourMode) == "monochrome";

    const auto pages = read_raster(server.device_file("pwg"));
    ASSERT_EQ(pages.size(), 2u) << server.log();
    for (const RasterPage& p : pages) {
        // The job's colour mode decides the output format, not the type of the raster sent:
        // sgray_8 in a colour job still comes out as four inks.
        EXPECT_EQ(p.header.cupsColorSpace, mono ? CUPS_CSPACE_K : CUPS_CSPACE_CMYK);
        EXPECT_EQ(p.header.cupsBitsPerPixel, mono ? 1u : 4u);
        EXPECT_EQ(p.header.cupsWidth, 403u);
        EXPECT_EQ(p.header.HWResolution[0], static_cast<unsigned>(c.xres));
        EXPECT_EQ(p.header.HWResolution[1], static_cast<unsigned>(c.yres));
    }
    // Reads the client's file back and not the generator's values, so both sides start from the
    // same decoded lines.
    const auto expected =
        expected_output(read_raster(pwg), static_cast<Quality>(c.quality), mono);
    const auto got = read_bytes(server.device_file("pwg"));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the pages differ from the chain's own result";
}

INSTANTIATE_TEST_SUITE_P(
    ColourSpacesAndResolutions, PwgTest,
    ::testing::Values(PwgCase{"srgb_8", 720, 720, 4, "color"},
                      PwgCase{"sgray_8", 1440, 720, 5, "monochrome"},  // grey in, black ink out
                      PwgCase{"sgray_8", 720, 360, 3, "color"},        // grey in, colour job
                      PwgCase{"srgb_8", 360, 360, 4, "monochrome"}),  // RGB in, black ink out
    [](const ::testing::TestParamInfo<PwgCase>& i) {
        // GoogleTest accepts only letters, digits and underscores in such a name, and the names
        // must differ. The first case becomes srgb_8_720x720_color.
        return std::string(i.param.type) + "_" + std::to_string(i.param.xres) + "x" +
               std::to_string(i.param.yres) + "_" + i.param.colourMode;
    });

TEST_F(AppTest, PwgRasterItCannotPrintIsRefusedClearly) {
    struct Bad {
        const char* type;
        int res;
        const char* says;
    };
    // Each case has a single fault: the 300 dpi page has a printable colour space, and the other
    // two a printable resolution. The numbers in the messages are libcups' colour space values, 6
    // for CMYK and 20 for Adobe RGB.
    for (const Bad b : {Bad{"srgb_8", 300, "resolution 300 x 300"}, Bad{"cmyk_8", 720, "colour space 6"},
                        Bad{"adobe-rgb_8", 720, "colour space 20"}}) {
        const std::string name = std::string("bad-") + b.type;
        const fs::path pwg = write_pwg(server.folder() / (name + ".pwg"), b.type, b.res, b.res, 64, 32, 1);
        const std::string transcript = print(pwg, "image/pwg-raster", name, 4);
        EXPECT_NE(transcript.find("aborted"), std::string::npos) << b.type << transcript;
        EXPECT_NE(transcript.find(b.says), std::string::npos) << b.type << transcript;
        // The page has to be refused before anything is written: even a header in the device file
        // would count as a page here.
        EXPECT_TRUE(read_raster(server.device_file(name)).empty()) << b.type;
    }
}

TEST_F(AppTest, CutPwgRasterEndsTheJobSayingSo) {
    // The last argument writes the page count into the headers. The "1 of the 2 pages" message
    // below depends on it.
    const fs::path whole = write_pwg(server.folder() / "whole.pwg", "srgb_8", 720, 720, 64, 40, 2, true);
    const auto bytes = read_bytes(whole);
    // The stream is a 4-byte sync word followed by the pages, each a header and its compressed
    // lines. Both pages hold similar data, so half of the rest is close to one page, and page 2
    // starts near 4 + page.
    const std::size_t page = (bytes.size() - 4) / 2;  // the bytes of one page, about
    struct Cut {
        const char* name;
        // How many bytes of the whole file are kept. 4 + page * 3 / 2 stops about halfway through
        // page 2, among its lines; 4 + page + 100 stops about 100 bytes into page 2, within its
        // header, so that page never begins.
        std::size_t size;
        const char* says;
    };
    // Sent with a length: sent in chunks, PAPPL 1.3.1 waits a while (30 s)
    // for more of a PWG page that stops short before it lets the job end.
    for (const Cut& c : {Cut{"cut-lines", 4 + page * 3 / 2, "page 2: the raster was cut after"},
                         Cut{"cut-header", 4 + page + 100, "the raster ended after 1 of the 2 pages it declares"}}) {
        const fs::path cut = server.folder() / (std::string(c.name) + ".pwg");
        std::ofstream(cut, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(c.size));
        // ipptool is started directly because of -L, which makes it send a Content-Length. -T 60
        // limits the tool's wait on the connection, and the 120s at the end limits the whole run.
        const RunResult r = run({KAVRIN_IPPTOOL, "-L", "-T", "60", "-t", "-f", cut.string(), "-d",
                                 "filetype=image/pwg-raster", "-d", std::string("jobname=") + c.name, "-d",
                                 "quality=4", "-d", "colormode=color", server.uri(),
                                 std::string(KAVRIN_APP_TESTS) + "/print-and-wait.test"},
                                {}, 120s);
        EXPECT_EQ(r.status, 0) << r.output << server.log();
        EXPECT_NE(r.output.find("aborted"), std::string::npos) << c.name << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << r.output << server.log();
        EXPECT_EQ(r.output.find("RC_FAILED"), std::string::npos) << c.name << r.output;
        EXPECT_EQ(read_raster(server.device_file(c.name)).size(), 1u) << c.name << ": page 1 whole, page 2 not at all";
    }
}

// The inked box of a page: first and last column and line with a dot.
struct Box {
    // The bounds are inclusive, so a width is x1 - x0 + 1. x0 still at -1 means that the page has
    // no dot, which callers must check before they work out a size.
    long x0 = -1, x1 = -1, y0 = -1, y1 = -1;
};
Box inked_box(const RasterPage& p) {
    Box b;
    for (unsigned y = 0; y < p.header.cupsHeight; ++y) {
        const std::uint8_t* line = p.bytes.data() + std::size_t{y} * p.header.cupsBytesPerLine;
        for (unsigned x = 0; x < p.header.cupsWidth; ++x) {
            // Expects 4-bit CMYK, two dots a byte with the even column in the high half: column 5
            // is the low half of byte 2. A dot counts as inked when at least one of its four ink
            // bits is set.
            if (((line[x / 2] >> (x % 2 ? 0 : 4)) & 0xF) == 0) continue;
            if (b.x0 < 0 || x < b.x0) b.x0 = x;
            b.x1 = std::max<long>(b.x1, x);
            // Lines are visited from the top down, so the first inked one fixes y0 and the latest
            // one is y1. Columns start again on each line and have to be compared.
            if (b.y0 < 0) b.y0 = y;
            b.y1 = y;
        }
    }
    return b;
}

TEST_F(AppTest, ImagesKeepTheirShapeInInchesAtEveryResolution) {
    struct Shape {
        int width, height;
        // Width over height after any turning: 300 x 150 pixels turned a quarter are 150 wide and
        // 300 tall, so 0.5 and not 2.
        double wideOverTall;  // on paper
    };
    // A portrait picture as it is; a landscape one turned onto portrait
    // paper (4x6 in, to keep the pages small).
    for (const Shape s : {Shape{200, 300, 2.0 / 3}, Shape{300, 150, 0.5}}) {
        driver::RgbImage image(s.width, s.height);  // no white to lose at the edges
        for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
            image.pixels[i] = 60;
            image.pixels[i + 1] = 90;
            image.pixels[i + 2] = 160;
        }
        const fs::path png = server.folder() / "image.png";
        // The same file name is used for both shapes. Each job has ended before the file is
        // written again, because print() waits for it.
        driver::write_png_rgb(png, image);
        for (const int quality : {4, 5}) {  // 720x720 and 1440x720
            const std::string name =
                "png" + std::to_string(s.width) + "x" + std::to_string(s.height) + "-" + std::to_string(quality);
            print(png, "image/png", name, quality, "color", "na_index-4x6_4x6in");
            const auto pages = read_raster(server.device_file(name));
            ASSERT_EQ(pages.size(), 1u) << server.log();
            const RasterPage& p = pages[0];
            const unsigned xres = quality == 5 ? 1440 : 720;
            EXPECT_EQ(p.header.HWResolution[0], xres);
            EXPECT_EQ(p.header.HWResolution[1], 720u);
            EXPECT_EQ(p.header.cupsColorSpace, CUPS_CSPACE_CMYK);
            const Box b = inked_box(p);
            ASSERT_GE(b.x0, 0) << "no dots on the page";
            // Each axis is turned into inches with its own resolution before the ratio is taken.
            // At 1440 x 720 a square inch is twice as many dots wide as tall, so a ratio of dots
            // would be off by a factor of two.
            const double wide = double(b.x1 - b.x0 + 1) / xres, tall = double(b.y1 - b.y0 + 1) / 720;
            EXPECT_NEAR(wide / tall, s.wideOverTall, 0.01) << name << ": " << wide << " x " << tall << " in";
            // Scaled to fit within the 3 mm margins, touching two of them.
            const double w = (10160 - 600) / 2540.0, h = (15240 - 600) / 2540.0;
            // 4 x 6 in are 10160 x 15240 hundredths of a millimetre; 3 mm off each side leave 3.76
            // x 5.76 in. The 2:3 picture fills the width, 3.76 x 5.65, and the 1:2 picture the
            // height, 2.88 x 5.76.
            EXPECT_TRUE(std::abs(wide - w) < 0.01 || std::abs(tall - h) < 0.01) << name;
            EXPECT_LE(wide, w + 0.01) << name;
            EXPECT_LE(tall, h + 0.01) << name;
            // 3 mm in dots, rounded down: 170 at 1440 dpi and 85 at 720 dpi.
            EXPECT_GE(b.x0, 3 * long(xres) * 100 / 2540) << name;
            EXPECT_GE(b.y0, 3 * 720 * 100 / 2540) << name;
        }
    }
}

TEST_F(AppTest, JpegKeepsItsShapeAt1440x720) {
    const fs::path jpeg = server.folder() / "photo.jpg";
    // At 72 dpi one pixel is one point, so the 300 x 150 rectangle covers the picture to its edges
    // and the inked box on the page is the picture's full extent.
    const RunResult gs = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r72",
                              "-g300x150", "-sOutputFile=" + jpeg.string(), "-c",
                              "0.2 0.4 0.7 setrgbcolor 0 0 300 150 rectfill showpage"});
    ASSERT_EQ(gs.status, 0) << gs.output;
    print(jpeg, "image/jpeg", "jpeg", 5, "color", "na_index-4x6_4x6in");
    const auto pages = read_raster(server.device_file("jpeg"));
    ASSERT_EQ(pages.size(), 1u) << server.log();
    const Box b = inked_box(pages[0]);
    ASSERT_GE(b.x0, 0) << "no dots on the page";
    // Quality 5 prints at 1440 x 720, so the two directions are divided by different resolutions.
    const double wide = double(b.x1 - b.x0 + 1) / 1440, tall = double(b.y1 - b.y0 + 1) / 720;
    EXPECT_NEAR(wide / tall, 0.5, 0.01) << wide << " x " << tall << " in";  // turned onto the paper
}

// The driver's image input, as the tool reads a file: the size it stores
// (PAPPL prints a picture that fits at that size) and its EXIF orientation.
TEST_F(AppTest, PicturesPrintAtTheSizeTheyStoreAndUpright) {
    // The cases below call libvips in the test's own process, apart from the server's, so it has
    // to be started here before the first picture is made.
    driver::start_vips();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        double wide, tall;  // inches
    };
    const Case cases[] = {
        // 150 pixels at 300 ppi: half an inch, not fitted to the page.
        {"fine.png",
         [](const fs::path& f) {
             driver::RgbImage img(150, 150);
             // An even dark grey puts ink over the whole picture, so the box of dots measures its
             // printed size.
             std::fill(img.pixels.begin(), img.pixels.end(), std::uint8_t{90});
             driver::write_png_rgb(f, img, {300, 300});
         },
         0.5, 0.5},
        // 96 x 48 stored at 48 ppi, to be turned a quarter (orientation 6):
        // 1 x 2 in upright.
        {"camera.jpg",
         [](const fs::path& f) {
             // Black gives ink up to the edges. libvips keeps resolution in pixels a millimetre,
             // hence 48 / 25.4; copy() sets these fields and leaves the pixels as they are.
             vips::VImage im = vips::VImage::black(96, 48, vips::VImage::option()->set("bands", 3))
                                   .copy(vips::VImage::option()
                                             ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                                             ->set("xres", 48 / 25.4)
                                             ->set("yres", 48 / 25.4));
             im.set(VIPS_META_ORIENTATION, 6);
             im.write_to_file(f.c_str());
         },
         1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = server.folder() / c.name;
        c.write(file);
        // The stem serves as the job's name, and the device file is looked up by it: fine.png
        // prints as "fine".
        const std::string name = fs::path(c.name).stem().string();
        print(file, std::string("image/") + (file.extension() == ".png" ? "png" : "jpeg"), name, 4, "color",
              "na_index-4x6_4x6in");
        const auto pages = read_raster(server.device_file(name));
        ASSERT_EQ(pages.size(), 1u) << server.log();
        const Box b = inked_box(pages[0]);
        ASSERT_GE(b.x0, 0) << "no dots on the page";
        // Quality 4 prints at 720 x 720, so both directions use 720. The tolerance of 0.02 in is
        // about 14 dots.
        EXPECT_NEAR(double(b.x1 - b.x0 + 1) / 720, c.wide, 0.02);
        EXPECT_NEAR(double(b.y1 - b.y0 + 1) / 720, c.tall, 0.02);
    }
}

// An embedded profile is converted to sRGB as the tool converts it: a tagged
// wide-gamut PNG prints as its conversion, untagged, does.
TEST_F(AppTest, EmbeddedProfileIsHonoured) {
    driver::start_vips();
    const std::vector<std::uint8_t> wide = driver::test::wide_gamut_profile();
    // The transform below takes its output profile as a file name, so the profile's bytes are
    // written out first.
    const fs::path wideFile = server.folder() / "wide.icc";
    std::ofstream(wideFile, std::ios::binary).write(reinterpret_cast<const char*>(wide.data()),
                                                    static_cast<std::streamsize>(wide.size()));
    const vips::VImage xy = vips::VImage::xyz(64, 48);
    // xyz() gives a picture whose two bands are the column and the line. The three channels run
    // from 0 to 252, 0 to 235 and 255 down to 66, so all values fit a byte and the cast clips
    // nothing.
    const vips::VImage srgb = (xy[0] * 4).bandjoin(xy[1] * 5).bandjoin(255 - xy[0] * 3).cast(VIPS_FORMAT_UCHAR)
                                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // The input is declared as sRGB and a profile embedded in it would be ignored. The result
    // holds the same colours as numbers of the wide profile and carries that profile, which the
    // PNG then embeds.
    const vips::VImage inWide = srgb.icc_transform(wideFile.c_str(), vips::VImage::option()
                                                                          ->set("input_profile", "srgb")
                                                                          ->set("embedded", false)
                                                                          ->set("intent", VIPS_INTENT_RELATIVE));
    const fs::path tagged = server.folder() / "tagged.png", converted = server.folder() / "converted.png";
    inWide.write_to_file(tagged.c_str());
    // libvips stored 1 pixel a millimetre in the tagged file: the same size.
    driver::write_png_rgb(converted, driver::read_image(tagged), {25.4, 25.4});
    print(tagged, "image/png", "tagged", 3, "color", "na_index-4x6_4x6in");
    print(converted, "image/png", "converted", 3, "color", "na_index-4x6_4x6in");
    const auto a = read_bytes(server.device_file("tagged")), b = read_bytes(server.device_file("converted"));
    // Two empty outputs would compare equal, so that case is ruled out first.
    ASSERT_FALSE(a.empty()) << server.log();
    EXPECT_TRUE(a == b) << "the tagged picture printed other dots than its conversion";
}

TEST_F(AppTest, BadJobsAreRefusedAndTheServerGoesOn) {
    driver::RgbImage image(16, 16);
    const fs::path png = server.folder() / "small.png";
    driver::write_png_rgb(png, image);
    for (const char* test : {"refused-jobs.test", "unknown-format.test", "vendor-value.test"}) {
        const RunResult r = server.ipptool(test, {}, png);
        // These .test files carry their own expectations: status 0 means that the server answered
        // as they say, not that a job was printed.
        EXPECT_EQ(r.status, 0) << test << "\n" << r.output;
    }
    // Bytes that are no PNG, sent as one: the job ends aborted, saying so.
    const fs::path fake = server.folder() / "fake.png";
    std::ofstream(fake) << "%PDF-1.4 not a picture";
    const std::string refused = print(fake, "image/png", "fake", 3);
    EXPECT_NE(refused.find("aborted"), std::string::npos) << refused;
    EXPECT_NE(refused.find("cannot read the image"), std::string::npos) << refused;

    // A good picture goes to the same server after all the bad ones, to show that they left it
    // able to print.
    const std::string transcript = print(png, "image/png", "after", 3);
    EXPECT_NE(transcript.find("completed"), std::string::npos) << transcript;
    EXPECT_EQ(read_raster(server.device_file("after")).size(), 1u);
    const RunResult jobs = server.ipptool("get-jobs.test", {});
    EXPECT_EQ(jobs.status, 0) << jobs.output;
    // An answer that lists no job contains no job-id at all, so its absence from the output is the
    // test for an empty queue.
    EXPECT_EQ(jobs.output.find("job-id"), std::string::npos) << "a job is left pending\n" << jobs.output;
    // The aborted jobs (a format the printer does not take, bytes that are no
    // picture) leave no empty file in the device's folder.
    for (const auto& e : fs::directory_iterator(server.device_file("after").parent_path())) {
        if (e.path().extension() == ".prn") {
            EXPECT_GT(fs::file_size(e.path()), 0u) << e.path() << ": an aborted job's empty output";
        }
    }
}

// A chain failure reaches the client in the driver's words with a reason
// that puts it on the printer, not the document: a resource directory that
// lacks engine B's matrix.
TEST(AppResources, AMissingResourceAbortsTheJobNamingTheFile) {
    std::string pattern = (fs::temp_directory_path() / "kavrin-res.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path res = pattern;
    for (std::size_t i = 0; i < driver::kBuiltinResourceCount; ++i) {
        const auto& r = driver::kBuiltinResources[i];
        // All built-in resources but number 510 are written out as number.bin, so exactly one is
        // lacking and the failure can come from no other file.
        if (r.number != 510)
            std::ofstream(res / (std::to_string(r.number) + ".bin"), std::ios::binary)
                .write(reinterpret_cast<const char*>(r.bytes), static_cast<std::streamsize>(r.size));
    }
    {
        // The inner block destroys the server before remove_all deletes the folder it reads its
        // resources from.
        AppServer server({"resource-directory=" + res.string()});
        ASSERT_TRUE(server.running()) << server.start_error();
        const fs::path pwg = write_pwg(server.folder() / "doc.pwg", "srgb_8", 720, 720, 64, 8, 1);
        const RunResult r = server.ipptool("print-and-wait.test",
                                           {{"filetype", "image/pwg-raster"}, {"jobname", "nomatrix"},
                                            {"quality", "4"}, {"colormode", "color"},
                                            {"media", "iso_a4_210x297mm"}},
                                           pwg);
        EXPECT_EQ(r.status, 0) << r.output << server.log();
        EXPECT_NE(r.output.find("aborted"), std::string::npos) << r.output;
        // The full path is matched, so the message must point to the folder passed as
        // resource-directory, where someone can put the file back.
        EXPECT_NE(r.output.find("resource 510 is missing: cannot read " + (res / "510.bin").string()),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("aborted-by-system"), std::string::npos) << r.output;
        // This test does not use the AppTest fixture, so it has to stop the server and check the
        // exit status itself.
        EXPECT_EQ(server.stop(20s), 0) << server.log();
    }
    fs::remove_all(res);
}

TEST_F(AppTest, StopsCleanlyOnSigterm) {
    std::chrono::milliseconds took{};
    // stop() also reports how long the server took. The server is down afterwards, so TearDown
    // finds nothing to do.
    EXPECT_EQ(server.stop(20s, &took), 0) << server.log();
    // A tighter bound than the 20 s passed to stop(), so a stop that succeeds but needs 10 s or
    // more still fails the test.
    EXPECT_LT(took, 10s) << "PAPPL waited for its accept loop";
}

}  // namespace
}  // namespace kavrin::app::test
