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

// POSIX leaves this declaration to the program. The two tests that call posix_spawn themselves
// pass it on, so the filter inherits the environment of the test.
extern char** environ;

#include "builtin_resources.h"
#include "filter_support.h"
#include "job_limits.h"

namespace {

using filtertest::Bytes;
using filtertest::RasterPage;

// Gives a repeatable pattern, one byte a pixel in the grey and black spaces. Values wrap at 256:
// byte 37 is 259 - 256 = 3.
RasterPage grey_ramp(unsigned width, unsigned height, unsigned space = CUPS_CSPACE_SW) {
    RasterPage p;
    p.header = filtertest::page_header(space, width, height);
    // The buffer is sized from the header, so the page is consistent as built; tests that want a
    // fault change one or the other afterwards.
    p.pixels.resize(std::size_t{p.header.cupsBytesPerLine} * height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

// The i / 97 term shifts the pattern as it goes on; with i * 13 alone the bytes would repeat every
// 256. Byte 97 is 1261 + 1 = 1262, stored as 238.
RasterPage colour_page(unsigned width, unsigned height, unsigned xdpi = 720, unsigned ydpi = 720) {
    RasterPage p;
    p.header = filtertest::page_header(CUPS_CSPACE_SRGB, width, height, xdpi, ydpi);
    p.pixels.resize(std::size_t{p.header.cupsBytesPerLine} * height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(i * 13 + i / 97);
    return p;
}

// What a filter run leaves behind: its exit status and stderr in run, and the pages read back from
// its stdout.
struct Outcome {
    filtertest::Run run;
    std::vector<RasterPage> pages;
};

// Each call works in a temporary directory it asks for itself, so a test may hold several outcomes
// at once.
Outcome filter_file(const std::string& input, const std::string& options = "") {
    const std::string out = filtertest::temp_dir() + "/out";
    Outcome o;
    o.run = filtertest::run({KAVRIN_FILTER, "7", "user", "title", "1", options, input}, "", out);
    // Read back whatever the exit status, because a failed job may still have written the good
    // pages before the fault.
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
    // The header and buffer are kept consistent, 40 pixels x 48 bits = 240 bytes a line, so that
    // the depth is the only thing to refuse.
    RasterPage sixteen = colour_page(40, 4);
    sixteen.header.cupsBitsPerColor = 16;
    sixteen.header.cupsBitsPerPixel = 48;
    sixteen.header.cupsBytesPerLine = 240;
    sixteen.pixels.resize(240 * 4);
    RasterPage cmyk = grey_ramp(40, 4, CUPS_CSPACE_CMYK);
    // Only the header is huge, with 30000 x 3 = 90000 bytes a line; the buffer keeps its 48 bytes.
    // The size has to be refused from the header, before the missing lines are noticed.
    RasterPage huge = colour_page(16, 1);
    huge.header.cupsWidth = 30000;
    huge.header.cupsHeight = 30000;
    huge.header.cupsBytesPerLine = 90000;
    RasterPage truncated = colour_page(40, 10);
    // Six lines of 40 x 3 bytes under a header that promises ten, which gives the "6 of 10" in the
    // message.
    truncated.pixels.resize(40 * 3 * 6);
    RasterPage banded = colour_page(40, 4);
    banded.header.cupsColorOrder = CUPS_ORDER_BANDED;
    // one dot a line, 2^28 lines: a 5 MB input that took 511 s to print
    RasterPage thread = grey_ramp(1, 1, CUPS_CSPACE_K);
    // 2^28 lines of a single dot: a narrow page shows that the height has a bound of its own,
    // apart from the width.
    thread.header.cupsHeight = 268435456;
    thread.pixels.clear();
    // Where a good page comes first, the message must say page 2 and that first page must still
    // come out.
    const Bad table[] = {
        {"16-bit", {sixteen}, "page 1: cannot print 16 bits per colour", 0},
        {"CMYK", {colour_page(40, 4), cmyk}, "page 2: cannot print colour space 6", 1},
        {"banded", {banded}, "page 1: cannot print colour order 1", 0},
        {"resolution", {colour_page(40, 4, 600, 600)}, "page 1: cannot print resolution 600 x 600 dpi", 0},
        {"size bound", {huge}, "page 1: cannot print 30000 x 30000 dots, more than the driver's bound", 0},
        {"lines bound", {colour_page(8, 2), thread}, "page 2: cannot print 1 x 268435456 dots, more than", 1},
        {"truncated", {colour_page(40, 4), truncated}, "page 2: the input ends after 6 of 10 lines", 1},
    };
    for (const Bad& b : table) {
        SCOPED_TRACE(b.what);
        const Outcome o = filter_pages(b.pages);
        EXPECT_EQ(o.run.status, 1);
        // Looks for the message anywhere in stderr, as other lines may stand around it.
        EXPECT_NE(o.run.errors.find(std::string("ERROR: ") + b.message), std::string::npos) << o.run.errors;
        EXPECT_EQ(o.pages.size(), b.pagesOut) << "a broken page is never written";
    }
}

TEST(FilterInput, EmptyAndGarbageStreams) {
    const std::string dir = filtertest::temp_dir();
    // Opening the stream is enough to create the empty file.
    std::ofstream(dir + "/empty");
    std::ofstream(dir + "/garbage") << std::string(5000, '\x5a') << "not raster at all";
    // A valid CUPS sync word with no page header after it. It must be reported as not being
    // raster, and not as an empty job.
    std::ofstream(dir + "/sync-only") << "RaS2";
    const std::pair<const char*, const char*> table[] = {
        {"empty", "ERROR: the input is empty"},
        {"garbage", "ERROR: the input is not CUPS raster"},
        {"sync-only", "ERROR: the input is not CUPS raster"},
    };
    // All three are faults of the stream as a whole, so no message carries a page number and no
    // page comes out.
    for (const auto& [file, message] : table) {
        const Outcome o = filter_file(dir + "/" + file);
        EXPECT_EQ(o.run.status, 1) << file;
        EXPECT_NE(o.run.errors.find(message), std::string::npos) << file << ": " << o.run.errors;
        EXPECT_TRUE(o.pages.empty());
    }
}

TEST(FilterInput, ArgumentsAndOptions) {
    const std::string out = filtertest::temp_dir() + "/out";
    // Two arguments are too few: the filter wants at least the five up to the options.
    auto usage = filtertest::run({KAVRIN_FILTER, "1", "user"}, "", out);
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.errors.find("ERROR: Usage: rastertokavrin job user title copies options [file]"), std::string::npos);
    auto missing = filtertest::run({KAVRIN_FILTER, "1", "u", "t", "1", "", "/nonexistent/file"}, "", out);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("ERROR: cannot open /nonexistent/file"), std::string::npos);
    // The page itself is good, so the option's value alone must fail the job.
    const Outcome bad = filter_pages({colour_page(8, 2)}, "KavrinBrightness=P70");
    EXPECT_EQ(bad.run.status, 1);
    EXPECT_NE(bad.run.errors.find("ERROR: option KavrinBrightness=P70 is not one of"), std::string::npos);

    // stdin without a file; grey pages make 1-bit black
    const std::string in = filtertest::temp_dir() + "/in";
    // A width of 21 tests the rounding in both layouts: (21 + 7) / 8 = 3 bytes for the 1-bit page
    // and (21 + 1) / 2 = 11 for the 4-bit one.
    filtertest::write_raster(in, {grey_ramp(21, 5, CUPS_CSPACE_W), colour_page(21, 5)});
    // The raster is given as stdin here and the file argument is left out.
    auto piped = filtertest::run({KAVRIN_FILTER, "1", "u", "t", "1", "KavrinHalftone=Dither"}, in, out);
    ASSERT_EQ(piped.status, 0) << piped.errors;
    const auto pages = filtertest::read_raster(out);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].header.cupsColorSpace, CUPS_CSPACE_K);
    EXPECT_EQ(pages[0].header.cupsBytesPerLine, 3u);
    EXPECT_EQ(pages[1].header.cupsColorSpace, CUPS_CSPACE_CMYK);
    EXPECT_EQ(pages[1].header.cupsBytesPerLine, 11u);
    // The newline belongs to the match: without it "PAGE: 1 10" would pass too.
    EXPECT_NE(piped.errors.find("PAGE: 1 1\n"), std::string::npos) << piped.errors;
    EXPECT_NE(piped.errors.find("PAGE: 2 1"), std::string::npos);
}

// A resource directory given by the job's options (no PPD): each fault in
// the driver's one wording, naming the file or the set-up's index keys.
TEST(FilterInput, ResourceDirectoryFaultsNameTheFileOrTheSetUp) {
    // This directory stays empty, and a path below it serves as the one that does not exist.
    const std::string empty = filtertest::temp_dir();
    const std::string full = filtertest::temp_dir();  // the built-in set as files
    for (std::size_t i = 0; i < kavrin::driver::kBuiltinResourceCount; ++i) {
        const auto& r = kavrin::driver::kBuiltinResources[i];
        // A resource directory holds one file for each resource, named by its number. Binary mode
        // and an explicit length keep the bytes as they are, zeros included.
        std::ofstream(full + "/" + std::to_string(r.number) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bytes), static_cast<std::streamsize>(r.size));
    }
    const std::string noMatrix = filtertest::temp_dir();
    for (std::size_t i = 0; i < kavrin::driver::kBuiltinResourceCount; ++i) {
        const auto& r = kavrin::driver::kBuiltinResources[i];
        // Everything but 510, so the set-up gets past the index and fails on one particular
        // resource.
        if (r.number != 510)
            std::ofstream(noMatrix + "/" + std::to_string(r.number) + ".bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(r.bytes), static_cast<std::streamsize>(r.size));
    }
    struct Case {
        std::string dir;
        unsigned dpi;
        std::string error;
    };
    // The expected texts end in a newline, so nothing may follow them on the line. The full
    // directory at 600 dpi has all its files and fails only because no index entry fits that
    // resolution.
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
        // No page may be accounted for when its set-up failed.
        EXPECT_EQ(o.run.errors.find("PAGE:"), std::string::npos) << o.run.errors;
    }
    // The control: the same full directory works at 720 dpi, so the failures above come from what
    // each case changes.
    const Outcome ok = filter_pages({colour_page(8, 2)}, "KavrinResources=" + full);
    EXPECT_EQ(ok.run.status, 0) << ok.run.errors;
}

TEST(FilterInput, SigtermEndsTheJobAtAPageBoundary) {
    // page 1 whole, then page 2 cut off in the middle while the filter waits
    const std::string dir = filtertest::temp_dir();
    // Two equal pages in one file, which is then fed through a pipe by hand so that the test
    // decides how far the filter can read.
    filtertest::write_raster(dir + "/two", {colour_page(64, 8), colour_page(64, 8)});
    const std::string all = filtertest::read_file(dir + "/two");
    int toFilter[2];
    ASSERT_EQ(pipe(toFilter), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toFilter[0], 0);
    // The child must not keep the write end of its own stdin, or it could never see the end of the
    // input.
    posix_spawn_file_actions_addclose(&actions, toFilter[1]);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants an array of char*, so the arguments live in strings that can be written to
    // and that outlast the call.
    std::string prog = KAVRIN_FILTER, a1 = "1", a2 = "u", a3 = "t", a4 = "1", a5 = "KavrinThreads=2";
    char* argv[] = {prog.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Only the filter reads from the pipe.
    close(toFilter[0]);
    // A line is 64 x 3 = 192 bytes, so 768 bytes, four of the eight lines, are held back.
    const std::size_t cut = all.size() - 64 * 3 * 4;  // half of page 2's lines
    // A few kilobytes fit into the pipe's buffer on Linux, so a single write takes them all
    // without waiting for the filter to read.
    ASSERT_EQ(write(toFilter[1], all.data(), cut), static_cast<ssize_t>(cut));
    // wait until page 1 is out, then cancel: a bound for a loaded machine
    // under the sanitizers, never a guess at how fast a page goes
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool pageOut = false;
    // The accounting line in the stderr file is the signal that page 1 is done. Its pages can't be
    // counted from outside while the job is running, so the file is polled every 10 ms.
    while (!(pageOut = filtertest::read_file(dir + "/err").find("PAGE: 1 1") != std::string::npos) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Sent even when the deadline has passed, so that a filter which never printed page 1 is still
    // told to stop before the assertions run.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed only after the filter has ended. An earlier close would give it an end of input in
    // the middle of page 2, and the test could no longer tell a cancel from a cut stream.
    close(toFilter[1]);
    const std::string errors = filtertest::read_file(dir + "/err");
    ASSERT_TRUE(pageOut) << "page 1 never came out\n" << errors;
    // The filter has to catch the signal and exit by itself; being killed by it would fail here.
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    // A cancelled job counts as a success: status 0, no ERROR line, and an INFO line with the
    // number of pages done.
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("INFO: the job was cancelled after 1 pages"), std::string::npos) << errors;
    // Page 2 was half read when the signal came, and nothing of it may reach the output.
    EXPECT_EQ(filtertest::read_raster(dir + "/out").size(), 1u) << "only the whole page";
}

// Bytes of a stream of these pages as write_raster makes it.
std::string raster_bytes(const std::vector<RasterPage>& pages) {
    // Goes through a file because write_raster takes a path.
    const std::string path = filtertest::temp_dir() + "/stream";
    filtertest::write_raster(path, pages);
    return filtertest::read_file(path);
}

// Takes raw bytes where filter_pages takes pages, so that a stream can be cut at any byte; env
// adds variables such as PPD= for the filter.
Outcome filter_bytes(const std::string& bytes, const std::string& options = "",
                     const std::vector<std::string>& env = {}) {
    const std::string dir = filtertest::temp_dir();
    // Binary mode, and the stream is closed at the end of the statement, before the filter opens
    // the file.
    std::ofstream(dir + "/in", std::ios::binary) << bytes;
    Outcome o;
    o.run = filtertest::run({KAVRIN_FILTER, "7", "user", "title", "1", options, dir + "/in"}, "", dir + "/out", env);
    o.pages = filtertest::read_raster(dir + "/out");
    return o;
}

TEST(FilterInput, AStreamNotReadWholeIsNeverASuccess) {
    const RasterPage one = colour_page(24, 6), two = colour_page(24, 5);
    // Its length is the offset at which page 2's header starts in both. The cuts below count from
    // there, which works because the longer stream begins with the same page.
    const std::string first = raster_bytes({one});
    const std::string both = raster_bytes({one, two});
    const std::size_t header = sizeof(cups_page_header2_t);
    RasterPage oddLine = two, noHeight = two;
    // The buffer is left at 72 bytes a line, as the header check should stop the page before its
    // lines matter.
    oddLine.header.cupsBytesPerLine = 71;  // 23.67 pixels of 3 bytes
    // The pixels go too, so the stream ends right after this header.
    noHeight.header.cupsHeight = 0;
    noHeight.pixels.clear();
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The cuts go from one byte into page 2's header up to its last byte, where the error changes
    // from a broken header to missing lines. The last case expects only the page number, since
    // what is wrong with a header full of garbage depends on which field is checked first.
    const Case table[] = {
        {"cut 1 byte into page 2's header", both.substr(0, first.size() + 1),
         "page 2: the input ends inside the page header"},
        {"cut inside page 2's header", both.substr(0, first.size() + 100),
         "page 2: the input ends inside the page header"},
        {"cut 1 byte short of page 2's header", both.substr(0, first.size() + header - 1),
         "page 2: the input ends inside the page header"},
        {"cut at the end of page 2's header", both.substr(0, first.size() + header),
         "page 2: the input ends after 0 of 5 lines"},
        {"page 2 with a line no whole number of pixels", raster_bytes({one, oddLine}),
         "page 2: the page header is not valid CUPS raster"},
        {"page 2 of height 0", raster_bytes({one, noHeight}), "page 2: the page header is not valid CUPS raster"},
        {"garbage after the last page", first + "garbage!", "page 2: the input ends inside the page header"},
        {"zeros after the last page", first + std::string(4, '\0'), "page 2: the input ends inside the page header"},
        {"a header's worth of garbage", first + std::string(header + 10, 'Z'), "page 2: "},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        const Outcome o = filter_bytes(c.bytes);
        EXPECT_EQ(o.run.status, 1) << o.run.errors;
        EXPECT_NE(o.run.errors.find(std::string("ERROR: ") + c.message), std::string::npos) << o.run.errors;
        // The closing INFO line claims a finished job, so it must be missing whenever the stream
        // was not read to a proper end.
        EXPECT_EQ(o.run.errors.find("INFO: printed"), std::string::npos) << o.run.errors;
        EXPECT_NE(o.run.errors.find("PAGE: 1 1"), std::string::npos) << "the whole page before is out";
        // Page 1 is whole in each case and has to survive the fault behind it.
        EXPECT_EQ(o.pages.size(), 1u);
    }
    // The control: the uncut stream prints both pages, so each failure above is down to its own
    // change.
    const Outcome whole = filter_bytes(both);
    EXPECT_EQ(whole.run.status, 0) << whole.run.errors;
    EXPECT_EQ(whole.pages.size(), 2u);
    EXPECT_NE(whole.run.errors.find("INFO: printed 2 pages"), std::string::npos) << whole.run.errors;
}

TEST(FilterInput, MessagesForAGoneReaderAndABrokenPpd) {
    // stdout a pipe nobody reads: an error, not death by SIGPIPE (141)
    const std::string dir = filtertest::temp_dir();
    // A small good page, so that only the output can go wrong.
    filtertest::write_raster(dir + "/in", {colour_page(64, 8)});
    int toNobody[2];
    ASSERT_EQ(pipe(toNobody), 0);
    // Closed before the spawn, so no reader exists when the filter first writes and the write must
    // fail.
    close(toNobody[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toNobody[1], 1);
    posix_spawn_file_actions_addclose(&actions, toNobody[1]);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string prog = KAVRIN_FILTER, a1 = "1", a2 = "u", a3 = "t", a4 = "1", a5 = "", a6 = dir + "/in";
    char* argv[] = {prog.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copy as well; it never writes to this pipe.
    close(toNobody[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string errors = filtertest::read_file(dir + "/err");
    // A shell would show death by SIGPIPE as 128 + 13 = 141. WIFEXITED is false in that case, and
    // the message names the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << errors;
    EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
    EXPECT_NE(errors.find("ERROR: "), std::string::npos) << errors;
    // A page that nobody received must not be accounted for.
    EXPECT_EQ(errors.find("PAGE:"), std::string::npos) << errors;

    // PPD= naming no PPD: its defaults and resources are not silently dropped
    std::ofstream(dir + "/garbage.ppd") << "this is not a PPD\n";
    // One path with no file and one file with the wrong contents; both must fail the job before a
    // page comes out.
    for (const std::string& ppd : {dir + "/missing.ppd", dir + "/garbage.ppd"}) {
        const Outcome o = filter_bytes(raster_bytes({colour_page(8, 2)}), "", {"PPD=" + ppd});
        EXPECT_EQ(o.run.status, 1) << ppd << ": " << o.run.errors;
        EXPECT_NE(o.run.errors.find("ERROR: cannot read the PPD " + ppd + ": "), std::string::npos) << o.run.errors;
        EXPECT_TRUE(o.pages.empty());
    }
    const Outcome noPpd = filter_bytes(raster_bytes({colour_page(8, 2)}), "", {"PPD="});
    EXPECT_EQ(noPpd.run.status, 0) << "an empty PPD= is no PPD: " << noPpd.run.errors;
}

// The bytes of each output page.
std::vector<Bytes> page_bytes(const Outcome& o) {
    std::vector<Bytes> pages;
    for (const RasterPage& p : o.pages) pages.push_back(p.pixels);
    return pages;
}

TEST(FilterInput, EachPageGetsTheJobItsHeaderAsks) {
    // colour, grey and black pages in any order print as each alone does
    RasterPage black = grey_ramp(40, 12, CUPS_CSPACE_K);
    // The K and W pages hold the same bytes as the SW one, so what differs between them is only
    // how the header says to read them.
    const RasterPage colour = colour_page(40, 12), grey = grey_ramp(40, 12), white = grey_ramp(40, 12, CUPS_CSPACE_W);
    // Each order changes colour space between neighbouring pages, and the first two come back to
    // the space they started with, so settings left over from the page before would show.
    for (const std::vector<RasterPage>& order :
         {std::vector{colour, grey, colour}, std::vector{grey, colour, grey}, std::vector{black, colour, white}}) {
        const Outcome together = filter_pages(order, "KavrinHalftone=Dither");
        ASSERT_EQ(together.run.status, 0) << together.run.errors;
        ASSERT_EQ(together.pages.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The reference is the same page as a job of its own, with the same option.
            const Outcome alone = filter_pages({order[i]}, "KavrinHalftone=Dither");
            ASSERT_EQ(alone.pages.size(), 1u) << alone.run.errors;
            EXPECT_EQ(together.pages[i].header.cupsColorSpace, alone.pages[0].header.cupsColorSpace) << i;
            EXPECT_TRUE(together.pages[i].pixels == alone.pages[0].pixels) << "page " << i + 1;
        }
    }
    // K is ink: it prints as the grey with the opposite numbers
    RasterPage opposite = black;
    // Both spaces have one byte a pixel, so the header can be exchanged and the buffer keeps its
    // size.
    opposite.header = filtertest::page_header(CUPS_CSPACE_SW, 40, 12);
    // In K, 0 is no ink, and in SW, 255 is white; a 7 of black thus becomes a grey of 248.
    for (std::uint8_t& v : opposite.pixels) v = static_cast<std::uint8_t>(255 - v);
    const Outcome k = filter_pages({black}), g = filter_pages({opposite});
    ASSERT_EQ(k.run.status, 0) << k.run.errors;
    ASSERT_EQ(k.pages.size(), 1u);
    EXPECT_EQ(k.pages[0].header.cupsColorSpace, CUPS_CSPACE_K);
    // Both jobs run without options, so they share the default kind and the dots can be compared
    // directly.
    EXPECT_EQ(page_bytes(k), page_bytes(g));
}

TEST(FilterInput, TheKindComesFromTheOptionElseThePageHeader) {
    const char* kinds[] = {"Draft", "ErrorDiffusion", "Screening", "Dither"};
    std::vector<std::vector<Bytes>> byOption;
    // The reference pages, stored at the index of their kind; the cases below compare with them.
    for (const char* kind : kinds) byOption.push_back(page_bytes(filter_pages({colour_page(64, 24)}, std::string("KavrinHalftone=") + kind)));
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(byOption[k].size(), 1u);
        // Each pair of kinds must print differently. If two were alike, the comparisons below
        // could not tell which one was used.
        for (std::size_t j = 0; j < k; ++j) ASSERT_NE(byOption[k], byOption[j]) << "kinds " << j << " and " << k << " print alike";
    }
    struct Case {
        unsigned integer0;
        std::string options;
        std::size_t kind;
    };
    // The two large values would be negative as signed 32-bit numbers, 0xffffffff being -1, so
    // they check that the code is tested for its range before it picks a kind.
    const Case table[] = {
        {1, "", 0}, {2, "", 1}, {3, "", 2}, {4, "", 3},  // cupsInteger0 = kind + 1, the PPD's code
        {0, "", 1}, {5, "", 1},                          // none: the default
        {0x80000000u, "", 1}, {0xffffffffu, "", 1},      // hostile values name no kind
        {4, "KavrinHalftone=Screening", 2},              // the job's option wins
    };
    for (const Case& c : table) {
        RasterPage p = colour_page(64, 24);
        // The same picture as the references, with only the code in the header changed.
        p.header.cupsInteger[0] = c.integer0;
        EXPECT_EQ(page_bytes(filter_pages({p}, c.options)), byOption[c.kind])
            << "cupsInteger0 " << c.integer0 << " with '" << c.options << "'";
    }
}

TEST(FilterInput, PagesAtTheBoundsPrintAndOneDotMoreIsRefused) {
    const std::uint32_t wide = kavrin::driver::kMaxLineDots, tall = kavrin::driver::kMaxPageLines;
    // Each bound is tried with the other dimension small, 2 lines here and 8 dots below, which
    // keeps the pages cheap while both limits are reached exactly.
    const Outcome atWidth = filter_pages({grey_ramp(wide, 2)});
    EXPECT_EQ(atWidth.run.status, 0) << atWidth.run.errors;
    ASSERT_EQ(atWidth.pages.size(), 1u);
    EXPECT_EQ(atWidth.pages[0].header.cupsWidth, wide);
    const Outcome atHeight = filter_pages({grey_ramp(8, tall, CUPS_CSPACE_K)});
    EXPECT_EQ(atHeight.run.status, 0) << atHeight.run.errors;
    EXPECT_EQ(atHeight.pages.size(), 1u);
    for (const auto& [w, h] : {std::pair{wide + 1, 2u}, std::pair{8u, tall + 1}}) {
        RasterPage over = grey_ramp(8, 2);
        // Only the header grows past the bound, by one in one direction; the few pixels behind it
        // stay as they were, so the refusal must rest on the header.
        over.header = filtertest::page_header(CUPS_CSPACE_SW, w, h);
        const Outcome o = filter_pages({over});
        EXPECT_EQ(o.run.status, 1);
        EXPECT_NE(o.run.errors.find("ERROR: page 1: cannot print " + std::to_string(w) + " x " + std::to_string(h) +
                                    " dots, more than the driver's bound"),
                  std::string::npos)
            << o.run.errors;
    }
}

TEST(FilterInput, AJobOfMorePagesThanTheBoundStopsAtIt) {
    // The smallest possible page, because thousands of them go through the filter.
    const RasterPage dot = grey_ramp(1, 1, CUPS_CSPACE_K);
    const std::vector<RasterPage> most(kavrin::driver::kMaxJobPages, dot);
    const Outcome whole = filter_pages(most, "KavrinThreads=1");
    EXPECT_EQ(whole.run.status, 0) << whole.run.errors.substr(whole.run.errors.size() - 200);
    EXPECT_EQ(whole.pages.size(), most.size());
    std::vector<RasterPage> more = most;
    more.push_back(dot);
    // One page over the limit in an otherwise equal job.
    const Outcome over = filter_pages(more, "KavrinThreads=1");
    EXPECT_EQ(over.run.status, 1);
    // The message is spelt out with its digits while the page count comes from kMaxJobPages, so a
    // new bound needs a new text here.
    EXPECT_NE(over.run.errors.find("ERROR: page 10001: the job has more than 10000 pages"), std::string::npos);
    EXPECT_EQ(over.pages.size(), most.size()) << "the pages within the bound are printed";
}

TEST(FilterInput, PagesInFlightComeOutAsOnePageAtATime) {
    // pages of every kind, colour space and resolution, large enough that
    // several are halftoned at once on 4 threads: the stream is the bytes of
    // one page after another on one thread
    std::vector<RasterPage> job;
    // Pages 3 and 6 are grey or black and the rest are colour, with every second page at an odd
    // index using K or 1440 dpi. The heights 120, 121, 92, 123, 124, 95, 126 and 127 all differ,
    // so pages that came out in the wrong order could not match.
    for (unsigned i = 0; i < 8; ++i) {
        RasterPage p = i % 3 == 2 ? grey_ramp(300, 90 + i, i % 2 ? CUPS_CSPACE_K : CUPS_CSPACE_SW)
                                  : colour_page(300, 120 + i, i % 2 ? 1440 : 720, 720);
        // Runs through 1, 2, 3, 4 and again from 1, so neighbours in flight have different kinds.
        p.header.cupsInteger[0] = 1 + i % 4;  // the kind, as the PPD's code sets it
        job.push_back(p);
    }
    const std::string dir = filtertest::temp_dir();
    filtertest::write_raster(dir + "/job", job);
    std::string one;
    // The single thread must come first, because its output becomes the reference.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const auto run = filtertest::run({KAVRIN_FILTER, "7", "u", "t", "1", std::string("KavrinThreads=") + threads,
                                          dir + "/job"},
                                         "", dir + "/out");
        ASSERT_EQ(run.status, 0) << run.errors;
        for (std::size_t n = 1; n <= job.size(); ++n)
            EXPECT_NE(run.errors.find("PAGE: " + std::to_string(n) + " 1"), std::string::npos) << run.errors;
        // The first pass fills one and the second is compared with it as raw bytes, headers
        // included.
        if (one.empty()) one = filtertest::read_file(dir + "/out");
        else EXPECT_TRUE(filtertest::read_file(dir + "/out") == one) << "the same stream on 1 and 4 threads";
    }
    ASSERT_EQ(filtertest::read_raster(dir + "/out").size(), job.size());

    // a stream broken behind pages still in flight: those before it whole,
    // the broken page and its error as a page at a time gives them
    struct Broken {
        const char* what;
        // Doubles as the index of the broken page in job; in messages the page is at + 1, so 6
        // stands for page 7.
        std::size_t at;  // pages before the broken one
        const char* message;
    };
    const Broken table[] = {
        {"cut lines", 6, "ERROR: page 7: the input ends after 40 of 126 lines"},
        {"bad header", 5, "ERROR: page 6: cannot print colour space 6"},
    };
    for (const Broken& b : table) {
        SCOPED_TRACE(b.what);
        // Copies the good pages and one more, which is then broken in one of the two ways below.
        std::vector<RasterPage> pages(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(b.at) + 1);
        if (std::string(b.what) == "cut lines") {
            // Page 7 has index 6 and is 120 + 6 = 126 lines high; 40 of them stay in the stream.
            pages.back().pixels.resize(std::size_t{pages.back().header.cupsBytesPerLine} * 40);
        } else {
            // The CMYK page is complete, so only its colour space is refused.
            pages.back() = grey_ramp(40, 4, CUPS_CSPACE_CMYK);
            pages.push_back(job.front());  // never reached
        }
        const Outcome o = filter_pages(pages, "KavrinThreads=4");
        EXPECT_EQ(o.run.status, 1);
        EXPECT_NE(o.run.errors.find(b.message), std::string::npos) << o.run.errors;
        // The space after the number stops page 7 from matching a longer number such as 70.
        EXPECT_EQ(o.run.errors.find("PAGE: " + std::to_string(b.at + 1) + " "), std::string::npos) << o.run.errors;
        ASSERT_EQ(o.pages.size(), b.at) << "the pages before it, and only those";
        // Each page that came out must equal the same page printed alone on one thread, so the
        // fault may not disturb pages that were still being worked on.
        for (std::size_t i = 0; i < b.at; ++i)
            EXPECT_TRUE(o.pages[i].pixels == filter_pages({job[i]}, "KavrinThreads=1").pages.at(0).pixels) << i;
    }
}

}  // namespace
