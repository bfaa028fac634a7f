/*
 * Serves numbered resources as byte spans from a built-in table, a map handed over, or a directory
 * whose files are read on first request and then kept. get does the lookup: on failure it returns
 * an empty span and notes the reason in the shared state, where fault finds it and require turns
 * it into a ToolError. One mutex guards the loaded bytes and the faults. Apart from the built-in
 * ones, the spans point into that state and last no longer than it does.
 */
#include "resource_source.h"

#include <fstream>
#include <mutex>
#include <string>

#include "builtin_resources.h"
#include "driver_error.h"

namespace kavrin::driver {

// Held through a pointer, so moving a ResourceSource leaves the mutex and the map where they are,
// and spans already given out stay valid.
struct ResourceSource::State {
    std::mutex mutex;
    ResourceMap loaded;  // map nodes stay put: spans into them stay valid
    std::map<std::int32_t, ResourceFault> faults;
};

std::filesystem::path resource_file(const std::filesystem::path& dir, std::int32_t number) {
    return dir / (std::to_string(number) + ".bin");
}

ResourceMap read_resource_directory(const std::filesystem::path& dir) {
    const ResourceSource source(dir);  // checks that it is a directory
    ResourceMap set;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bin") continue;
        const std::string stem = entry.path().stem().string();
        // At most five digits, so stoi cannot overflow: the largest number is 99999.
        if (stem.empty() || stem.size() > 5 || stem.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto number = static_cast<std::int32_t>(std::stoi(stem));
        const auto bytes = source.get(number);
        set[number].assign(bytes.begin(), bytes.end());
    }
    return set;
}

ResourceMap builtin_resource_map() {
    ResourceMap m;
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i)
        m[kBuiltinResources[i].number].assign(kBuiltinResources[i].bytes,
                                              kBuiltinResources[i].bytes + kBuiltinResources[i].size);
    return m;
}

ResourceSource::ResourceSource() : state_(std::make_unique<State>()) {}

ResourceSource::ResourceSource(const std::filesystem::path& dir) : dir_(dir), state_(std::make_unique<State>()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw ToolError("resource directory " + dir.string() + " does not exist");
}

ResourceSource::ResourceSource(ResourceMap resources) : inMemory_(true), state_(std::make_unique<State>()) {
    state_->loaded = std::move(resources);
}

ResourceSource::ResourceSource(ResourceSource&&) noexcept = default;
ResourceSource& ResourceSource::operator=(ResourceSource&&) noexcept = default;
ResourceSource::~ResourceSource() = default;

std::string ResourceSource::describe() const {
    if (inMemory_) return "resources in memory";
    return dir_ ? "resource directory " + dir_->string() : std::string("built-in resources");
}

std::string ResourceSource::describe(const ResourceFault& f) const {
    const std::string n = std::to_string(f.number);
    switch (f.kind) {
        case ResourceFaultKind::Unreadable: return "cannot read resource file " + f.file.string();
        case ResourceFaultKind::TooLarge:
            return "resource file " + f.file.string() + " is larger than " +
                   std::to_string(kMaxResourceBytes >> 20) + " MB";
        case ResourceFaultKind::Empty: return "resource file " + f.file.string() + " is empty";
        case ResourceFaultKind::Missing: break;
    }
    // An empty path means that no file was tried, as with a source that has no directory.
    if (!f.file.empty()) return "resource " + n + " is missing: cannot read " + f.file.string();
    return (inMemory_ ? "the resource set has no resource " : "the built-in resources have no resource ") + n;
}

std::span<const std::uint8_t> ResourceSource::get(std::int32_t number) const {
    if (builtin()) {
        for (std::size_t i = 0; i < kBuiltinResourceCount; ++i)
            if (kBuiltinResources[i].number == number)
                return {kBuiltinResources[i].bytes, kBuiltinResources[i].size};
    }
    // Held across the file read too, so two threads asking for the same number load it once.
    std::lock_guard lock(state_->mutex);
    if (auto found = state_->loaded.find(number); found != state_->loaded.end()) return found->second;
    // Needs the lock held. A failure is not kept as an answer: the next get tries the file again,
    // and success erases the entry.
    auto fail = [&](ResourceFaultKind kind, std::filesystem::path file) -> std::span<const std::uint8_t> {
        state_->faults[number] = ResourceFault{number, kind, std::move(file)};
        return {};
    };
    if (!dir_ || number < 0) return fail(ResourceFaultKind::Missing, dir_ ? resource_file(*dir_, number) : "");
    const auto path = resource_file(*dir_, number);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail(ResourceFaultKind::Missing, path);
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ResourceFaultKind::Unreadable, path);
    if (size > kMaxResourceBytes) return fail(ResourceFaultKind::TooLarge, path);
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // The file must yield exactly the size asked for above: if that was 100 bytes, a file cut to
    // 90 fails the read, and one grown to 110 still has a byte for peek to find.
    if (!f || !f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
        f.peek() != std::ifstream::traits_type::eof())
        return fail(ResourceFaultKind::Unreadable, path);  // unreadable, or changed while read
    if (bytes.empty()) return fail(ResourceFaultKind::Empty, path);
    state_->faults.erase(number);
    return state_->loaded.emplace(number, std::move(bytes)).first->second;
}

std::span<const std::uint8_t> ResourceSource::require(std::int32_t number) const {
    auto bytes = get(number);
    if (bytes.empty()) {
        // get has released the mutex by now, which fault locks again. There may be no fault to
        // find: a map handed over can hold an empty entry, which get returns as it is.
        const auto f = fault(number);
        throw ToolError(f ? describe(*f) : "resource " + std::to_string(number) + " is empty");
    }
    return bytes;
}

std::optional<ResourceFault> ResourceSource::fault(std::int32_t number) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->faults.find(number);
    if (found == state_->faults.end()) return std::nullopt;
    return found->second;
}

ResourceFetch ResourceSource::fetch() const {
    // Captures a bare pointer, so the source must outlive the function and must not be moved while
    // the function is in use.
    return [this](std::int32_t number) { return get(number); };
}

}  // namespace kavrin::driver
