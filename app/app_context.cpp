/*
 * Builds the shared context around its resource set, and finds it again from a job through the
 * driver data of its printer.
 */
#include "app_context.h"

namespace kavrin::app {

AppContext::AppContext(const std::optional<std::filesystem::path>& resourceDir)
    : resources_(resourceDir ? driver::ResourceSource(*resourceDir) : driver::ResourceSource()) {}

AppContext* app_context_of(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return static_cast<AppContext*>(data.extension);
}

}  // namespace kavrin::app
