#include "app_context.h"

namespace kavrin::app {

AppContext::AppContext(const std::optional<std::filesystem::path>& resourceDir)
    : resources_(resourceDir ? driver::ResourceSource(*resourceDir) : driver::ResourceSource()) {}

}  // namespace kavrin::app
