// The command line: results, error messages and exit statuses, and that a
// failed run leaves no output file behind.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "image.h"
#include "image_input.h"
#include "image_io.h"
#include "setups.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the shell did not end by a normal exit, which no expected status
// equals.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Each test works in a directory of its own, and the tool is started inside it. File names in the
// arguments and in the messages are therefore relative to dir_.
class Cli : public ::testing::Test {
protected:
    // The command goes through the shell, so args may hold redirections such as "< wide.png", and
    // anything the shell treats specially needs quoting. Both output streams go to files that are
    // read back once the tool has ended.
    Outcome run(const std::string& args) {
        const std::string cmd = std::string("cd '") + dir_.string() + "' && '" KAVRIN_TOOL "' " + args +
                                " >stdout.txt 2>stderr.txt";
        const int raw = std::system(cmd.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = file_text(dir_ / "stdout.txt");
        r.err = file_text(dir_ / "stderr.txt");
        // The captured streams are removed so that they do not lie among the files a later command
        // or check finds in the directory.
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return r;
    }
    // Files in a directory below the test's own, by name.
    std::vector<std::string> files(const std::string& sub) { return file_names(dir_ / sub); }
    // Members are initialised in the order they are declared, so tmp_ must stay above dir_, which
    // copies its path. Its destructor removes the directory with the test's outputs.
    TempDir tmp_{"cli"};
    fs::path dir_ = tmp_.path;
};

}  // namespace

TEST_F(Cli, PrintsTheChartAndAnImage) {
    kavrin::driver::RgbImage img(6, 4);
    // The cast wraps at 256, so the 72 bytes form a repeating saw-tooth: byte 29 is 261 and
    // becomes 5.
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 9);
    kavrin::driver::write_png_rgb(dir_ / "small.png", img);
    // At 360 ppi on the 720 dpi grid each pixel covers 2 dots, so the 6 x 4 image prints as 12 x 8
    // dots.
    const Outcome r = run("print --chart small.png -o out --ppi 360 --band-width 100 -j 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // The names come back sorted and the whole list is compared, so a surplus file fails the test
    // just as a lacking one does.
    EXPECT_EQ(files("out"),
              (std::vector<std::string>{"chart-black.png", "chart-coverage.png", "chart-cyan.png",
                                        "chart-magenta.png", "chart-print.png", "chart-yellow.png",
                                        "chart.json", "small-black.png", "small-coverage.png",
                                        "small-cyan.png", "small-magenta.png", "small-print.png",
                                        "small-yellow.png", "small.json"}));
    EXPECT_NE(r.out.find("chart: 1024 x 768 dots at 720 x 720 dpi"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cyan"), std::string::npos);
    const std::string json = file_text(dir_ / "out" / "small.json");
    EXPECT_NE(json.find("\"coverage\""), std::string::npos);
    EXPECT_NE(json.find("\"width\": 12"), std::string::npos) << json;
    // The simulated print comes back at the size of the input in pixels, not at the 12 dots of the
    // planes.
    const auto sim = kavrin::driver::read_image(dir_ / "out" / "small-print.png");
    EXPECT_EQ(sim.width, 6);
    EXPECT_EQ(sim.height, 4);

    const Outcome sized = run("print small.png -o sized --print-width 0.1 -q");
    ASSERT_EQ(sized.status, 0) << sized.err;
    EXPECT_NE(file_text(dir_ / "sized" / "small.json").find("\"width\": 72,"), std::string::npos)
        << "a tenth of an inch at 720 dpi";

    // A monochrome print writes the black plane alone, without files for the other three inks.
    // With -q nothing goes to standard output.
    const Outcome mono = run("print small.png -o mono --mono --kind 2 --resolution 1440x720 -q");
    ASSERT_EQ(mono.status, 0) << mono.err;
    EXPECT_EQ(mono.out, "");
    EXPECT_EQ(files("mono"), (std::vector<std::string>{"small-black.png", "small-coverage.png",
                                                       "small-print.png", "small.json"}));
}

// In these cases status 2 stands for a command line that cannot be carried out, 1 for a file or
// folder that cannot be used, and 3 for a set-up that the resource index does not cover.
TEST_F(Cli, ErrorsNameTheCauseAndSetTheStatus) {
    std::ofstream(dir_ / "text.png") << "not an image";
    // Opening the stream is what creates the file; nothing is written, so it has zero bytes.
    std::ofstream(dir_ / "zero.png").flush();
    fs::create_directories(dir_ / "empty");
    ASSERT_EQ(run("resources dump builtin").status, 0);
    // The pattern is a regular expression searched for anywhere in standard error. Anchor it with
    // ^ and $ where the start or the whole of the message matters, and escape brackets that are
    // meant literally.
    struct Case {
        std::string args;
        int status;
        std::string stderrPattern;
    };
    // Some cases fix the order of the checks. text.png with -o x.png gives 2, so the output's name
    // is judged before the input is read, while text.png with -o nodir/x.tif gives 1 for the image
    // before the absent folder is noticed. Likewise 600x600 is refused with 2 from the kind's
    // list, but with --resources it goes on to the index and ends with 3.
    const Case cases[] = {
        {"", 2, "subcommand"},
        {"print -o out", 2, "--chart"},
        {"print nope.png -o out", 1, "cannot open nope.png"},
        {"print text.png -o out", 1, "text.png is not an image this tool reads"},
        {"print --chart -o out --resources missing", 1, "resource directory missing does not exist"},
        {"print --chart -o out --resources empty", 1, "resource 0 is missing: cannot read empty/0.bin"},
        {"print --chart -o out --resolution 600x600", 2,
         "--resolution 600x600: kind 1 prints at 360x360, 720x720, 720x360, 1440x720\n"},
        {"proof --chart -o out --kind 2 --resolution 300x300", 2, "--resolution 300x300: kind 2 prints at "},
        {"proof --chart -o out --engine-grids missing.gz", 1, "cannot read the engine grids missing.gz"},
        {"separate text.png -o out.tif --resolution 1440x1440", 2, "--resolution 1440x1440: kind 2 prints at "},
        {"print --chart -o out --resolution 600x600 --resources builtin", 3,
         "no entry of the resource index .* fits kind 1, colour class key 0, table variant 0, table 0, "
         "600 x 600 dpi"},
        {"print --chart -o out --resolution 720", 2, "resolution must be written XxY"},
        {"print --chart -o out --kind 5", 2, "kind"},
        {"print --chart -o out --brightness 51", 2, "brightness"},
        {"separate nope.png -o out.tif", 1, "cannot open nope.png"},
        {"print empty -o out", 1, "cannot open empty: it is a directory, not an image"},
        {"print --chart -o out --ppi 1e9", 2, "the print would be only 0 x 0 dots"},
        {"print --chart -o out --print-width 0.001", 2, "the print would be only 1 x 1 dots"},
        {"print --chart -o out --ppi 0", 2, "^kavrin: error: --ppi: must be a positive number, not 0\n[^\n]*\n$"},
        {"print --chart -o out --kindx 1", 2, "^kavrin: error: The following argument was not expected: --kindx\n"},
        {"print --chart -o out.png", 2, "-o names the output folder, not a file: out.png looks like a file name"},
        {"print zero.png -o out", 1, "cannot read zero.png: the file is empty"},
        {"print - - -o out", 2, "standard input \\(-\\) can be given once"},
        {"print --chart -o out --halftone fast", 2, "^kavrin: error: --halftone"},
        {"print --chart -o out --ppi 30 --print-width 2", 2, "excludes"},
        {"print --chart -o out --fit", 2, "--fit and --fill need a sheet to fit: give --paper"},
        {"print --chart -o out --paper A4 --ppi 20", 2, "larger than the .* that A4 leaves inside its margins"},
        {"print --chart -o out --paper B7", 2, "--paper takes A3, A4"},
        {"print --chart -o out --paper A4 --margin 200mm", 2, "the margins leave nothing of A4"},
        {"print --chart -o out --intent vivid", 2, "--intent"},
        {"print --chart -o out --max-dots 1000", 2, "over the limit of 0 Mdots"},
        {"separate text.png -o x.png", 2, "x.png: this command writes a CMYK TIFF; name the output .tif or .tiff"},
        {"separate text.png -o empty", 2, "name the output .tif or .tiff"},
        {"separate text.png -o nodir/x.tif", 1, "text.png is not an image"},
        {"chart -o x.jpg", 2, "x.jpg: this command writes a PNG; name the output .png"},
        {"chart -o nodir/x.png", 1, "cannot write nodir/x.png: nodir is not an existing directory"},
        {"adjust text.png -o x.tif", 2, "writes a PNG"},
        {"make-lut --profile /nonexistent.icc -o x.bin", 1, "cannot read output profile /nonexistent.icc"},
        {"make-lut --profile " KAVRIN_TEST_CMYK_PROFILE " --input " KAVRIN_TEST_CMYK_PROFILE " -o x.bin",
         1, "not an RGB profile"},
    };
    // The cases share one directory and run in order. The checks inside do not stop the loop, so
    // one run reports all failing cases, each with its arguments.
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stderrPattern))) << c.args << "\n" << r.err;
    }
    // file_names gives an empty list for a folder that does not exist, so this holds whether the
    // failed runs created out or not.
    EXPECT_EQ(files("out"), std::vector<std::string>{}) << "no partial output";
    EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "out.tif"));
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

// The table is damaged after a good dump, so the tool can read all its files and the refusal comes
// from the library while resources are being handed over.
TEST_F(Cli, LibraryRefusalNamesCallCodeAndMeaning) {
    ASSERT_EQ(run("resources dump res").status, 0);
    std::string lut = file_text(dir_ / "res" / "100.bin");
    lut[48] = 0;  // toneParams[0] = 0: engine B takes only 250, 350 and 500
    lut[49] = 0;
    // The stream is a temporary and closes at the end of this statement, so the changed table is
    // complete on disk before the tool reads it.
    std::ofstream(dir_ / "res" / "100.bin", std::ios::binary) << lut;
    const Outcome r = run("print --chart -o out --resources res");
    // A refusal by the library ends with 3, unlike the 1 of a file that cannot be read.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("HalftoneSetResourceThk with resource 510 failed: 768 RC_RESOURCE_NOT_FOUND "
                         "(resource not found or not acceptable)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files("out"), std::vector<std::string>{});
}

// The commands build on each other through the directory: the dump fills res, make-lut replaces
// its 100.bin, and separate and print then read that table through --resources res.
TEST_F(Cli, MakeLutDumpAndSeparateWorkTogether) {
    ASSERT_EQ(run("resources dump res").status, 0);
    // The number given to --samples has to come back in the report as the count of colours
    // checked.
    const Outcome made = run("make-lut --profile " KAVRIN_TEST_CMYK_PROFILE " --grid 9 -o res/100.bin --check --samples 500");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::regex_search(made.out, std::regex("check: 500 colours, largest difference [0-9.]+, mean")))
        << made.out;
    kavrin::driver::RgbImage img(2, 1);
    img.pixels = {255, 255, 255, 0, 0, 0};
    kavrin::driver::write_png_rgb(dir_ / "bw.png", img);
    const Outcome sep = run("separate bw.png -o bw.tif --resources res --kind 1");
    ASSERT_EQ(sep.status, 0) << sep.err;
    TIFF* tif = TIFFOpen((dir_ / "bw.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // One scan line holds 2 pixels of 4 inks, which makes 8 bytes. Bytes 0 to 3 are the white
    // pixel and 4 to 7 the black one, each as cyan, magenta, yellow, black.
    std::uint8_t row[8] = {};
    ASSERT_EQ(TIFFReadScanline(tif, row, 0, 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(row[0] + row[1] + row[2] + row[3], 0) << "white takes no ink";
    EXPECT_GT(row[7], 200) << "black takes black ink";
    EXPECT_GT(row[4], 100) << "and a rich black beneath it";
    // 2 x 1 pixels: at the default 120 ppi under the least of 8 dots a side.
    const Outcome printed = run("print bw.png -o out --resources res --kind 3 -q --ppi 72");
    // On a 720 dpi grid one pixel at 72 ppi is 10 dots high, while at 120 ppi it would be 6.
    EXPECT_EQ(printed.status, 0) << printed.err;
    const Outcome adj = run("adjust bw.png -o adj.png --brightness 20 --sharpen 1");
    EXPECT_EQ(adj.status, 0) << adj.err;
    EXPECT_EQ(kavrin::driver::read_image(dir_ / "adj.png").width, 2);
}

TEST_F(Cli, HelpSpeaksOfWhatIsChosenAndHelpAllNamesTheRecords) {
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    // The numbers are matched by shape, so a new release of the tool or of libvips does not break
    // the test.
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^kavrin [0-9]+\\.[0-9]+\\.[0-9]+, libvips [0-9.]+\n$")))
        << version.out;
    // This text is kept for the checks further down, which compare the plain help with the long
    // one.
    const Outcome r = run("print --help");
    EXPECT_EQ(r.status, 0);
    for (const char* said : {"--halftone", "posterizes", "--resolution", "--paper", "--dry-run", "--rotate",
                             "coverage", "DIR/<number>.bin", "--ppi"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    // The names of the library's records belong to --help-all. One of them showing up here means
    // that a description has leaked into the plain help.
    for (const char* record : {"ColorSettings", "HalftoneParams", "CmNewThk", "HalftoneThk", "class key",
                               "JobSettings"})
        EXPECT_EQ(r.out.find(record), std::string::npos) << record << " in plain --help";
    const Outcome all = run("print --help-all");
    EXPECT_EQ(all.status, 0);
    for (const char* field : {"ColorSettings.brightness", "ColorSettings.grayOption", "HalftoneParams.kind",
                              "HalftoneParams.inputRatio", "CmNewThk"})
        EXPECT_NE(all.out.find(field), std::string::npos) << field;
    // the set-up table's kinds, names and resolutions, as the checks take them
    for (const kavrin::driver::HalftoneKind& k : kavrin::driver::halftone_kinds()) {
        // The kinds come from the table the tool itself is built on, so a kind added there without
        // its summary and keyword in the help fails here.
        EXPECT_NE(r.out.find(k.summary), std::string::npos) << k.summary;
        EXPECT_NE(r.out.find(k.ippKeyword), std::string::npos) << k.ippKeyword;
    }
    EXPECT_NE(r.out.find("360x360, 720x720 (default), 720x360, 1440x720"), std::string::npos) << r.out;
    // The long help must quote the joint list of resolutions exactly as resolution_list writes it.
    EXPECT_NE(all.out.find(kavrin::driver::resolution_list(kavrin::driver::all_resolutions()) + " dpi"),
              std::string::npos);
}

// Standard input, the dry run, turning to the sheet and libvips's warnings.
TEST_F(Cli, StdinDryRunAndRotation) {
    kavrin::driver::RgbImage wide(60, 20);
    for (std::size_t i = 0; i < wide.pixels.size(); ++i) wide.pixels[i] = static_cast<std::uint8_t>(i * 7);
    kavrin::driver::write_png_rgb(dir_ / "wide.png", wide);

    // The same image is printed once by name and once through the pipe. The outputs of the second
    // run are named after stdin, so the planes are matched across two folders and two prefixes.
    ASSERT_EQ(run("print wide.png -o file -q").status, 0);
    const Outcome piped = run("print - -o piped -q < wide.png");
    ASSERT_EQ(piped.status, 0) << piped.err;
    for (const char* plane : {"cyan", "magenta", "yellow", "black"})
        EXPECT_EQ(file_text(dir_ / "piped" / (std::string("stdin-") + plane + ".png")),
                  file_text(dir_ / "file" / (std::string("wide-") + plane + ".png")))
            << plane << ": standard input prints as the file does";

    const Outcome dry = run("print wide.png -o dry --paper A4 --fit --resolution 1440x720 --dry-run");
    // The sheet is 210 x 297 mm, or 8.268 x 11.693 in. Times 1440 across and 720 down that gives
    // 11906 x 8419 dots.
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_FALSE(fs::exists(dir_ / "dry")) << "a dry run writes nothing";
    EXPECT_NE(dry.out.find("would print 11906 x 8419 dots at 1440 x 720 dpi, 8.27 x 11.69 in"), std::string::npos)
        << dry.out;
    // The estimated time depends on the machine, so its form is checked and not its value.
    EXPECT_TRUE(std::regex_search(dry.out, std::regex("time   about [0-9.]+ s of halftoning"))) << dry.out;

    // 60 x 20 pixels across a 1 x 1.5 in portrait sheet: 1 in wide when
    // lying, 1.5 in long when turned.
    const Outcome lying = run("print wide.png -o lying --paper 1x1.5in --fit -q");
    // With --rotate auto the long side of the image may follow the long side of the sheet. Without
    // it the image stays as it is, which the lying run above shows.
    const Outcome turned = run("print wide.png -o turned --paper 1x1.5in --fit --rotate auto -q");
    ASSERT_EQ(lying.status, 0) << lying.err;
    ASSERT_EQ(turned.status, 0) << turned.err;
    const std::string lyingJson = file_text(dir_ / "lying" / "wide.json");
    const std::string turnedJson = file_text(dir_ / "turned" / "wide.json");
    EXPECT_NE(lyingJson.find("\"turned\": false"), std::string::npos);
    EXPECT_NE(turnedJson.find("\"turned\": true"), std::string::npos);
    // The pattern captures the first of the two numbers, the one for the image's width.
    const std::regex ppi("\"ppi\": \\[([0-9.]+),");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(lyingJson, a, ppi));
    ASSERT_TRUE(std::regex_search(turnedJson, b, ppi));
    // Lying, 60 pixels fill the 1 in width, which is 60 ppi. Turned, they fill the 1.5 in length,
    // which is 40 ppi.
    EXPECT_NEAR(std::stod(a[1]), 60 / 1.0, 0.01) << "60 pixels across the sheet";
    EXPECT_NEAR(std::stod(b[1]), 60 / 1.5, 0.01) << "60 pixels along the sheet";
    const auto sim = kavrin::driver::read_image(dir_ / "turned" / "wide-print.png");
    EXPECT_LT(sim.width, sim.height) << "the sheet stays portrait";

    // A cut PNG: libvips's complaints come as the tool's own lines, and
    // nothing is left in the output folder, whether libvips enlarges it
    // (whole factors) or its lines are enlarged from maps (4.8 x).
    const std::string png = file_text(dir_ / "wide.png");
    // Half the file still holds the PNG header, so the size is known and printing can start. The
    // error comes later, while the lines are being decoded.
    std::ofstream(dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
    // The two runs take the two ways of enlarging: 720 / 120 is a factor of 6, and 720 / 150 is
    // 4.8.
    for (const char* how : {"", " --ppi 150"}) {
        const Outcome cut = run(std::string("print cut.png -o cut -q") + how);
        EXPECT_EQ(cut.status, 1) << how;
        EXPECT_EQ(cut.err.find("VIPS-WARNING"), std::string::npos) << cut.err;
        // The anchored repetition covers the whole of standard error, so a single line without the
        // tool's prefix makes it fail.
        EXPECT_TRUE(std::regex_search(cut.err, std::regex("^(kavrin: (warning|error): [^\n]*\n)+$"))) << cut.err;
        EXPECT_NE(cut.err.find("kavrin: error: cut.png: "), std::string::npos) << cut.err;
        // The folder may have been created before the failure, so either no folder or an empty one
        // is accepted.
        EXPECT_TRUE(!fs::exists(dir_ / "cut") || fs::is_empty(dir_ / "cut")) << how;
    }
}
