// kavrin profile: ICC output profiles of what the engines print, for soft
// proofs in other programs.
#include <filesystem>
#include <iostream>
#include <string>

#include "builtin_resources.h"
#include "job_defaults.h"
#include "commands.h"
#include "engine_profile.h"
#include "image_io.h"
#include "resource_source.h"
#include "driver_error.h"

namespace kavrin::tool {

namespace {
// Every DIR/<number>.bin of a resource directory.
ResourceMap read_resource_directory(const std::filesystem::path& dir) {
    const ResourceSource source(dir);  // checks that it is a directory
    ResourceMap set;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".bin") continue;
        const std::string stem = entry.path().stem().string();
        if (stem.empty() || stem.size() > 5 || stem.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto number = static_cast<std::int32_t>(std::stoi(stem));
        const auto bytes = source.get(number);
        set[number].assign(bytes.begin(), bytes.end());
    }
    return set;
}
}  // namespace

std::string profile_file_name(const CurveKey& key) {
    return "kavrin-kind" + std::to_string(key.kind) + "-" + std::to_string(key.xResolution) + "x" +
           std::to_string(key.yResolution) + (key.tableVariant == kDitheredTables ? "-dithered" : "") + ".icc";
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
    for (const CurveKey& key : keys) {
        const auto path = cmd.all ? cmd.output / profile_file_name(key) : cmd.output;
        write_binary_file(path, engine_profile(key, set, options));
        if (!cmd.quiet) std::cout << describe(key) << ": " << path.string() << "\n";
    }
    return kExitOk;
}

}  // namespace kavrin::tool
