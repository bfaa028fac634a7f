#include "app_context.h"

#include "driver_error.h"

namespace kavrin::app {

AppContext::AppContext(const std::optional<std::filesystem::path>& resourceDir)
    : resources_(resourceDir ? driver::ResourceSource(*resourceDir) : driver::ResourceSource()) {}

ResourceFetch AppContext::fetch() {
    return [this](std::int32_t number) -> std::span<const std::uint8_t> {
        std::lock_guard lock(mutex_);
        try {
            return resources_.get(number);
        } catch (const driver::ToolError&) {
            return {};
        }
    };
}

}  // namespace kavrin::app
