/*
 * Builds the argument vector for one render, turning page size from hundredths of a millimetre
 * into points and adding page limits only where they restrict something.
 */
#include "ghostscript_command.h"

namespace kavrin::app {

namespace {

// Hundredths of a millimetre as PostScript points, to 1/100 point.
std::string points(int hundredthsMm) {
    // Adding 1270, half the divisor, rounds to nearest: 21000 gives 59528, printed as "595.28".
    // The two decimals are written separately so that 5 becomes "0.05", not "0.5".
    const long long centi = (static_cast<long long>(hundredthsMm) * 7200 + 1270) / 2540;
    return std::to_string(centi / 100) + "." + std::to_string(centi / 10 % 10) +
           std::to_string(centi % 10);
}

}  // namespace

std::vector<std::string> ghostscript_arguments(const RenderRequest& r) {
    std::vector<std::string> a = {
        "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERACTIVE", "-sDEVICE=cups",
        std::string("-dcupsColorSpace=") + (r.mono ? "18" : "19"), "-dcupsBitsPerColor=8",
        "-dcupsColorOrder=0",
        "-r" + std::to_string(r.xResolution) + "x" + std::to_string(r.yResolution),
        "-dDEVICEWIDTHPOINTS=" + points(r.widthHundredthsMm),
        "-dDEVICEHEIGHTPOINTS=" + points(r.lengthHundredthsMm), "-dFIXEDMEDIA", "-dPDFFitPage",
        "-sOutputFile=%stdout"};
    if (r.firstPage > 1) a.push_back("-dFirstPage=" + std::to_string(r.firstPage));
    if (r.lastPage > 0 && r.lastPage <= 99999) a.push_back("-dLastPage=" + std::to_string(r.lastPage));
    // The input goes last because Ghostscript applies options to the files that follow them.
    a.insert(a.end(), {"-f", r.input});
    return a;
}

}  // namespace kavrin::app
