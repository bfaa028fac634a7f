// The one driver: its printer description (resolutions, media, colour modes,
// qualities, the vendor attributes) and its callbacks.
#pragma once

#include <pappl/pappl.h>

namespace kavrin::app {

inline constexpr const char* kDriverName = "kavrin_inkjet";

// pappl_pr_driver_cb_t; data is the AppContext.
bool driver_callback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                     const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs,
                     void* context);

}  // namespace kavrin::app
