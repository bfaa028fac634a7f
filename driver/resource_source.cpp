#include "resource_source.h"

#include <fstream>
#include <iterator>
#include <string>

#include "builtin_resources.h"
#include "driver_error.h"

namespace kavrin::driver {

std::filesystem::path resource_file(const std::filesystem::path& dir, std::int32_t number) {
    return dir / (std::to_string(number) + ".bin");
}

ResourceSource::ResourceSource() = default;

ResourceSource::ResourceSource(const std::filesystem::path& dir) : dir_(dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw ToolError("resource directory " + dir.string() + " does not exist");
}

ResourceSource::ResourceSource(ResourceMap resources) : inMemory_(true), loaded_(std::move(resources)) {}

std::string ResourceSource::describe() const {
    if (inMemory_) return "resources in memory";
    return dir_ ? "resource directory " + dir_->string() : std::string("built-in resources");
}

std::span<const std::uint8_t> ResourceSource::get(std::int32_t number) const {
    if (inMemory_) {
        auto found = loaded_.find(number);
        if (found == loaded_.end()) throw ToolError("the resource set has no resource " + std::to_string(number));
        return found->second;
    }
    if (!dir_) {
        for (std::size_t i = 0; i < kBuiltinResourceCount; ++i)
            if (kBuiltinResources[i].number == number)
                return {kBuiltinResources[i].bytes, kBuiltinResources[i].size};
        throw ToolError("the built-in resources have no resource " + std::to_string(number));
    }
    auto found = loaded_.find(number);
    if (found != loaded_.end()) return found->second;
    const auto path = resource_file(*dir_, number);
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw ToolError("resource " + std::to_string(number) + " is missing: cannot read " +
                        path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                    std::istreambuf_iterator<char>());
    if (f.bad()) throw ToolError("cannot read resource file " + path.string());
    return loaded_.emplace(number, std::move(bytes)).first->second;
}

}  // namespace kavrin::driver
