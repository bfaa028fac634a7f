// kavrin calibrate: ink curves measured through the engines, written as the
// curves file the built-in tables are made from.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "cgats.h"
#include "calibrate.h"
#include "commands.h"
#include "image_io.h"
#include "target.h"
#include "driver_error.h"

namespace kavrin::tool {

namespace {

// Averages the absolute a* and b*, so opposite casts don't cancel: a* of 1 and -3 gives a mean of
// 2.00, not -1.00. The list must not be empty and must start with the darkest grey, because
// front() is printed as the darkest L*.
std::string grey_summary(const std::vector<Lab>& greys) {
    double a = 0, b = 0, worst = 0;
    for (const Lab& g : greys) {
        a += std::abs(g[1]) / double(greys.size());
        b += std::abs(g[2]) / double(greys.size());
        worst = std::max({worst, std::abs(g[1]), std::abs(g[2])});
    }
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << "mean |a*| " << a << ", mean |b*| " << b
      << ", largest " << worst << ", darkest L* " << greys.front()[0];
    return s.str();
}


const char* kCurvesHeader =
    "# Ink curves measured through the engines: kind, colour or mono, resolution,\n"
    "# dithered for kind 3's tables of its all-dither kernel (else nothing),\n"
    "# ink, then the level stored for each ink amount 0, 8, ..., 248, 255; grey,\n"
    "# an input grey level and the C, M, Y, K levels it prints neutral with.\n"
    "# Regenerate with: build/kavrin calibrate --all -o resmake/ink_curves.txt\n";

// The lookup table is built from the set's first entry only, so with a lut path the set must hold
// exactly one set-up; run_calibrate refuses --lut together with --all for that reason.
void write_outputs(const CalibrateCommand& cmd, const CurveSet& set) {
    write_text_file(cmd.output, format_curves(set, kCurvesHeader));
    if (cmd.lut) {
        const auto& [key, curves] = *set.begin();
        write_binary_file(*cmd.lut, builtin_lut(cmd.profile, key, &curves));
    }
}

int calibrate_from_file(const CalibrateCommand& cmd, const CurveKey& key) {
    const std::string name = cmd.measurements->string();
    // The patches are rebuilt from the set-up, profile, built-in curves and step count, and the
    // readings are matched to their levels, so cmd.steps must equal the steps the measured target
    // was made with.
    const TargetPatches patches = target_patches(key, cmd.profile, builtin_curves(key), cmd.steps);
    const std::vector<Lab> readings = read_ti3(read_cgats(*cmd.measurements), patches.levels, name);
    CalibrationJob job;
    job.key = key;
    job.cmykProfile = cmd.profile;
    const CalibrationResult r = calibrate_measured(job, patches, readings);
    if (!cmd.quiet && !r.greyBefore.empty())
        std::cout << describe(key) << ": measured greys " << grey_summary(r.greyBefore) << "\n";
    write_outputs(cmd, {{key, r.curves}});
    return kExitOk;
}

}  // namespace

int run_calibrate(const CalibrateCommand& cmd) {
    std::vector<CurveKey> keys;
    if (cmd.all) {
        if (cmd.measurements || cmd.lut)
            throw ToolError("calibrate: --all measures through the simulated print; --measurements and "
                            "--lut take one set-up",
                            kExitUsage);
        keys = builtin_table_keys();
    } else {
        const CurveKey key{cmd.kind, cmd.mono, cmd.xResolution, cmd.yResolution, cmd.tableVariant};
        check_setup(key);
        if (cmd.measurements) return calibrate_from_file(cmd, key);
        keys.push_back(key);
    }
    const ResourceMap base = builtin_resource_map();
    CurveSet set;
    // One slot per key, so the report comes out in key order whichever worker finishes first.
    std::vector<std::string> lines(keys.size());
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::string failure;
    // Each worker claims the next index with an atomic increment until the keys run out, so no key
    // is done twice. The slow calibrate call runs outside the lock; the lock covers the shared
    // map, the report lines and the failure text. Exceptions are caught here because one leaving a
    // thread would end the process. Only the first failure recorded is kept, and the remaining
    // keys are still tried.
    auto worker = [&] {
        for (std::size_t i; (i = next++) < keys.size();) {
            try {
                CalibrationJob job;
                job.key = keys[i];
                job.cmykProfile = cmd.profile;
                job.gridSize = cmd.grid;
                job.fieldPasses = cmd.fieldPasses;
                const CalibrationResult r = calibrate(job, base);
                std::lock_guard<std::mutex> lock(m);
                set[keys[i]] = r.curves;
                std::ostringstream colours;
                colours << std::fixed << std::setprecision(2) << "\n    colours: mean CIEDE2000 " << r.colourBefore
                        << " before, " << r.colourAfter << " after";
                lines[i] = describe(keys[i]) + ": greys before " + grey_summary(r.greyBefore) +
                           "\n    after " + grey_summary(r.greyAfter) + (keys[i].mono ? "" : colours.str()) + "\n";
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(m);
                if (failure.empty()) failure = describe(keys[i]) + ": " + e.what();
            }
        }
    };
    // hardware_concurrency may return 0, which becomes 1. The upper limit is the smaller of jobs
    // and the key count, so 8 hardware threads, 4 jobs and 3 keys give 3 threads. Both must be at
    // least 1, since clamp needs its upper limit no lower than its lower.
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                   std::min<int>(cmd.jobs, static_cast<int>(keys.size())));
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread runs a worker too.
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    // Read without the lock, as all threads have been joined. Throwing before write_outputs means
    // a partial curve set is not written.
    if (!failure.empty()) throw ToolError("calibrate: " + failure);
    if (!cmd.quiet)
        for (const auto& l : lines) std::cout << l;
    write_outputs(cmd, set);
    return kExitOk;
}

}  // namespace kavrin::tool
