// Set-up costs: a colour-matching object taken to a completed table, and
// halftone objects of both engines created with all their resources.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace {

using bench::Bytes;

// Arg: grid points of the table resource.
void BM_CmNewToTable(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const HalftoneParams p = sample::params(1, 1, 720, 720, bench::kWidth);
    const ColorSettings s = sample::settings();
    const Bytes index = sample::index_text();
    // Both resources are fetched before the loop, so the timing covers the object's work on them
    // and not their preparation.
    const Bytes table = bench::source(points)(sample::kLutResource);
    for (auto _ : state) {
        CmObject* cm = nullptr;
        std::int32_t next = 0;
        CmNewThk(&s, nullptr, nullptr, nullptr, &p, nullptr, nullptr, &next, &cm);
        CmSetResourceSizedThk(cm, index.data(), index.size(), &next);
        // The index text has to go in before the table. The object counts as complete only when
        // this call succeeds and leaves -1 in next, meaning that it asks for nothing more.
        if (CmSetResourceSizedThk(cm, table.data(), table.size(), &next) != RC_OK || next != -1) {
            state.SkipWithError("table not built");
            return;
        }
        benchmark::DoNotOptimize(CmGetLutThk(cm)->data);
        // Deletion lies inside the loop, so the reported time is for a full create, fill and
        // delete cycle.
        CmDeleteThk(cm);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CmNewToTable)->ArgNames({"points"})->Arg(17)->Arg(32)->Unit(benchmark::kMillisecond);

// Arg: kind (1 engine B colour error diffusion, 2 engine A black priority).
void BM_HalftoneNew(benchmark::State& state) {
    const auto kind = static_cast<std::int32_t>(state.range(0));
    HalftoneParams p = sample::params(kind, 1, 720, 720, bench::kWidth);
    // Set before make_cm, so that the colour-matching object and the halftone objects are built
    // from the same parameters.
    p.pixelFormat = kind == 2 ? 1 : 3;
    CmObject* cm = bench::make_cm(p, 32);
    // The table is obtained from cm and handed to each halftone object, so cm is deleted only
    // after the loop.
    CmLut* lut = CmGetLutThk(cm);
    const sample::Source src = bench::source(32, 2);
    // The resources are read once, outside the timing.
    std::vector<std::pair<std::int32_t, Bytes>> answers;
    for (std::int32_t n : {sample::kEngineBList, sample::kEngineBGrid, sample::kEngineBMatrixSquare,
                           sample::kEngineAHeader, sample::kEngineAThinning, sample::kEngineAConversion,
                           sample::kEngineAScreen})
        answers.emplace_back(n, src(n));
    // Returns a reference so that no resource is copied while the clock runs. A number that isn't
    // in the list yields the empty static, which outlives the call.
    auto answer = [&](std::int32_t n) -> const Bytes& {
        for (const auto& a : answers)
            if (a.first == n) return a.second;
        static const Bytes none;
        return none;
    };
    for (auto _ : state) {
        HalftoneObject* ho = nullptr;
        std::int32_t next = 0;
        if (HalftoneNewThk(&p, nullptr, lut, nullptr, &next, &ho) != RC_OK) {
            state.SkipWithError("creation failed");
            return;
        }
        // The object drives the order: creation and each accepted resource store the next wanted
        // number in next, and -1 ends the exchange. The same loop therefore serves both kinds,
        // whichever resources they ask for.
        while (next != -1) {
            const Bytes& b = answer(next);
            if (HalftoneSetResourceSizedThk(ho, b.data(), b.size(), &next) != RC_OK) {
                state.SkipWithError("resource refused");
                return;
            }
        }
        HalftoneDeleteThk(ho);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    CmDeleteThk(cm);
}
BENCHMARK(BM_HalftoneNew)->ArgNames({"kind"})->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
