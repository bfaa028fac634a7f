// The whole print chain as the user runs it: `kavrin print` on one large
// image with -j 1, and on N copies with -j N, as child processes.  The tool
// is taken from KAVRIN_TOOL (set by bench/run) or the path the build knows;
// without one these rows are left out.  The print size is --ppi 240
// (3072 x 3072 dots at 720 dpi); KAVRIN_TOOL_ARGS replaces that option
// string for every run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSide = 1024;  // pixels per side of the printed image

std::string tool_path() {
    if (const char* env = std::getenv("KAVRIN_TOOL"); env != nullptr && *env != '\0') return env;
#ifdef KAVRIN_TOOL_PATH
    return KAVRIN_TOOL_PATH;
#else
    return {};
#endif
}

int copies() {
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 2u, 4u));
}

// The top-left kSide x kSide pixels of the benchmark image as an RGB PNG.
void write_png(const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) bench::fail("cannot write the print input");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) bench::fail("libpng failed");
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const bench::Bytes& rgb = bench::image_rgb();
    for (std::uint32_t y = 0; y < kSide; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<std::size_t>(y) * bench::kWidth * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

struct Workspace {
    fs::path dir;
    std::vector<fs::path> inputs;
    Workspace() {
        char pattern[] = "/tmp/kavrin-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) bench::fail("no temporary directory");
        dir = pattern;
        write_png(dir / "input0.png");
        inputs.push_back(dir / "input0.png");
        for (int i = 1; i < copies(); ++i) {
            const fs::path p = dir / ("input" + std::to_string(i) + ".png");
            fs::copy_file(inputs.front(), p);
            inputs.push_back(p);
        }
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

bool run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ToolPrint(benchmark::State& state, int jobs) {
    Workspace& w = workspace();
    std::vector<std::string> args = {tool_path(), "print"};
    for (int i = 0; i < jobs; ++i) args.push_back(w.inputs[static_cast<std::size_t>(i)].string());
    args.insert(args.end(), {"-o", (w.dir / ("out" + std::to_string(jobs))).string(), "-j",
                             std::to_string(jobs), "--quiet"});
    const char* extra = std::getenv("KAVRIN_TOOL_ARGS");
    std::istringstream words(extra != nullptr ? extra : "--ppi 240");
    for (std::string word; words >> word;) args.push_back(word);
    for (auto _ : state) {
        if (!run_tool(args)) {
            state.SkipWithError("kavrin print failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * jobs * kSide * kSide);
    state.counters["jobs"] = jobs;
}

// Registered only when the tool is there to run.
const bool registered = [] {
    const std::string tool = tool_path();
    if (tool.empty() || access(tool.c_str(), X_OK) != 0) return false;
    benchmark::RegisterBenchmark("BM_ToolPrint/jobs:1", BM_ToolPrint, 1)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RegisterBenchmark("BM_ToolPrint/jobs:N", BM_ToolPrint, copies())
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    return true;
}();

}  // namespace
