// The CUPS filter as CUPS runs it: an A4 photo page of 8-bit RGB raster at
// 1440 x 720 dpi piped into rastertokavrin, and into Gutenprint's
// rastertogutenprint with a colour ink-jet PPD at 1440 x 720 (photo
// quality), the alternative a user would otherwise pick; and a 10-page job
// through rastertokavrin on every processor, whose cores counter is its
// processor time over its wall time.  The raster is made in memory and
// piped (300 MB a page), never written to disk.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

constexpr unsigned kWidth = 11900, kHeight = 8420;  // A4 at 1440 x 720 dpi
const char* kGutenprintDriver = "/usr/lib/cups/driver/gutenprint.5.3";
const char* kGutenprintFilter = "/usr/lib/cups/filter/rastertogutenprint.5.3";
const char* kGutenprintModel = "gutenprint.5.3://escp2-r300/expert";  // a colour ink-jet at 1440 x 720

ssize_t append(void* ctx, unsigned char* buffer, std::size_t length) {
    auto* out = static_cast<bench::Bytes*>(ctx);
    out->insert(out->end(), buffer, buffer + length);
    return static_cast<ssize_t>(length);
}

// The raster stream of one page: its sync word, then header and pixels.
const bench::Bytes& page_stream() {
    static const bench::Bytes stream = [] {
        bench::Bytes out;
        cups_raster_t* r = cupsRasterOpenIO(append, &out, CUPS_RASTER_WRITE);
        cups_page_header2_t h{};
        h.HWResolution[0] = 1440;
        h.HWResolution[1] = 720;
        h.PageSize[0] = 595;
        h.PageSize[1] = 842;
        h.NumCopies = 1;
        h.cupsWidth = kWidth;
        h.cupsHeight = kHeight;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 24;
        h.cupsBytesPerLine = kWidth * 3;
        h.cupsColorSpace = CUPS_CSPACE_RGB;
        h.cupsNumColors = 3;
        h.cupsCompression = 7;  // Gutenprint's PPD: Resolution 1440x720dpi
        h.cupsRowFeed = 7;      // and StpQuality Photo
        cupsRasterWriteHeader2(r, &h);
        const bench::Bytes& rgb = bench::image_rgb();
        auto fold = [](unsigned v, unsigned n) { v %= 2 * n; return v < n ? v : 2 * n - 1 - v; };
        std::vector<unsigned char> line(std::size_t{kWidth} * 3);
        for (unsigned y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = &rgb[std::size_t{fold(y, bench::kHeight)} * bench::kWidth * 3];
            for (unsigned x = 0; x < kWidth; ++x)
                std::copy_n(row + std::size_t{fold(x, bench::kWidth)} * 3, 3, &line[std::size_t{x} * 3]);
            cupsRasterWritePixels(r, line.data(), static_cast<unsigned>(line.size()));
        }
        cupsRasterClose(r);
        return out;
    }();
    return stream;
}

struct Timing {
    double seconds = 0, cpu = 0;
    int status = -1;
};

// Runs argv with the stream of `pages` pages on its stdin.
Timing pipe_pages(const std::vector<std::string>& argv, const std::vector<std::string>& env, int pages) {
    int fds[2];
    if (pipe(fds) != 0) bench::fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> envs = env;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const bench::Bytes& stream = page_stream();
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) bench::fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    auto put = [&](const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = write(fds[1], p, n);
            if (w <= 0) return;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    };
    put(stream.data(), stream.size());
    for (int i = 1; i < pages; ++i) put(stream.data() + 4, stream.size() - 4);  // sync word once
    close(fds[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Timing t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
}

std::string filter_path() {
    if (const char* env = std::getenv("KAVRIN_FILTER"); env != nullptr && *env != '\0') return env;
#ifdef KAVRIN_FILTER_PATH
    return KAVRIN_FILTER_PATH;
#else
    return {};
#endif
}

// KAVRIN_FILTER_CPU=N runs the filter alone on processor N (through
// taskset), while this process feeds the pipe from the others, as Ghostscript
// would.
void run_rows(benchmark::State& state, std::vector<std::string> argv,
              const std::vector<std::string>& env, int pages, bool oneCore) {
    const char* cpuNumber = std::getenv("KAVRIN_FILTER_CPU");
    if (oneCore && cpuNumber != nullptr && *cpuNumber != '\0' && std::filesystem::exists("/usr/bin/taskset"))
        argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", cpuNumber});
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const Timing t = pipe_pages(argv, env, pages);
        if (t.status != 0) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
        state.SetIterationTime(t.seconds);
        cpu += t.cpu;
        wall += t.seconds;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * pages);
    state.counters["cores"] = cpu / wall;
    state.counters["cpu_s/page"] = cpu / static_cast<double>(state.iterations() * pages);
}

// One page on one thread and one processor.
void BM_FilterPage_kavrin(benchmark::State& state) {
    const std::string filter = filter_path();
    if (filter.empty()) return state.SkipWithError("rastertokavrin is not built");
    run_rows(state, {filter, "1", "bench", "page", "1", "KavrinThreads=1"},
             {std::string("PPD=") + KAVRIN_PPD_PATH}, 1, true);
}
BENCHMARK(BM_FilterPage_kavrin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FilterPage_gutenprint(benchmark::State& state) {
    if (!std::filesystem::exists(kGutenprintFilter))
        return state.SkipWithError("printer-driver-gutenprint is not installed");
    static const std::string ppd = [] {
        const std::string path = (std::filesystem::temp_directory_path() / "kavrin-bench-gutenprint.ppd").string();
        // a fixed command line, no outside input: the driver prints the PPD
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string a0 = kGutenprintDriver, a1 = "cat", a2 = kGutenprintModel;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        return path;
    }();
    run_rows(state, {kGutenprintFilter, "1", "bench", "page", "1", "Resolution=1440x720dpi StpQuality=Photo"},
             {"PPD=" + ppd}, 1, true);
}
BENCHMARK(BM_FilterPage_gutenprint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One page on 1, 2, 4 and 8 threads, unpinned, with error diffusion (engine
// B) and screening (engine A): how the page's time falls with threads.
void BM_FilterThreads_kavrin(benchmark::State& state) {
    const std::string filter = filter_path();
    if (filter.empty()) return state.SkipWithError("rastertokavrin is not built");
    const char* kind = state.range(0) == 2 ? "Screening" : "ErrorDiffusion";
    run_rows(state,
             {filter, "1", "bench", "page", "1",
              std::string("KavrinHalftone=") + kind + " KavrinThreads=" + std::to_string(state.range(1))},
             {std::string("PPD=") + KAVRIN_PPD_PATH}, 1, false);
}
BENCHMARK(BM_FilterThreads_kavrin)
    ->ArgNames({"kind", "threads"})
    ->ArgsProduct({{1, 2}, {1, 2, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The machine's load average over the last minute: the cores a job keeps
// busy say little where others' work shares the processors.
double load_average() {
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// Ten pages on every processor: reading, halftoning and writing overlap.
// The PPD's default halftone (error diffusion, engine B's wavefront).
void BM_FilterJob10_kavrin(benchmark::State& state) {
    const std::string filter = filter_path();
    if (filter.empty()) return state.SkipWithError("rastertokavrin is not built");
    const double load = load_average();
    run_rows(state, {filter, "1", "bench", "job", "1", ""}, {std::string("PPD=") + KAVRIN_PPD_PATH}, 10, false);
    state.counters["load"] = load;
}
BENCHMARK(BM_FilterJob10_kavrin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same job with screening (engine A's stripes), whose pages cost a
// third of error diffusion's: the serial reader sets more of its pace.
void BM_FilterJob10Screening_kavrin(benchmark::State& state) {
    const std::string filter = filter_path();
    if (filter.empty()) return state.SkipWithError("rastertokavrin is not built");
    const double load = load_average();
    run_rows(state, {filter, "1", "bench", "job", "1", "KavrinHalftone=Screening"},
             {std::string("PPD=") + KAVRIN_PPD_PATH}, 10, false);
    state.counters["load"] = load;
}
BENCHMARK(BM_FilterJob10Screening_kavrin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
