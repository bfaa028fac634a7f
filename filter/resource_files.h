// The filter's resources: the built-in set, or a directory holding one file
// per resource number, DIR/<number>.bin.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kavrin_page.hpp"

namespace kavrin::filter {

// The built-in set compiled into the driver.
ResourceFetch builtin_resources();

// Files of a directory, read when first asked for and kept; a missing,
// unreadable or oversized file is an empty span (the library then refuses it).
class ResourceDirectory {
public:
    explicit ResourceDirectory(std::string dir) : dir_(std::move(dir)) {}
    std::span<const std::uint8_t> get(std::int32_t number);

private:
    std::string dir_;
    std::mutex mutex_;
    std::map<std::int32_t, std::vector<std::uint8_t>> loaded_;
};

}  // namespace kavrin::filter
