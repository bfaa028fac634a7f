// What the whole application shares: the resource set and the limits the
// server was started with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "job_gate.h"
#include "job_limits.h"
#include "kavrin_page.hpp"
#include "printer_panel.h"
#include "resource_source.h"
#include "soft_proof_profiles.h"

namespace kavrin::app {

struct AppContext {
    // The built-in resource set, or a directory of DIR/<number>.bin files
    // (throws driver::ToolError when it does not exist).
    explicit AppContext(const std::optional<std::filesystem::path>& resourceDir);

    // A fetch for the chain; safe to call from several jobs at once.
    ResourceFetch fetch() const { return resources_.fetch(); }
    const driver::ResourceSource& resources() const { return resources_; }

    int ghostscriptSeconds = driver::kRenderSeconds;  // longest a document may take to render
    JobGate gate;                // one job at a time per printer and device
    std::string spoolDirectory;  // where streamed formats are spooled
    PrinterDisplay display;        // what Identify-Printer asked each printer to show
    std::vector<SoftProofProfile> profiles;  // served and listed in printer-icc-profiles

private:
    driver::ResourceSource resources_;
};

// The context of the printer a job is for (the driver data's extension), or
// nullptr for a printer of another driver.
AppContext* app_context_of(pappl_job_t* job);

}  // namespace kavrin::app
