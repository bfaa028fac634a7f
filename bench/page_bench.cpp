// One A4 page at 1440 x 720 dpi (and engine B's at 720 x 720 too) through
// the page printer on 1, 2, 4 and 8 threads, per engine: engine A by stripes, one halftone object each;
// engine B pipelined (line preparation, halftoning and the sink apart).
// Run unpinned (bench/run), since the rows with threads need the processors.
#include <benchmark/benchmark.h>

#include <ctime>
#include <map>

#include "bench_support.h"
#include "kavrin_page.hpp"

namespace {

constexpr std::uint32_t kPageWidth1440 = 11900;  // A4 at 1440 x 720 dpi
constexpr std::uint32_t kPageHeight = 8420;

// Line y of the page: the benchmark image tiled, mirrored at its edges.
void page_line(std::uint32_t y, std::uint32_t width, std::vector<std::uint8_t>& line) {
    const bench::Bytes& rgb = bench::image_rgb();
    auto fold = [](std::uint32_t v, std::uint32_t n) { v %= 2 * n; return v < n ? v : 2 * n - 1 - v; };
    const std::uint8_t* row = &rgb[std::size_t{fold(y, bench::kHeight)} * bench::kWidth * 3];
    for (std::uint32_t x = 0; x < width; ++x)
        std::copy_n(row + std::size_t{fold(x, bench::kWidth)} * 3, 3, &line[std::size_t{x} * 3]);
}

void print_pages(benchmark::State& state, std::int32_t xResolution) {
    const std::uint32_t width = kPageWidth1440 * static_cast<std::uint32_t>(xResolution) / 1440;
    kavrin::JobSettings s;
    s.color = sample::settings();
    s.kind = static_cast<std::int32_t>(state.range(0));
    s.xResolution = xResolution;
    s.yResolution = 720;
    s.threads = static_cast<unsigned>(state.range(1));
    std::map<std::int32_t, bench::Bytes> held;
    const sample::Source source = bench::source(32);
    auto job = kavrin::JobPrinter::create(s, [&](std::int32_t n) -> std::span<const std::uint8_t> {
        return held.try_emplace(n, source(n)).first->second;
    });
    if (!job) bench::fail(job.error().describe().c_str());
    std::vector<std::vector<std::uint8_t>> lines(64, std::vector<std::uint8_t>(std::size_t{width} * 3));
    for (std::uint32_t y = 0; y < lines.size(); ++y) page_line(y * 131, width, lines[y]);
    std::uint64_t dots = 0;
    // the process's processor time, every thread's: what scaling costs beside the wall time
    auto cpu_now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double cpu0 = cpu_now();
    for (auto _ : state) {
        auto page = job->begin_page(width, kPageHeight, [&](std::uint32_t, std::span<const std::uint8_t> rows) {
            benchmark::DoNotOptimize(rows.data());
        });
        if (!page) bench::fail(page.error().describe().c_str());
        for (std::uint32_t y = 0; y < kPageHeight; ++y)
            if (!page->write_line(lines[y % lines.size()])) bench::fail("write_line");
        if (!page->finish()) bench::fail("finish");
        dots += std::uint64_t{width} * kPageHeight;
    }
    const double cpu = cpu_now() - cpu0;
    state.SetItemsProcessed(static_cast<std::int64_t>(dots));
    state.counters["cpu_ms/page"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_PagePrinter(benchmark::State& state) { print_pages(state, 1440); }
void BM_PagePrinter720(benchmark::State& state) { print_pages(state, 720); }

BENCHMARK(BM_PagePrinter)
    ->ArgNames({"kind", "threads"})
    ->ArgsProduct({{2, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// engine B's wave at half the width: fewer lines fit in flight
BENCHMARK(BM_PagePrinter720)
    ->ArgNames({"kind", "threads"})
    ->ArgsProduct({{1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
