// The system callback of the main loop: where the server keeps its state,
// spool and sockets, where it listens, and what it registers (the driver,
// the document filters, the printer named on the command line).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "app_context.h"

namespace kavrin::app {

// What main() hands to the main loop's callbacks.
struct App {
    std::unique_ptr<AppContext> context;  // made by the system callback
    std::string stateFile;                // the save callback's data
    bool queuesStarted = false;           // by the first tick
    std::vector<int> restoredQueues;      // printers the saved state gave pending jobs
};

// pappl_ml_system_cb_t; data is the App.
pappl_system_t* system_callback(int numOptions, cups_option_t* options, void* data);

// The server options, for --help.
void usage_callback(void* data);

}  // namespace kavrin::app
