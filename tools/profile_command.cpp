// kavrin profile: ICC output profiles of what the engines print, for soft
// proofs in other programs.
#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>
#include <iostream>
#include <string>

#include "builtin_resources.h"
#include "job_defaults.h"
#include "commands.h"
#include "engine_profile.h"
#include "image_io.h"
#include "resource_source.h"
#include "setups.h"
#include "driver_error.h"

namespace kavrin::tool {

// The name is built from kind, resolutions and table variant but not from key.mono, so a
// monochrome key would share its name with the colour key. The --all branch below leaves
// monochrome keys out.
std::string profile_file_name(const CurveKey& key) {
    return soft_proof_profile_name(key.kind, {key.xResolution, key.yResolution}, key.tableVariant);
}

int run_profile(const ProfileCommand& cmd) {
    ResourceMap set;
    if (cmd.resources) {
        set = read_resource_directory(*cmd.resources);
    } else {
        set = builtin_resource_map();
    }
    std::vector<CurveKey> keys;
    if (cmd.all) {
        for (const CurveKey& key : builtin_table_keys())
            if (!key.mono) keys.push_back(key);
        ensure_dir(cmd.output);
    } else {
        check_setup(cmd.key);
        require_extension(cmd.output, {".icc", ".icm"}, "an ICC profile");
        keys.push_back(cmd.key);
    }
    EngineProfileOptions options;
    options.steps = cmd.steps;
    // The set-ups measured side by side, each into its own file; the
    // report in set-up order, the first failure thrown.
    std::vector<std::string> reports(keys.size());
    std::vector<std::exception_ptr> failures(keys.size());
    // Each index is handed out once by next++, so a slot of reports or failures has one writer and
    // needs no lock. Both vectors get their full size beforehand and do not move.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < keys.size();) {
            try {
                const auto path = cmd.all ? cmd.output / profile_file_name(keys[i]) : cmd.output;
                write_binary_file(path, engine_profile(keys[i], set, options));
                reports[i] = describe(keys[i]) + ": " + path.string() + "\n";
            } catch (...) {
                // An exception leaving a std::thread function would end the process, so it is kept
                // here and the worker takes the next key.
                failures[i] = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, hence the lower bound of 1. With 8 cores and 3 keys this
    // gives 3: two pool threads and the calling one.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u,
                                        static_cast<unsigned>(std::max<std::size_t>(1, keys.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The workers use locals by reference, so they are joined before anything is read or thrown.
    for (auto& t : pool) t.join();
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    if (!cmd.quiet)
        for (const auto& r : reports) std::cout << r;
    return kExitOk;
}

}  // namespace kavrin::tool
