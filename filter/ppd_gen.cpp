// kavrin-ppdgen: writes the filter's PPD from its template, with the options
// the set-up table decides (resolutions, halftone kinds, their defaults).
//   kavrin-ppdgen TEMPLATE OUTPUT [PROFILE-DIR]
// With PROFILE-DIR, the folder the soft-proof profiles are installed in, the
// PPD names the default halftone's profile of each resolution.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "setups.h"

namespace {

using namespace kavrin::driver;

std::string resolution_option() {
    std::ostringstream s;
    s << "*OpenUI *Resolution/Resolution: PickOne\n"
      << "*OrderDependency: 10 AnySetup *Resolution\n"
      << "*DefaultResolution: " << resolution_name(kDefaultResolution) << "dpi\n";
    for (const Resolution& r : all_resolutions())
        s << "*Resolution " << resolution_name(r) << "dpi/" << r.x << " x " << r.y
          << " dpi: \"<</HWResolution[" << r.x << ' ' << r.y << "]>>setpagedevice\"\n";
    s << "*CloseUI: *Resolution";
    return s.str();
}

// The kind reaches the filter as cupsInteger0 = kind + 1 (0: none given).
std::string halftone_option() {
    std::ostringstream s;
    s << "*OpenUI *KavrinHalftone/Halftoning: PickOne\n"
      << "*OrderDependency: 10 AnySetup *KavrinHalftone\n"
      << "*DefaultKavrinHalftone: " << find_kind(kDefaultKind)->ppdChoice << "\n";
    for (const HalftoneKind& k : halftone_kinds())
        s << "*KavrinHalftone " << k.ppdChoice << '/' << k.ppdText << ": \"<</cupsInteger0 " << k.kind + 1
          << ">>setpagedevice\"\n";
    s << "*CloseUI: *KavrinHalftone";
    return s.str();
}

// One *KavrinSoftProofProfile a resolution, for colour pages of the default
// kind.  Not *cupsICCProfile: CUPS would hand that to Ghostscript as the
// profile of the raster it makes, which is sRGB for this driver, and these
// profiles are of the printed CMYK (Ghostscript refuses the page).
std::string profile_lines(const std::string& dir) {
    if (dir.empty()) return "*% No soft-proof profiles were made for this build.";
    std::ostringstream s;
    const HalftoneKind& kind = *find_kind(kDefaultKind);
    bool first = true;
    for (const Resolution& r : all_resolutions()) {
        if (!prints_at(kind, r)) continue;
        if (!first) s << "\n";
        first = false;
        s << "*KavrinSoftProofProfile " << resolution_name(r) << "dpi/" << kind.ppdText << ", " << r.x << " x " << r.y
          << " dpi: \"" << dir << '/' << soft_proof_profile_name(kind.kind, r, kStandardTables) << '"';
    }
    return s.str();
}

bool replace(std::string& text, const std::string& mark, const std::string& with) {
    const auto at = text.find(mark);
    if (at == std::string::npos) return false;
    text.replace(at, mark.size(), with);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: kavrin-ppdgen TEMPLATE OUTPUT [PROFILE-DIR]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in) {
        std::cerr << "kavrin-ppdgen: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text = buffer.str();
    if (!replace(text, "@KAVRIN_RESOLUTION@", resolution_option()) ||
        !replace(text, "@KAVRIN_HALFTONE@", halftone_option()) ||
        !replace(text, "@KAVRIN_PROFILES@", profile_lines(argc == 4 ? argv[3] : ""))) {
        std::cerr << "kavrin-ppdgen: " << argv[1] << " lacks @KAVRIN_RESOLUTION@, @KAVRIN_HALFTONE@ or @KAVRIN_PROFILES@\n";
        return 1;
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << "kavrin-ppdgen: cannot write " << tmp << "\n";
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "kavrin-ppdgen: cannot write " << argv[2] << "\n";
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
