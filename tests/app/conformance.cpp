// CUPS's own conformance files run against the application: every failure
// ipptool reports must be one that tests/app/ipptool-not-applying.txt lists
// with its reason.  Debian ships the files without their sample documents,
// and ipptool gives up on a whole file at the first FILE it cannot read, so
// the documents are made here with Ghostscript: PDF, PostScript, JPEG, and
// PWG raster at the resolutions and types the printer lists (the others are
// empty files; their tests are skipped).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "server_harness.h"

namespace kavrin::app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void ghostscript(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RunResult r = run(argv);
    ASSERT_EQ(r.status, 0) << r.output;
}

// Two pages of colour, lines and text.
constexpr const char* kDocument =
    "%!PS\n"
    "/page { /n exch def\n"
    "  0.9 0.3 0.2 setrgbcolor 72 600 200 100 rectfill\n"
    "  0.2 0.5 0.9 setrgbcolor 300 600 200 100 rectfill\n"
    "  0 setgray /Helvetica findfont 24 scalefont setfont 72 500 moveto\n"
    "  (Conformance page ) show n 4 string cvs show\n"
    "  1 setlinewidth 72 72 moveto 500 400 lineto stroke showpage } def\n"
    "1 page 2 page\n";

// A 4 x 6 inch photograph stand-in: a colour ramp.
constexpr const char* kPhoto =
    "%!PS\n<< /PageSize [288 432] >> setpagedevice\n"
    "0 1 287 { dup 288 div 0.3 1 3 index 288 div sub setrgbcolor 0 1 432 rectfill } for showpage\n";

void make_samples(const fs::path& dir) {
    std::ofstream(dir / "document.ps") << kDocument;
    std::ofstream(dir / "photo.ps") << kPhoto;
    const std::string doc = (dir / "document.ps").string(), photo = (dir / "photo.ps").string();
    for (const char* paper : {"a4", "letter"}) {
        const std::string base = (dir / (std::string("document-") + paper)).string();
        for (const char* device : {"pdfwrite", "ps2write"})
            ghostscript({std::string("-sDEVICE=") + device, std::string("-sPAPERSIZE=") + paper,
                         "-dFIXEDMEDIA",
                         "-sOutputFile=" + base + (device[1] == 'd' ? ".pdf" : ".ps"), doc});
    }
    ghostscript({"-sDEVICE=jpeg", "-r72", "-g432x288", "-sOutputFile=" + (dir / "color.jpg").string(),
                 "-c", "0 1 431 { dup 432 div 0.3 1 3 index 432 div sub setrgbcolor 0 1 288 rectfill } for showpage"});
    ghostscript({"-sDEVICE=jpeggray", "-r72", "-g432x288", "-sOutputFile=" + (dir / "gray.jpg").string(),
                 "-c", "0 1 431 { dup 432 div setgray 0 1 288 rectfill } for showpage"});

    struct Type {
        const char* name;
        int colorSpace;
    };
    for (const int res : {360, 720})
        for (const Type t : {Type{"srgb-8", 19}, Type{"sgray-8", 18}}) {
            const std::string suffix = std::string("-") + t.name + "-" + std::to_string(res) + "dpi.pwg";
            const fs::path sub = dir / ("pwg-raster-samples-" + std::to_string(res) + "dpi") / t.name;
            fs::create_directories(sub);
            const std::vector<std::string> raster = {
                "-sDEVICE=pwgraster", "-dcupsColorSpace=" + std::to_string(t.colorSpace),
                "-dcupsBitsPerColor=8", "-r" + std::to_string(res)};
            auto with = [&](std::vector<std::string> extra) {
                std::vector<std::string> a = raster;
                a.insert(a.end(), extra.begin(), extra.end());
                return a;
            };
            for (const char* paper : {"a4", "letter"}) {
                const std::string pdf = (dir / (std::string("document-") + paper + ".pdf")).string();
                const std::string p = std::string("-sPAPERSIZE=") + paper;
                ghostscript(with({p, "-dFIXEDMEDIA",
                                  "-sOutputFile=" + (sub / (std::string("document-") + paper + suffix)).string(), pdf}));
                ghostscript(with({p, "-dFIXEDMEDIA", "-dLastPage=1",
                                  "-sOutputFile=" + (sub / (std::string("onepage-") + paper + suffix)).string(), pdf}));
            }
            for (const char* jpeg : {"color", "gray"})
                ghostscript(with({"-sOutputFile=" + (sub / (std::string(jpeg) + ".jpg-4x6" + suffix)).string(), photo}));
        }
}

// Every FILE a conformance file names exists: the samples made above, empty
// files for the rest.
void fill_missing_files(const fs::path& dir, const fs::path& testFile) {
    std::ifstream in(testFile);
    const std::regex file(R"(^\s*FILE\s+(\S+)\s*$)");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_match(line, m, file) || m[1].str()[0] == '$') continue;
        const fs::path p = dir / m[1].str();
        if (fs::exists(p)) continue;
        fs::create_directories(p.parent_path());
        std::ofstream{p};
    }
}

struct NotApplying {
    std::string start;   // the start of ipptool's line
    std::string reason;
};

std::vector<NotApplying> not_applying() {
    std::vector<NotApplying> list;
    std::ifstream in(fs::path(KAVRIN_APP_TESTS) / "ipptool-not-applying.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto sep = line.find(" -- ");
        if (sep == std::string::npos) continue;
        list.push_back({line.substr(0, sep), line.substr(sep + 4)});
    }
    return list;
}

struct Failure {
    std::string test;
    std::string line;  // what ipptool says went wrong
};

// The failures in ipptool -t output: for each test marked [FAIL], its lines
// other than the response summary, attribute listings and GOT: details.  A
// [FAIL] with no such line counts as one unexplained failure.
std::vector<Failure> failures(const std::string& output, int& passed, int& failed) {
    std::vector<Failure> out;
    const std::regex heading(R"(^    (\S.*?)\s+\[(PASS|FAIL|SKIP)\]\s*$)");
    const std::regex attribute(R"(^[A-Za-z0-9._-]+ \([^)]*\) = )");
    std::istringstream in(output);
    std::string test;
    bool inFailure = false, explained = false;
    auto close = [&] {
        if (inFailure && !explained) out.push_back({test, "(no reason given)"});
        inFailure = false;
    };
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, heading)) {
            close();
            test = m[1];
            passed += m[2] == "PASS";
            failed += m[2] == "FAIL";
            inFailure = m[2] == "FAIL";
            explained = false;
            continue;
        }
        if (line.rfind("        ", 0) != 0) close();  // a test's details are indented by 8
        if (!inFailure) {
            // Outside a test: ipptool's own complaints (a file it cannot read, ...).
            if (!line.empty() && line[0] != ' ' && line[0] != '"' && line.rfind("Summary:", 0) != 0 &&
                line.rfind("Score:", 0) != 0)
                out.push_back({"(ipptool)", line});
            continue;
        }
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string text = line.substr(first);
        if (text.rfind("RECEIVED:", 0) == 0 || text.rfind("status-code = ", 0) == 0 ||
            text.rfind("GOT:", 0) == 0 || std::regex_search(text, attribute))
            continue;
        out.push_back({test, text});
        explained = true;
    }
    close();
    return out;
}

class ConformanceTest : public ::testing::TestWithParam<const char*> {
protected:
    AppServer server;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_P(ConformanceTest, FailsOnlyWhereItDoesNotApply) {
    // ipp-2.0 and ipp-everywhere run ipp-1.1's tests again and add some 100
    // PWG raster jobs at up to 720 dpi: minutes in a sanitizer build.
    if (kSanitized && std::string(GetParam()) != "ipp-1.1")
        GTEST_SKIP() << "release build only (ipp-1.1 runs here)";
    ASSERT_TRUE(server.running()) << server.start_error();
    const fs::path dir = server.folder() / "ipptool";
    fs::create_directories(dir);
    ASSERT_NO_FATAL_FAILURE(make_samples(dir));
    // ipptool reads INCLUDEd files and FILEs beside the test file.
    for (const char* name : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
        fs::copy_file(fs::path(KAVRIN_IPPTOOL_DIR) / name, dir / name);
        fill_missing_files(dir, dir / name);
    }

    const std::string file = std::string(GetParam()) + ".test";
    const RunResult r = run({KAVRIN_IPPTOOL, "-tI", "-T", "30", "-f", (dir / "document-a4.pdf").string(),
                             server.uri(), (dir / file).string()},
                            {}, 600s);
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "ipptool did not finish: " << r.output;

    int passed = 0, failed = 0;
    const auto found = failures(r.output, passed, failed);
    ASSERT_GT(passed, 0) << r.output;  // it ran (its summary line is missing when the last test fails)
    const auto list = not_applying();
    ASSERT_FALSE(list.empty()) << "cannot read ipptool-not-applying.txt";
    std::string unexplained;
    for (const Failure& f : found) {
        bool listed = false;
        for (const NotApplying& n : list) listed = listed || f.line.rfind(n.start, 0) == 0;
        if (!listed) unexplained += "  " + f.test + ": " + f.line + "\n";
    }
    EXPECT_TRUE(unexplained.empty()) << file << ": failures not listed as not applying:\n"
                                     << unexplained << "\nipptool's output:\n" << r.output;
    std::printf("%s: %d passed, %d failed (each listed as not applying)\n", file.c_str(), passed, failed);
    EXPECT_EQ(server.stop(90s), 0) << server.log();
}

INSTANTIATE_TEST_SUITE_P(CupsFiles, ConformanceTest,
                         ::testing::Values("ipp-1.1", "ipp-2.0", "ipp-everywhere"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace kavrin::app::test
