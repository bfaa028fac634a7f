// The command line on real files: what the outputs carry, colour-managed
// inputs, limits checked from the header, and that a failed write or a
// signal in mid-write leaves no file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "image_input.h"
#include "support/input_fixtures.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using vips::VImage;

namespace {

// A negative status tells death by a signal from an exit code, so -15 means SIGTERM. The tool's
// standard output is not kept.
struct Child {
    int status = -1;  // exit status, or -signal
    std::string err;
};

// The tool is started here with fork and execv instead of a shell, so that a resource limit or a
// signal reaches the tool itself and its way of ending can be read directly.
class CliFiles : public ::testing::Test {
protected:
    // The tests make and read images with libvips in their own process too, so it has to be
    // started before any of them runs.
    void SetUp() override { kavrin::driver::start_vips(); }

    // Runs the tool in the test's directory with an argument vector; with
    // a file-size limit (bytes), or sending `sig` once `ready` holds.
    Child run(std::vector<std::string> args, rlim_t fileLimit = RLIM_INFINITY, int sig = 0,
              const std::function<bool()>& ready = {}) {
        const fs::path errFile = dir_ / "stderr.txt";
        // args is taken by value, so the program's path can be put in front as argv[0] without
        // touching the caller's list.
        args.insert(args.begin(), KAVRIN_TOOL);
        const pid_t pid = fork();
        // The child is a copy of the test process. It leaves through _exit, which skips the exit
        // handlers and buffers inherited from the parent. Status 126 means the set-up failed and
        // 127 that the tool could not be started.
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(126);
            std::FILE* e = std::freopen(errFile.c_str(), "w", stderr);
            std::FILE* o = std::freopen("/dev/null", "w", stdout);
            if (!e || !o) _exit(126);
            // The limit is set in the child and survives execv, so it binds the tool but not the
            // test process. It holds for each file the tool writes, standard error included.
            const rlimit lim{fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &lim);
            // The pointers refer to the strings in args, which live until execv replaces the
            // process. The list must end with a null pointer.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int raw = 0;
        // A caller that gives a signal must give ready as well, since calling an empty function
        // throws. The loop looks every 10 ms, first whether the tool has already ended and then
        // whether the moment for the signal has come.
        if (sig) {
            bool sent = false;
            // a bound for a loaded machine under the sanitizers
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!sent && std::chrono::steady_clock::now() < deadline) {
                if (waitpid(pid, &raw, WNOHANG) == pid) break;
                if (ready()) {
                    kill(pid, sig);
                    sent = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(sent) << "the tool finished before the signal could be sent";
            if (!sent) kill(pid, SIGKILL);
        }
        waitpid(pid, &raw, 0);
        Child c;
        // An exit code is kept as it is and a signal is turned negative. The value -1000 marks an
        // ending that is neither.
        c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
        std::ifstream f(errFile);
        std::stringstream s;
        s << f.rdbuf();
        c.err = s.str();
        fs::remove(errFile);
        return c;
    }
    std::vector<std::string> files(const std::string& sub) { return file_names(dir_ / sub); }
    // Serves as the ready condition of the signal test: a name containing .tmp shows that an
    // output is being written. While the folder does not exist yet the answer is false.
    bool temporary_file_in(const std::string& sub) {
        for (const auto& n : files(sub))
            if (n.find(".tmp") != std::string::npos) return true;
        return false;
    }
    // A noisy RGB image: its planes compress poorly, so they are large.
    fs::path noise(const std::string& name, int side) {
        const fs::path p = dir_ / name;
        // One noise image gives all three channels, turned by 0, 90 and 180 degrees so that they
        // differ. It must be square for the turned copies to have the same size. The cast clips
        // values outside 0 to 255.
        VImage n = VImage::gaussnoise(side, side, VImage::option()->set("mean", 128)->set("sigma", 60));
        n.bandjoin(n.rot90()).bandjoin(n.rot180()).cast(VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(p.c_str());
        return p;
    }
    // The pattern stops at the first closing brace, so the figure found belongs to the named plane
    // and not to the next one. When it is absent the test fails and -1 is returned.
    double coverage(const std::string& json, const std::string& plane) {
        std::smatch m;
        const std::regex re("\"name\": \"" + plane + "\"[^}]*\"coverage\": ([0-9.]+)");
        EXPECT_TRUE(std::regex_search(json, m, re)) << json;
        return m.empty() ? -1 : std::stod(m[1]);
    }
    // dir_ below is initialised from this member, so the order of the two must stay.
    TempDir tmp_{"files"};
    fs::path dir_ = tmp_.path;
};

}  // namespace

// Crossing a file-size limit raises SIGXFSZ, which by default kills the process. Status 1 with a
// message therefore shows that the tool turned it into an ordinary error and could clean up.
TEST_F(CliFiles, WriteFailureLeavesNoFileBehind) {
    noise("noise.png", 400);
    // The planes of 2400 x 2400 noisy dots outgrow a 256 kB file-size limit.
    const Child c = run({"print", "noise.png", "-o", "out", "-q"}, 256 * 1024);
    EXPECT_EQ(c.status, 1) << c.err;
    // Which plane reaches the limit first is left open, so the pattern takes any ink. The name has
    // to be that of the finished file.
    EXPECT_TRUE(std::regex_search(c.err, std::regex("cannot write out/noise-[a-z]+.png: the file-size limit was reached")))
        << c.err;
    EXPECT_EQ(files("out"), std::vector<std::string>{});
    EXPECT_EQ(c.err.find(".tmp"), std::string::npos) << "no temporary name in a message";
    // The same limit is tried on the --tiff output, which puts the inks into one file instead of
    // separate planes.
    const Child t = run({"print", "noise.png", "-o", "tiff", "-q", "--tiff"}, 256 * 1024);
    EXPECT_EQ(t.status, 1) << t.err;
    EXPECT_EQ(t.err.find(".tmp"), std::string::npos) << t.err;
    EXPECT_EQ(files("tiff"), std::vector<std::string>{});
}

TEST_F(CliFiles, SignalInMidWriteLeavesNoFileBehind) {
    noise("noise.png", 300);
    // Each signal gets a folder of its own, so files left by the first run could not be mistaken
    // for those of the second.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::string out = "out" + std::to_string(sig);
        // About 8 Gbit of planes: the signal comes while they are written.
        const Child c = run({"print", "noise.png", "-o", out, "-q", "--ppi", "10", "--max-dots", "10000000000"},
                            RLIM_INFINITY, sig, [&] { return temporary_file_in(out); });
        // The tool must die of the signal itself, not exit with a code of its own, so that whoever
        // started it can see the interruption.
        EXPECT_EQ(c.status, -sig) << c.err;
        EXPECT_EQ(files(out), std::vector<std::string>{});
    }
}

TEST_F(CliFiles, OutputsCarryTheirResolutionAndProfile) {
    // libvips keeps resolutions in pixels per millimetre, hence the division by 25.4 on writing
    // and the multiplication when the planes are read back.
    const fs::path in = dir_ / "in.png";
    VImage::black(40, 20, VImage::option()->set("bands", 3))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)->set("xres", 200 / 25.4)->set("yres", 200 / 25.4))
        .write_to_file(in.c_str());
    ASSERT_EQ(run({"print", "in.png", "-o", "png", "-q", "--resolution", "1440x720"}).status, 0);
    const VImage plane = VImage::new_from_file((dir_ / "png" / "in-cyan.png").c_str());
    // 40 pixels at 200 ppi are 0.2 in, which makes 288 dots at 1440 dpi. The default of 120 ppi
    // would give 480.
    EXPECT_EQ(plane.width(), 40 * 1440 / 200) << "the file's 200 ppi";
    EXPECT_NEAR(plane.xres() * 25.4, 1440, 0.1);
    EXPECT_NEAR(plane.yres() * 25.4, 720, 0.1);

    ASSERT_EQ(run({"print", "in.png", "-o", "tif", "-q", "--resolution", "1440x720", "--tiff"}).status, 0);
    // With --tiff one file carries the four inks, so the PNG planes disappear from the list while
    // the coverage and the simulated print stay.
    EXPECT_EQ(files("tif"), (std::vector<std::string>{"in-coverage.png", "in-print.png", "in.json", "in.tif"}));
    TIFF* tif = TIFFOpen((dir_ / "tif" / "in.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t photometric = 0, spp = 0, bps = 0, unit = 0;
    float xres = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(spp, 4);
    EXPECT_EQ(bps, 1);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(xres, 1440);
    // Black input: the TIFF's nibbles hold the same dots as the planes.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y <= 5; ++y) ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    TIFFClose(tif);
    const char* names[4] = {"cyan", "magenta", "yellow", "black"};
    for (int k = 0; k < 4; ++k) {
        const VImage p = VImage::new_from_file((dir_ / "png" / ("in-" + std::string(names[k]) + ".png")).c_str());
        for (int x = 0; x < 64; ++x) {
            // The planes show ink as dark, so a value under 128 is a dot, while in the TIFF a set
            // bit is one.
            const bool ink = p.getpoint(x, 5)[0] < 128;
            // Each byte holds two dots, the even one in the high four bits, with cyan highest and
            // black lowest. Dot 3 of magenta (k = 1) is therefore bit 2 of byte 1.
            const bool bit = (row[x / 2] >> ((x % 2 ? 3 : 7) - k)) & 1;
            ASSERT_EQ(bit, ink) << names[k] << " dot " << x;
        }
    }

    ASSERT_EQ(run({"separate", "in.png", "-o", "sep.tiff"}).status, 0);
    tif = TIFFOpen((dir_ / "sep.tiff").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The profile's memory belongs to the open TIFF and is gone after TIFFClose, so just its size
    // is used afterwards.
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc), 1);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFClose(tif);
    EXPECT_EQ(iccSize, fs::file_size(KAVRIN_TEST_CMYK_PROFILE)) << "the built-in tables' profile";
    EXPECT_NEAR(xres, 200, 0.01) << "the input's resolution";
}

// Three files are compared: the wide-gamut numbers with their profile, the same numbers without
// it, and the colours converted to sRGB beforehand. The first and the last must print alike.
TEST_F(CliFiles, WideGamutTaggedPrintsLikeConvertedAndUnlikeUntagged) {
    // A saturated gradient in sRGB, expressed in ProPhoto-like primaries.
    const std::vector<std::uint8_t> wide = kavrin::driver::test::wide_gamut_profile();
    const fs::path wideFile = dir_ / "wide.icc";
    std::ofstream(wideFile, std::ios::binary).write(reinterpret_cast<const char*>(wide.data()),
                                                    static_cast<std::streamsize>(wide.size()));
    // xyz gives each pixel its own coordinates as values. With x up to 95 and y up to 63 the
    // products reach 237.5 and 189, so the gradient stays within a byte.
    const VImage xy = VImage::xyz(96, 64);
    const VImage srgb = (xy[0] * 2.5).bandjoin(255 - xy[0] * 2.5).bandjoin(xy[1] * 3)
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const VImage tagged = srgb.icc_transform(wideFile.c_str(), VImage::option()->set("input_profile", "srgb"));
    tagged.write_to_file((dir_ / "tagged.png").c_str());
    // The profile is removed from a copy, so tagged keeps its own for the conversion that follows.
    VImage bare = tagged.copy();
    bare.remove(VIPS_META_ICC_NAME);
    bare.write_to_file((dir_ / "untagged.png").c_str());
    VImage converted = tagged.icc_transform("srgb", VImage::option()->set("embedded", true)->set("depth", 8));
    converted.remove(VIPS_META_ICC_NAME);
    converted.write_to_file((dir_ / "converted.png").c_str());

    for (const char* name : {"tagged", "untagged", "converted"})
        ASSERT_EQ(run({"print", std::string(name) + ".png", "-o", "out", "-q"}).status, 0) << name;
    const std::string t = file_text(dir_ / "out" / "tagged.json"), u = file_text(dir_ / "out" / "untagged.json"),
                      c = file_text(dir_ / "out" / "converted.json");
    EXPECT_NE(t.find("converted from its embedded ICC profile"), std::string::npos) << t;
    EXPECT_NE(u.find("untagged, taken as sRGB"), std::string::npos) << u;
    // Holds the largest difference over the four planes, since the wrong reading of the numbers
    // need not show in each ink. The 0.03 asked of it is fifteen times the 0.002 allowed between
    // tagged and converted.
    double apart = 0;
    for (const char* plane : {"cyan", "magenta", "yellow", "black"}) {
        EXPECT_NEAR(coverage(t, plane), coverage(c, plane), 0.002) << plane;
        apart = std::max(apart, std::abs(coverage(t, plane) - coverage(u, plane)));
    }
    EXPECT_GT(apart, 0.03) << "the untagged numbers print as other colours";
}

// 30000 x 30000 is 900 million pixels, over the default limit of 2^28. The refusal has to come
// from the header, before memory is spent on decoding.
TEST_F(CliFiles, HeaderLimitsComeBeforeDecoding) {
    ASSERT_TRUE(kavrin::driver::test::write_png_bomb(dir_ / "bomb.png"));
    Child c = run({"print", "bomb.png", "-o", "out", "-q"});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("30000 x 30000 pixels, over the limit of 268435456 pixels (--max-pixels raises it)"),
              std::string::npos) << c.err;
    // Raised: the print's size, still from the header, is refused next.
    c = run({"print", "bomb.png", "-o", "out", "-q", "--max-pixels", "1000000000"});
    // With the pixel limit raised to 1000 million the image passes and the size of the print is
    // refused instead. That is a matter of the options, so the status is 2 and not 1.
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("over the limit of 4294 Mdots"), std::string::npos) << c.err;
    EXPECT_EQ(files("out"), std::vector<std::string>{});
}

TEST_F(CliFiles, SizeOnPaperComesFromWhatTheFileStoresAndItsOrientation) {
    using namespace kavrin::driver::test;
    // The write function makes the input and tells whether it succeeded. The other fields are what
    // the print's JSON must then say.
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> write;
        int width, height;      // dots at 720 x 720
        const char* ppiSource;
    };
    // 11811 pixels per metre are 300 ppi, so 120 pixels make 0.4 in or 288 dots. For the camera
    // file the turn swaps the sides: 48 / 72 in gives 480 dots across and 64 / 72 in gives 640
    // down.
    const Case cases[] = {
        // 120 pixels: 1 inch at the default 120 ppi, not 1.67 at libvips's 72.
        {"bare.png", [](const fs::path& p) { return write_png_grey(p, 120, 120, 128); }, 720, 720, "default"},
        {"bare.jpg", [](const fs::path& p) { return write_jpeg_grey(p, 120, 120, 128); }, 720, 720, "default"},
        {"300.png", [](const fs::path& p) { return write_png_grey(p, 120, 120, 128, 11811, 11811); }, 288, 288,
         "stored in the file"},
        // A camera's: 64 x 48 stored, EXIF orientation 6 (a quarter turn
        // clockwise), 72 dpi: 0.67 x 0.89 in upright.
        {"camera.jpg",
         [](const fs::path& p) {
             VImage im = VImage::black(64, 48).copy(
                 VImage::option()->set("xres", 72 / 25.4)->set("yres", 72 / 25.4));
             im.set(VIPS_META_ORIENTATION, 6);
             im.write_to_file(p.c_str());
             return true;
         },
         480, 640, "stored in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write(dir_ / c.name));
        ASSERT_EQ(run({"print", c.name, "-o", "size", "-q"}).status, 0);
        // bare.png and bare.jpg share a stem and so write the same JSON name. It has to be read
        // within each round, before the next run replaces it.
        const std::string json = file_text(dir_ / "size" / (fs::path(c.name).stem().string() + ".json"));
        EXPECT_NE(json.find("\"width\": " + std::to_string(c.width) + ","), std::string::npos) << json;
        EXPECT_NE(json.find("\"height\": " + std::to_string(c.height) + ","), std::string::npos) << json;
        EXPECT_NE(json.find(std::string("\"ppiSource\": \"") + c.ppiSource + "\""), std::string::npos) << json;
    }
}

TEST_F(CliFiles, ProofMeasuresThePrintThatPrintMakes) {
    // A 300-ppi TIFF: proof prints it at 300 ppi, as print does, so the
    // proof's simulated print (its middle panel) is the print's.
    VImage xy = VImage::xyz(48, 32);
    // The factors keep the gradients within a byte: at most 47 x 5 = 235, 31 x 8 = 248 and 78 x 3
    // = 234.
    VImage rgb = (xy[0] * 5).bandjoin(xy[1] * 8).bandjoin((xy[0] + xy[1]) * 3).cast(VIPS_FORMAT_UCHAR);
    rgb.copy(VImage::option()
                 ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                 ->set("xres", 300 / 25.4)
                 ->set("yres", 300 / 25.4))
        .write_to_file((dir_ / "fine.tif").c_str());
    ASSERT_EQ(run({"print", "fine.tif", "-o", "print", "-q"}).status, 0);
    ASSERT_EQ(run({"proof", "fine.tif", "-o", "proof", "-q"}).status, 0);
    const VImage printed = VImage::new_from_file((dir_ / "print" / "fine-print.png").c_str());
    const VImage proof = VImage::new_from_file((dir_ / "proof" / "fine-proof.png").c_str());
    // The panel's position below is worked out from a width of 48, so this must hold before
    // anything is cut out.
    ASSERT_EQ(printed.width(), 48);
    // The panels are 48 pixels wide with a gap of 8 between them, so the middle one starts at x =
    // 56.
    const VImage panel = proof.extract_area(48 + 8, 0, 48, 32);
    EXPECT_EQ((panel - printed).abs().max(), 0) << "the proof measured another print";
    // --ppi still overrides the file's own.
    ASSERT_EQ(run({"proof", "fine.tif", "-o", "proof120", "-q", "--ppi", "120"}).status, 0);
    const VImage at120 = VImage::new_from_file((dir_ / "proof120" / "fine-proof.png").c_str());
    // This is the counter-check: at another resolution the same comparison must find a difference,
    // which shows that the zero above means something.
    EXPECT_GT((at120.extract_area(48 + 8, 0, 48, 32) - printed).abs().max(), 0);
}

TEST_F(CliFiles, ProofKeepsToTheEnginesGamutWhereItsGridIsKnown) {
    // the build's grids by default, for colour set-ups; none asked, none
    for (const char* kind : {"1", "2", "3"}) {
        SCOPED_TRACE(kind);
        const std::string out = std::string("engine") + kind;
        ASSERT_EQ(run({"proof", "--dark-ramp", "-o", out, "-q", "--kind", kind}).status, 0);
        EXPECT_NE(file_text(dir_ / out / "dark-ramp-proof.json").find("\"deltaE2000InEngineGamut\""), std::string::npos);
        EXPECT_EQ(file_text(dir_ / out / "dark-ramp-proof.json").find("PrintableBound"), std::string::npos)
            << "the bound only when asked";
    }
    // the bound of the printable figure, asked: the ramp's greys darker
    // than engine A's black lie beyond what it prints
    ASSERT_EQ(run({"proof", "--dark-ramp", "-o", "bound", "-q", "--kind", "2", "--engine-bound"}).status, 0);
    const std::string json = file_text(dir_ / "bound" / "dark-ramp-proof.json");
    const auto at = json.find("\"deltaE2000PrintableBound\": {\"mean\": ");
    ASSERT_NE(at, std::string::npos);
    // The key with its brace and "mean": is 37 characters long, so the number starts right behind
    // it. stod reads up to the first character that is not part of a number.
    EXPECT_GT(std::stod(json.substr(at + 37)), 1);
    ASSERT_EQ(run({"proof", "--dark-ramp", "-o", "none", "-q", "--engine-grids", ""}).status, 0);
    EXPECT_EQ(file_text(dir_ / "none" / "dark-ramp-proof.json").find("InEngineGamut"), std::string::npos);
    ASSERT_EQ(run({"proof", "--dark-ramp", "-o", "mono", "-q", "--mono"}).status, 0);
    // A monochrome proof gets no such figure, even though no option turned the grids off.
    EXPECT_EQ(file_text(dir_ / "mono" / "dark-ramp-proof.json").find("InEngineGamut"), std::string::npos);
}

TEST_F(CliFiles, SimulatedPrintOfASheetKeepsItsShape) {
    // A portrait sheet at 1440x720, the simulated print asked finer than the
    // dot grid: it is reduced by one factor, not each side to its dots.
    ASSERT_TRUE(kavrin::driver::test::write_png_grey(dir_ / "tall.png", 200, 300, 100));
    ASSERT_EQ(run({"print", "tall.png", "-o", "sheet", "-q", "--resolution", "1440x720", "--paper", "2x3in",
                   "--fit", "--scale", "20"})
                  .status,
              0);
    // The sheet has 2880 x 2160 dots, which are not square, and a scale of 20 asks for more than
    // that. The height is held to 2160 and the width follows the sheet's shape, 2160 x 2 / 3 =
    // 1440. Cutting each side to its dots would give 2880 and a stretched picture.
    const VImage sim = VImage::new_from_file((dir_ / "sheet" / "tall-print.png").c_str());
    EXPECT_EQ(sim.height(), 2160) << "the sheet's 3 in at 720 lines";
    EXPECT_EQ(sim.width(), 1440) << "2 x 3 in: two thirds as wide as high";
    EXPECT_NEAR(sim.xres(), sim.yres(), 0.01) << "square pixels on the sheet";
}

TEST_F(CliFiles, ProfileOfASetUpSoftProofsAndTheOldTablesStayReachable) {
    ASSERT_EQ(run({"profile", "--kind", "1", "--resolution", "1440x720", "-o", "kind1.icc", "-q"}).status, 0);
    // The tool works inside dir_, but the test process does not, so LittleCMS needs the full path.
    const std::string icc = (dir_ / "kind1.icc").string();
    cmsHPROFILE p = cmsOpenProfileFromFile(icc.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // The file is read back with LittleCMS and not with the tool, so another reader has to
    // recognise it as a CMYK output profile.
    EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
    char text[128] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_NE(std::string(text).find("kind 1 colour 1440x720"), std::string::npos) << text;
    cmsCloseProfile(p);
    // The engine's own profile as the gamut of a proof, with the dark ramp.
    ASSERT_EQ(run({"proof", "--dark-ramp", "-o", "proof", "-q", "--kind", "1", "--resolution", "1440x720", "--profile",
                   "kind1.icc"}).status, 0);
    std::ifstream json(dir_ / "proof" / "dark-ramp-proof.json");
    const std::string j((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    EXPECT_NE(j.find("\"shadowDetail\": {\"distinctSteps\": "), std::string::npos);
    EXPECT_NE(j.find("\"deltaE2000Printable\": "), std::string::npos);

    // The name of the output is refused by its ending, with status 2 as for other errors in the
    // command line.
    const Child png = run({"profile", "--kind", "1", "-o", "kind1.png"});
    EXPECT_EQ(png.status, 2) << png.err;
    EXPECT_NE(png.err.find("an ICC profile"), std::string::npos) << png.err;
    EXPECT_EQ(run({"profile", "--kind", "1", "--resolution", "600x600", "-o", "x.icc"}).status, 2);
    // The resolution is refused before a file is made, so nothing stays behind.
    EXPECT_FALSE(fs::exists(dir_ / "x.icc"));

    // The tables made before they rendered for each engine's black.
    const Child old = run({"proof", "--chart", "-o", "old", "-q", "--resources", KAVRIN_LEGACY_TABLES});
    // Just the exit status is checked: the proof has to run through with these tables, whatever
    // its figures are.
    EXPECT_EQ(old.status, 0) << old.err;
}
