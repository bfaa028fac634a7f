// The whole `kavrin print` of a photo at 1440x720 dpi against the
// halftoning calls alone on the same dot grid, and the refusal of a
// decompression bomb; the tool runs as a child process, its peak memory
// taken from the kernel.  Built where the tool is (kavrin_tool_bench);
// bench/run prints the ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "halftone_lines.h"
#include "image_input.h"
#include "image_io.h"
#include "page_layout.h"
#include "print_job.h"
#include "support/input_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vips::VImage;

constexpr int kPhotoWidth = 2400, kPhotoHeight = 1200;  // pixels, stored at 300 ppi
constexpr int kXRes = 1440, kYRes = 720;
constexpr int kDotsWide = kPhotoWidth * kXRes / 300, kLines = kPhotoHeight * kYRes / 300;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kavrin_tool_bench: %s\n", what.c_str());
    std::exit(1);
}

// Smooth gradients, soft waves and a fine deterministic texture.
VImage photo() {
    const VImage xy = VImage::xyz(kPhotoWidth, kPhotoHeight);
    const VImage x = xy[0], y = xy[1];
    const VImage texture = ((x * 7 + y * 13) % 17 - 8) * 1.5;
    const VImage r = (x * 0.01).sin() * 70 + 128 + y * (50.0 / kPhotoHeight) + texture;
    const VImage g = ((x + y) * 0.004).cos() * 90 + 120 + texture;
    const VImage b = (y * 0.006).sin() * 60 + x * (120.0 / kPhotoWidth) + 40 - texture;
    return r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()
            ->set("interpretation", VIPS_INTERPRETATION_sRGB)
            ->set("xres", 300 / 25.4)
            ->set("yres", 300 / 25.4));
}

struct Workspace {
    fs::path dir;
    Workspace() {
        kavrin::driver::start_vips();
        char pattern[] = "/tmp/kavrin-tool-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) fail("no temporary directory");
        dir = pattern;
        photo().write_to_file((dir / "photo.png").c_str());
        if (!kavrin::driver::test::write_png_bomb(dir / "bomb.png")) fail("cannot write the bomb");
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

// Runs the tool; its exit status and peak resident memory in MB.  The
// kernel counts a child's memory from before its exec too, so the tool is
// started by a small process forked while this one is still small.
class Spawner {
public:
    Spawner() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) fail("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            serve(down[0], up[1]);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Spawner() {
        close(to_);
        close(from_);
        waitpid(pid_, nullptr, 0);
    }
    std::pair<int, double> run(const std::vector<std::string>& args) {
        std::string line;
        for (const auto& a : args) line += a + '\0';
        const std::size_t n = line.size();
        if (write(to_, &n, sizeof n) != sizeof n || write(to_, line.data(), n) != static_cast<ssize_t>(n))
            return {-1, 0};
        int reply[2] = {-1, 0};
        if (read(from_, reply, sizeof reply) != sizeof reply) return {-1, 0};
        return {reply[0], reply[1] / 1024.0};
    }

private:
    [[noreturn]] static void serve(int in, int out) {
        for (std::size_t n = 0; read(in, &n, sizeof n) == sizeof n;) {
            std::string line(n, '\0');
            if (read(in, line.data(), n) != static_cast<ssize_t>(n)) break;
            std::vector<char*> argv;
            for (std::size_t i = 0; i < n; i += std::strlen(&line[i]) + 1) argv.push_back(&line[i]);
            argv.push_back(nullptr);
            int reply[2] = {-1, 0};
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                rusage usage{};
                if (wait4(pid, &status, 0, &usage) == pid) {
                    reply[0] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    reply[1] = static_cast<int>(usage.ru_maxrss);
                }
            }
            if (write(out, reply, sizeof reply) != sizeof reply) break;
        }
        _exit(0);
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

Spawner& spawner() {
    static Spawner s;
    return s;
}
const bool spawnerStarted = (spawner(), true);  // before anything grows

std::pair<int, double> run_tool(const std::vector<std::string>& args) { return spawner().run(args); }

void BM_PhotoPrint_Whole(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<std::string> args = {KAVRIN_TOOL_PATH, "print", (w.dir / "photo.png").string(), "-o",
                                           (w.dir / "out").string(), "--resolution", "1440x720", "--quiet"};
    double peak = 0;
    for (auto _ : state) {
        const auto [status, mb] = run_tool(args);
        if (status != 0) {
            state.SkipWithError("kavrin print failed");
            return;
        }
        peak = std::max(peak, mb);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kDotsWide} * kLines);
    state.counters["peak_MB"] = peak;
}

// The same page's halftoning calls alone: the photo resampled to the dot
// grid beforehand, the lines fed from memory, the planes dropped, on the
// threads the tool gives the page printer.
void BM_PhotoPrint_HalftoneOnly(benchmark::State& state) {
    Workspace& w = workspace();
    const kavrin::driver::InputImage in = kavrin::driver::open_image(w.dir / "photo.png");
    const VImage grid = kavrin::driver::to_srgb(in, {}).image.resize(
        double(kDotsWide) / kPhotoWidth,
        VImage::option()->set("vscale", double(kLines) / kPhotoHeight)->set("kernel", VIPS_KERNEL_NEAREST));
    if (grid.width() != kDotsWide || grid.height() != kLines) fail("unexpected dot grid");
    const kavrin::driver::RgbImage lines = kavrin::driver::to_rgb_image(grid, "the photo");
    kavrin::driver::PrintSettings s;
    s.xResolution = kXRes;
    s.yResolution = kYRes;
    // The page printer's threads as the tool chooses them for one input.
    s.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const kavrin::driver::ResourceSource builtin;
    for (auto _ : state) {
        kavrin::driver::LineHalftoner ht(s, kDotsWide, kLines, builtin, [](std::uint32_t, std::span<const std::uint8_t>) {});
        for (int y = 0; y < kLines; ++y) ht.line(lines.at(0, y));
        ht.finish();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kDotsWide} * kLines);
}

// The page's input alone: the photo decoded and resampled to the dot grid
// and its lines walked, as the tool takes them, nothing halftoned: the
// least the whole print can take beside its halftoning.
void BM_PhotoPrint_InputOnly(benchmark::State& state) {
    Workspace& w = workspace();
    kavrin::driver::PrintSettings s;
    s.xResolution = kXRes;
    s.yResolution = kYRes;
    std::int64_t lines = 0;
    for (auto _ : state) {
        const kavrin::driver::InputImage in = kavrin::driver::open_image(w.dir / "photo.png");
        const kavrin::driver::Placement place = kavrin::driver::place_image(
            {}, in.width, in.height, std::array<double, 2>{*in.xPpi, *in.yPpi}, kXRes, kYRes,
            kavrin::driver::dot_unit(s));
        if (place.pageWidth != kDotsWide || place.pageHeight != kLines) fail("unexpected dot grid");
        kavrin::driver::for_each_page_line(kavrin::driver::to_srgb(in, {}).image, place, 1, s.resampling,
                                           [&](int, const std::uint8_t*) { ++lines; });
    }
    if (lines != state.iterations() * kLines) fail("the input walk lost lines");
    state.SetItemsProcessed(state.iterations() * std::int64_t{kDotsWide} * kLines);
}

// The simulated print's PNG (the photo's pixels, 2400 x 1200 RGB, at the
// tool's level) written on 1 thread and on the tool's: the file is the same
// either way.
void BM_PhotoPrint_Png(benchmark::State& state) {
    Workspace& w = workspace();
    static const kavrin::driver::RgbImage pixels =
        kavrin::driver::read_image(w.dir / "photo.png");
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kavrin::driver::PngWriter png(w.dir / "print.png", kavrin::driver::PngWriter::Kind::Rgb8, pixels.width,
                                      pixels.height, {}, {.compression = 3, .threads = threads});
        for (int y = 0; y < pixels.height; ++y) png.row(pixels.at(0, y));
        png.commit();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{pixels.width} * pixels.height * 3);
    state.counters["threads"] = threads;
}

// A header claiming 30000 x 30000 pixels: refused before decoding.
void BM_ToolRefusesBomb(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<std::string> args = {KAVRIN_TOOL_PATH, "print", (w.dir / "bomb.png").string(), "-o",
                                           (w.dir / "bomb").string(), "--quiet"};
    double peak = 0;
    for (auto _ : state) {
        const auto [status, mb] = run_tool(args);
        if (status != 1) {
            state.SkipWithError("the bomb was not refused");
            return;
        }
        peak = std::max(peak, mb);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["peak_MB"] = peak;
}

BENCHMARK(BM_PhotoPrint_Whole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PhotoPrint_HalftoneOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PhotoPrint_InputOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PhotoPrint_Png)
    ->Arg(1)
    ->Arg(std::max(1, std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8) / 2))  // the tool's
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ToolRefusesBomb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
