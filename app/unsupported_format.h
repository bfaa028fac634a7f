// PAPPL 1.3.1 checks document-format against attributes that do not hold the
// printer's formats, so it takes a job in any format and then aborts it
// saying only "Job aborted.".  No call lets the application refuse it first;
// the server's timer puts the reason in such jobs' messages instead.
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace kavrin::app {

class JobGate;

// The message for a document of `format` on a printer that takes `supported`
// (comma-separated).
std::string unsupported_format_message(const std::string& format, const std::string& supported);

// Gives every aborted job without a message whose format the printer does
// not list the message above, and removes the empty file PAPPL opened for
// it on a file:// folder device.  Called from the server's timer.
void name_unsupported_formats(pappl_system_t* system, JobGate& gate);

}  // namespace kavrin::app
