// A failed step of a job (the page printer's JobError) in the words every
// front end shows, and the class of failure each front end maps onto its own
// signals: the tool's exit status, the filter's, the IPP job state reason.
#pragma once

#include <string>

#include "kavrin_page.hpp"
#include "resource_source.h"

namespace kavrin::driver {

enum class FailureClass {
    Resource,  // a resource could not be had (missing, unreadable, empty)
    NoSetUp,   // the resource index has no entry for the job's set-up
    Library,   // the library refused a call
    Page,      // the page printer refused a use of it (lines, page size)
};

FailureClass failure_class(const JobError& e);

// "resource 310 is missing: cannot read DIR/310.bin"; "no entry of the
// resource index (built-in resources) fits kind 1, colour class key 0, ...";
// else the step with the library's code and its meaning.
std::string failure_text(const JobError& e, const ResourceSource& resources, const JobSettings& settings);

// The colour class key the colour object looks up the index by.
int colour_class_key(const JobSettings& s);

}  // namespace kavrin::driver
