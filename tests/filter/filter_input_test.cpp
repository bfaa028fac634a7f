// rastertokavrin on hand-made raster: what it refuses, how it says so, and
// that a page it cannot print in full is never written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

#include "builtin_resources.h"
#include "filter_support.h"

namespace {

using filtertest::Bytes;
using filtertest::RasterPage;

RasterPage grey_ramp(unsigned width, unsigned height, unsigned space = CUPS_CSPACE_SW) {
    RasterPage p;
    p.header = filtertest::page_header(space, width, height);
    p.pixels.resize(std::size_t{p.header.cupsBytesPerLine} * height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

RasterPage colour_page(unsigned width, unsigned height, unsigned xdpi = 720, unsigned ydpi = 720) {
    RasterPage p;
    p.header = filtertest::page_header(CUPS_CSPACE_SRGB, width, height, xdpi, ydpi);
    p.pixels.resize(std::size_t{p.header.cupsBytesPerLine} * height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(i * 13 + i / 97);
    return p;
}

struct Outcome {
    filtertest::Run run;
    std::vector<RasterPage> pages;
};

Outcome filter_file(const std::string& input, const std::string& options = "") {
    const std::string out = filtertest::temp_dir() + "/out";
    Outcome o;
    o.run = filtertest::run({KAVRIN_FILTER, "7", "user", "title", "1", options, input}, "", out);
    o.pages = filtertest::read_raster(out);
    return o;
}

Outcome filter_pages(const std::vector<RasterPage>& pages, const std::string& options = "") {
    const std::string in = filtertest::temp_dir() + "/in";
    filtertest::write_raster(in, pages);
    return filter_file(in, options);
}

TEST(FilterInput, RefusesWhatItCannotPrintWithAnErrorLine) {
    struct Bad {
        const char* what;
        std::vector<RasterPage> pages;
        const char* message;
        std::size_t pagesOut;  // the good pages before the bad one
    };
    RasterPage sixteen = colour_page(40, 4);
    sixteen.header.cupsBitsPerColor = 16;
    sixteen.header.cupsBitsPerPixel = 48;
    sixteen.header.cupsBytesPerLine = 240;
    sixteen.pixels.resize(240 * 4);
    RasterPage cmyk = grey_ramp(40, 4, CUPS_CSPACE_CMYK);
    RasterPage huge = colour_page(16, 1);
    huge.header.cupsWidth = 30000;
    huge.header.cupsHeight = 30000;
    huge.header.cupsBytesPerLine = 90000;
    RasterPage truncated = colour_page(40, 10);
    truncated.pixels.resize(40 * 3 * 6);
    RasterPage banded = colour_page(40, 4);
    banded.header.cupsColorOrder = CUPS_ORDER_BANDED;
    const Bad table[] = {
        {"16-bit", {sixteen}, "page 1: cannot print 16 bits per colour", 0},
        {"CMYK", {colour_page(40, 4), cmyk}, "page 2: cannot print colour space 6", 1},
        {"banded", {banded}, "page 1: cannot print colour order 1", 0},
        {"resolution", {colour_page(40, 4, 600, 600)}, "page 1: cannot print resolution 600 x 600 dpi", 0},
        {"size bound", {huge}, "page 1: cannot print 30000 x 30000 dots, more than the driver's bound", 0},
        {"truncated", {colour_page(40, 4), truncated}, "page 2: the input ends after 6 of 10 lines", 1},
    };
    for (const Bad& b : table) {
        SCOPED_TRACE(b.what);
        const Outcome o = filter_pages(b.pages);
        EXPECT_EQ(o.run.status, 1);
        EXPECT_NE(o.run.errors.find(std::string("ERROR: ") + b.message), std::string::npos) << o.run.errors;
        EXPECT_EQ(o.pages.size(), b.pagesOut) << "a broken page is never written";
    }
}

TEST(FilterInput, EmptyAndGarbageStreams) {
    const std::string dir = filtertest::temp_dir();
    std::ofstream(dir + "/empty");
    std::ofstream(dir + "/garbage") << std::string(5000, '\x5a') << "not raster at all";
    std::ofstream(dir + "/sync-only") << "RaS2";
    const std::pair<const char*, const char*> table[] = {
        {"empty", "ERROR: the input is empty"},
        {"garbage", "ERROR: the input is not CUPS raster"},
        {"sync-only", "ERROR: the input is not CUPS raster"},
    };
    for (const auto& [file, message] : table) {
        const Outcome o = filter_file(dir + "/" + file);
        EXPECT_EQ(o.run.status, 1) << file;
        EXPECT_NE(o.run.errors.find(message), std::string::npos) << file << ": " << o.run.errors;
        EXPECT_TRUE(o.pages.empty());
    }
}

TEST(FilterInput, ArgumentsAndOptions) {
    const std::string out = filtertest::temp_dir() + "/out";
    auto usage = filtertest::run({KAVRIN_FILTER, "1", "user"}, "", out);
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.errors.find("ERROR: Usage: rastertokavrin job user title copies options [file]"), std::string::npos);
    auto missing = filtertest::run({KAVRIN_FILTER, "1", "u", "t", "1", "", "/nonexistent/file"}, "", out);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("ERROR: cannot open /nonexistent/file"), std::string::npos);
    const Outcome bad = filter_pages({colour_page(8, 2)}, "KavrinBrightness=P70");
    EXPECT_EQ(bad.run.status, 1);
    EXPECT_NE(bad.run.errors.find("ERROR: option KavrinBrightness=P70 is not one of"), std::string::npos);

    // stdin without a file; grey pages make 1-bit black
    const std::string in = filtertest::temp_dir() + "/in";
    filtertest::write_raster(in, {grey_ramp(21, 5, CUPS_CSPACE_W), colour_page(21, 5)});
    auto piped = filtertest::run({KAVRIN_FILTER, "1", "u", "t", "1", "KavrinHalftone=Dither"}, in, out);
    ASSERT_EQ(piped.status, 0) << piped.errors;
    const auto pages = filtertest::read_raster(out);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].header.cupsColorSpace, CUPS_CSPACE_K);
    EXPECT_EQ(pages[0].header.cupsBytesPerLine, 3u);
    EXPECT_EQ(pages[1].header.cupsColorSpace, CUPS_CSPACE_CMYK);
    EXPECT_EQ(pages[1].header.cupsBytesPerLine, 11u);
    EXPECT_NE(piped.errors.find("PAGE: 1 1\n"), std::string::npos) << piped.errors;
    EXPECT_NE(piped.errors.find("PAGE: 2 1"), std::string::npos);
}

// A resource directory given by the job's options (no PPD): each fault in
// the driver's one wording, naming the file or the set-up's index keys.
TEST(FilterInput, ResourceDirectoryFaultsNameTheFileOrTheSetUp) {
    const std::string empty = filtertest::temp_dir();
    const std::string full = filtertest::temp_dir();  // the built-in set as files
    for (std::size_t i = 0; i < kavrin::driver::kBuiltinResourceCount; ++i) {
        const auto& r = kavrin::driver::kBuiltinResources[i];
        std::ofstream(full + "/" + std::to_string(r.number) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bytes), static_cast<std::streamsize>(r.size));
    }
    const std::string noMatrix = filtertest::temp_dir();
    for (std::size_t i = 0; i < kavrin::driver::kBuiltinResourceCount; ++i) {
        const auto& r = kavrin::driver::kBuiltinResources[i];
        if (r.number != 510)
            std::ofstream(noMatrix + "/" + std::to_string(r.number) + ".bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(r.bytes), static_cast<std::streamsize>(r.size));
    }
    struct Case {
        std::string dir;
        unsigned dpi;
        std::string error;
    };
    const Case cases[] = {
        {empty, 720, "ERROR: page 1: resource 0 is missing: cannot read " + empty + "/0.bin\n"},
        {empty + "/nowhere", 720, "ERROR: resource directory " + empty + "/nowhere does not exist\n"},
        {full, 600,
         "ERROR: page 1: no entry of the resource index (resource directory " + full +
             ") fits kind 1, colour class key 0, table variant 0, table 0, 600 x 600 dpi\n"},
        {noMatrix, 720, "ERROR: page 1: resource 510 is missing: cannot read " + noMatrix + "/510.bin\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = filter_pages({colour_page(8, 2, c.dpi, c.dpi)}, "KavrinResources=" + c.dir);
        EXPECT_EQ(o.run.status, 1) << c.error;
        EXPECT_NE(o.run.errors.find(c.error), std::string::npos) << o.run.errors;
        EXPECT_EQ(o.run.errors.find("PAGE:"), std::string::npos) << o.run.errors;
    }
    const Outcome ok = filter_pages({colour_page(8, 2)}, "KavrinResources=" + full);
    EXPECT_EQ(ok.run.status, 0) << ok.run.errors;
}

TEST(FilterInput, SigtermEndsTheJobAtAPageBoundary) {
    // page 1 whole, then page 2 cut off in the middle while the filter waits
    const std::string dir = filtertest::temp_dir();
    filtertest::write_raster(dir + "/two", {colour_page(64, 8), colour_page(64, 8)});
    const std::string all = filtertest::read_file(dir + "/two");
    int toFilter[2];
    ASSERT_EQ(pipe(toFilter), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toFilter[0], 0);
    posix_spawn_file_actions_addclose(&actions, toFilter[1]);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string prog = KAVRIN_FILTER, a1 = "1", a2 = "u", a3 = "t", a4 = "1", a5 = "KavrinThreads=2";
    char* argv[] = {prog.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toFilter[0]);
    const std::size_t cut = all.size() - 64 * 3 * 4;  // half of page 2's lines
    ASSERT_EQ(write(toFilter[1], all.data(), cut), static_cast<ssize_t>(cut));
    // wait until page 1 is out, then cancel
    for (int i = 0; i < 500 && filtertest::read_file(dir + "/err").find("PAGE: 1 1") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(toFilter[1]);
    const std::string errors = filtertest::read_file(dir + "/err");
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("INFO: the job was cancelled after 1 pages"), std::string::npos) << errors;
    EXPECT_EQ(filtertest::read_raster(dir + "/out").size(), 1u) << "only the whole page";
}

}  // namespace
