// Where the print chain's resources come from: the built-in set, or a
// directory with one file per resource number, DIR/<number>.bin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavrin::driver {

// Resources by number.
using ResourceMap = std::map<std::int32_t, std::vector<std::uint8_t>>;

class ResourceSource {
public:
    // The built-in set.
    ResourceSource();
    // A directory; it must exist.  Throws ToolError otherwise.
    explicit ResourceSource(const std::filesystem::path& dir);
    // A set held in memory (a calibration's candidate tables).
    explicit ResourceSource(ResourceMap resources);

    // The bytes of a resource; throws ToolError naming the number (and the
    // file) when it is missing or unreadable.
    std::span<const std::uint8_t> get(std::int32_t number) const;

    bool builtin() const { return !dir_ && !inMemory_; }
    std::string describe() const;

private:
    std::optional<std::filesystem::path> dir_;
    bool inMemory_ = false;
    mutable std::map<std::int32_t, std::vector<std::uint8_t>> loaded_;
};

// File name of a resource in a resource directory.
std::filesystem::path resource_file(const std::filesystem::path& dir, std::int32_t number);

}  // namespace kavrin::driver
