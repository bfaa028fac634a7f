// The soft-proof ICC profiles of the printer's colour set-ups, as `kavrin
// profile --all` writes them: found at start in one folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::app {

struct SoftProofProfile {
    std::string label;            // "Error diffusion, 720 x 720 dpi"
    std::string resource;         // "/kavrin/profiles/kavrin-kind1-720x720.icc"
    std::filesystem::path file;   // where it lies
};

// The set-up table's colour set-ups whose profile the folder holds.
std::vector<SoftProofProfile> find_soft_proof_profiles(const std::filesystem::path& dir);

}  // namespace kavrin::app
