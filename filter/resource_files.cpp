/*
 * Both sources answer a resource number with a span over bytes they hold, and with an empty span
 * when they have none. The built-in set is a table searched in order; the directory loads a file
 * under its mutex and serves later calls from its map.
 */
#include "resource_files.h"

#include <fstream>

#include "builtin_resources.h"

namespace kavrin::filter {
namespace {

constexpr std::streamoff kMaxResourceBytes = 64 << 20;  // far above any real table or matrix

}  // namespace

ResourceFetch builtin_resources() {
    return [](std::int32_t number) -> std::span<const std::uint8_t> {
        for (std::size_t i = 0; i < driver::kBuiltinResourceCount; ++i)
            if (driver::kBuiltinResources[i].number == number)
                return {driver::kBuiltinResources[i].bytes, driver::kBuiltinResources[i].size};
        return {};
    };
}

// Returned spans stay valid while the object lives: entries are never erased or changed, and
// std::map does not move them on insertion.
std::span<const std::uint8_t> ResourceDirectory::get(std::int32_t number) {
    std::lock_guard lock(mutex_);
    auto it = loaded_.find(number);
    if (it == loaded_.end()) {
        std::vector<std::uint8_t> bytes;
        if (number >= 0) {
            std::ifstream in(dir_ + "/" + std::to_string(number) + ".bin", std::ios::binary | std::ios::ate);
            const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
            if (size > 0 && size <= kMaxResourceBytes) {
                bytes.resize(static_cast<std::size_t>(size));
                in.seekg(0);
                if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
            }
        }
        // Failures are kept too, as empty vectors, so a file that appears later is not picked up.
        it = loaded_.emplace(number, std::move(bytes)).first;
    }
    return it->second;
}

}  // namespace kavrin::filter
