// kavrin-measure: prints the grid of ink levels through the engine of each
// colour set-up (has_engine_grid), measures the simulated prints and writes
// them as the engine grids the build renders the tables of
// renders_through_model with and the proof keeps its engine gamut to:
//   build/resmake/kavrin-measure -o resmake/engine_grids.txt.gz [--steps N]
// The halftone resources are the built-in set's; the tables play no part.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine_grids_file.h"
#include "engine_model.h"
#include "engine_profile.h"
#include "resource_set.h"
#include "resource_source.h"

using namespace kavrin::driver;

int main(int argc, char** argv) {
    int steps = kModelSteps;
    if (argc == 5 && std::string(argv[3]) == "--steps") steps = std::atoi(argv[4]);
    if ((argc != 3 && argc != 5) || std::string(argv[1]) != "-o" || steps < 2 || steps > 17) {
        std::cerr << "usage: kavrin-measure -o GRIDS.txt.gz [--steps 2..17]\n";
        return 2;
    }
    try {
        std::vector<CurveKey> keys;
        for (const CurveKey& key : builtin_table_keys())
            if (has_engine_grid(key)) keys.push_back(key);
        const ResourceMap base = builtin_resource_map();
        std::vector<EngineModel> models(keys.size());
        std::vector<std::exception_ptr> failed(keys.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next++) < keys.size();) {
                try {
                    models[i] = engine_model(measure_engine(keys[i], base, steps));
                } catch (...) {
                    failed[i] = std::current_exception();
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        EngineModelSet set;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (failed[i]) std::rethrow_exception(failed[i]);
            set[keys[i]] = std::move(models[i]);
        }
        write_engine_grids(argv[2], format_engine_models(
                set, "# Prints of a grid of ink levels through the engines: kind, colour, resolution, dithered for\n"
                     "# kind 3's all-dither tables, then the grid's cyan, magenta, yellow steps and L* a* b* (D50)\n"
                     "# at each black step; steps of 255 / (steps - 1) levels.\n"
                     "# Regenerate with: build/resmake/kavrin-measure -o resmake/engine_grids.txt.gz\n"));
    } catch (const std::exception& e) {
        std::cerr << "kavrin-measure: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
