// Where the print chain's resources come from: the built-in set, or a
// directory with one file per resource number, DIR/<number>.bin.  One
// source for the tool, the CUPS filter and the Printer Application, with
// one wording of each fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kavrin_page.hpp"

namespace kavrin::driver {

// Resources by number.
using ResourceMap = std::map<std::int32_t, std::vector<std::uint8_t>>;

// Why a resource could not be had.
enum class ResourceFaultKind {
    Missing,     // no such resource (no file of that number)
    Unreadable,  // its file exists but cannot be read
    TooLarge,    // its file is larger than any real resource
    Empty,       // its file holds no bytes
};

struct ResourceFault {
    std::int32_t number = -1;
    ResourceFaultKind kind = ResourceFaultKind::Missing;
    std::filesystem::path file;  // empty for the built-in set and a set in memory
};

// Far above any real table or matrix: a file past it is not read.
inline constexpr std::uintmax_t kMaxResourceBytes = std::uintmax_t{64} << 20;

class ResourceSource {
public:
    // The built-in set.
    ResourceSource();
    // A directory; it must exist.  Throws ToolError otherwise.
    explicit ResourceSource(const std::filesystem::path& dir);
    // A set held in memory (a calibration's candidate tables).
    explicit ResourceSource(ResourceMap resources);
    ResourceSource(ResourceSource&&) noexcept;
    ResourceSource& operator=(ResourceSource&&) noexcept;
    ~ResourceSource();

    // The bytes of a resource, valid while the source lives; empty when it
    // cannot be had (fault() then says why).  Files are read once, when
    // first asked for.  Safe to call from several threads.
    std::span<const std::uint8_t> get(std::int32_t number) const;
    // The bytes, or ToolError with the fault's wording.
    std::span<const std::uint8_t> require(std::int32_t number) const;
    // Why get(number) came back empty; none if it did not.
    std::optional<ResourceFault> fault(std::int32_t number) const;
    // get() as the page printer takes it; the source must outlive it.
    ResourceFetch fetch() const;

    bool builtin() const { return !dir_ && !inMemory_; }
    std::string describe() const;  // "built-in resources", "resource directory DIR", ...
    // The fault in words: "resource 310 is missing: cannot read DIR/310.bin".
    std::string describe(const ResourceFault& fault) const;

private:
    struct State;
    std::optional<std::filesystem::path> dir_;
    bool inMemory_ = false;
    std::unique_ptr<State> state_;
};

// File name of a resource in a resource directory.
std::filesystem::path resource_file(const std::filesystem::path& dir, std::int32_t number);

// Every DIR/<number>.bin of a resource directory, read through a
// ResourceSource (a file it cannot read gives empty bytes).  Throws
// ToolError where dir is no directory.
ResourceMap read_resource_directory(const std::filesystem::path& dir);
// The built-in set as a map.
ResourceMap builtin_resource_map();

}  // namespace kavrin::driver
