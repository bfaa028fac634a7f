/*
 * Builds the list of profiles on offer by going through each halftone kind, resolution and table
 * variant the driver knows and keeping those whose expected file name exists in the folder. Other
 * files there are never listed.
 */
#include "soft_proof_profiles.h"

#include <system_error>

#include "setups.h"

namespace kavrin::app {

std::vector<SoftProofProfile> find_soft_proof_profiles(const std::filesystem::path& dir) {
    std::vector<SoftProofProfile> found;
    for (const driver::HalftoneKind& kind : driver::halftone_kinds())
        for (const driver::Resolution& r : driver::all_resolutions()) {
            if (!driver::prints_at(kind, r)) continue;
            for (const std::int32_t variant : {driver::kStandardTables, driver::kDitheredTables}) {
                const std::string name = driver::soft_proof_profile_name(kind.kind, r, variant);
                std::error_code ec;
                // With the error code passed in, a missing or unreadable folder yields no profiles
                // instead of an exception.
                if (!std::filesystem::is_regular_file(dir / name, ec)) continue;
                std::string label = std::string(kind.ppdText) + ", " + std::to_string(r.x) + " x " +
                                    std::to_string(r.y) + " dpi";
                if (variant == driver::kDitheredTables) label += ", every ink dithered";
                found.push_back({label, "/kavrin/profiles/" + name, dir / name});
            }
        }
    return found;
}

}  // namespace kavrin::app
