// The soft-proof profiles on the printer: served over HTTP and listed in
// printer-icc-profiles, so that a client can proof what the printer prints.
#pragma once

#include <pappl/pappl.h>

#include <vector>

#include "soft_proof_profiles.h"

namespace kavrin::app {

// Serves each profile at its resource path.
void serve_soft_proof_profiles(pappl_system_t* system, const std::vector<SoftProofProfile>& profiles);

// printer-icc-profiles: a collection a profile, its name and its URL on this
// system's host and port.  Adds nothing when there are none.
void add_printer_icc_profiles(ipp_t* attrs, pappl_system_t* system, const std::vector<SoftProofProfile>& profiles);

}  // namespace kavrin::app
