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

#include "builtin_resources.h"
#include "calibrate.h"
#include "commands.h"
#include "image_io.h"
#include "tool_error.h"

namespace kavrin::tool {

namespace {

ResourceMap builtin_map() {
    ResourceMap m;
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i)
        m[kBuiltinResources[i].number].assign(kBuiltinResources[i].bytes,
                                              kBuiltinResources[i].bytes + kBuiltinResources[i].size);
    return m;
}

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

}  // namespace

int run_calibrate(const CalibrateCommand& cmd) {
    std::vector<CurveKey> keys;
    if (cmd.all) {
        for (int kind = 1; kind <= 3; ++kind)
            for (const Resolution& r : kBuiltinResolutions)
                for (bool mono : {false, true}) keys.push_back({kind, mono, r.x, r.y});
    } else {
        if (cmd.kind < 1 || cmd.kind > 3)
            throw ToolError("calibrate: --kind 1, 2 or 3 (kind 0 prints with the kind-3 tables)", kExitUsage);
        const bool known = std::any_of(std::begin(kBuiltinResolutions), std::end(kBuiltinResolutions),
                                       [&](const Resolution& r) { return r.x == cmd.xResolution && r.y == cmd.yResolution; });
        if (!known) throw ToolError("calibrate: the built-in index has no tables for this resolution", kExitUsage);
        keys.push_back({cmd.kind, cmd.mono, cmd.xResolution, cmd.yResolution});
    }
    const ResourceMap base = builtin_map();
    CurveSet set;
    std::vector<std::string> lines(keys.size());
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::string failure;
    auto worker = [&] {
        for (std::size_t i; (i = next++) < keys.size();) {
            try {
                CalibrationJob job;
                job.key = keys[i];
                job.cmykProfile = cmd.profile;
                job.gridSize = cmd.grid;
                const CalibrationResult r = calibrate(job, base);
                std::lock_guard<std::mutex> lock(m);
                set[keys[i]] = r.curves;
                lines[i] = describe(keys[i]) + ": greys before " + grey_summary(r.greyBefore) +
                           "\n    after " + grey_summary(r.greyAfter) + "\n";
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(m);
                if (failure.empty()) failure = describe(keys[i]) + ": " + e.what();
            }
        }
    };
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                   std::min<int>(cmd.jobs, static_cast<int>(keys.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (!failure.empty()) throw ToolError("calibrate: " + failure);
    if (!cmd.quiet)
        for (const auto& l : lines) std::cout << l;
    write_text_file(cmd.output,
                    format_curves(set, "# Ink curves measured through the engines: kind, colour or mono, resolution,\n"
                                       "# ink, then the level stored for each ink amount 0, 8, ..., 248, 255.\n"
                                       "# Regenerate with: build/kavrin calibrate --all -o tools/ink_curves.txt\n"));
    return kExitOk;
}

}  // namespace kavrin::tool
