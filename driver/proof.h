// The measured proof of a print: the CIELAB of the input (through its RGB
// profile) against that of the simulated print, as CIEDE2000 statistics,
// readings of the chart's patches and grey steps, and pictures.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "chart.h"
#include "dark_ramp.h"
#include "image.h"
#include "lab_measure.h"

namespace kavrin::driver {

struct ProofOptions {
    std::string inputProfile;  // RGB profile of the input; empty: sRGB
    std::string cmykProfile;   // the printer's profile, for the gamut test; empty: none
    bool chart = false;        // the input is the built-in chart: read its patches
    bool darkRamp = false;     // the input is make_dark_ramp(): read its steps
    int viewRadius = 1;        // pixels each side averaged, as seen from a viewing distance
    // The CIEDE2000 from a colour to the nearest the set-up's engine prints
    // (its measured grid, within the ink limit); empty: not known.
    std::function<double(const Lab&)> engineDistance;
    // The same, however far (the nearest colour the engine prints); given,
    // the report holds the printable pixels' bound.
    std::function<double(const Lab&)> engineNearest;
};

struct PatchReading {
    std::string name;
    Lab input{}, print{};
    double deltaE = 0;
};

// What the chart's grey steps show: the grey-balance goals' quantities.
struct GreyBalance {
    double meanAbsA = 0, meanAbsB = 0, maxAbsAB = 0;
    double darkestL = 0;
    bool monotonic = true;   // L* rises with every step
    int distinctSteps = 0;   // steps at least 1 CIEDE2000 apart from the one below
};

struct ProofReport {
    int width = 0, height = 0;
    std::vector<double> deltaE;  // per pixel, row by row
    DeltaEStats all;             // every pixel
    DeltaEStats inGamut;         // pixels the profile can print (no profile: every pixel)
    // Pixels of colours a CMYK ink-jet prints on plain paper whatever its
    // profile: input chroma under kPrintableChroma, L* within kPrintableL.
    DeltaEStats printable;
    // Pixels whose colour the engine itself prints within kGamutTolerance
    // (options.engineDistance; without it none, and engineGamut false).
    bool engineGamut = false;
    DeltaEStats inEngineGamut;
    // Over the printable pixels, each one's CIEDE2000 to the nearest colour
    // the engine prints (options.engineNearest): no table prints a pixel
    // much nearer (only by what its model misses), so its 95th percentile
    // bounds the printable one from below.
    bool engineBound = false;
    DeltaEStats printableBound;
    std::vector<PatchReading> greySteps, patches;  // the chart only
    GreyBalance grey;
    std::vector<PatchReading> rampSteps;  // the dark ramp only
    ShadowDetail shadows;
};

inline constexpr double kPrintableChroma = 40, kPrintableL[2] = {15, 95};
// A colour printed within this CIEDE2000 of itself counts as inside a gamut.
inline constexpr double kGamutTolerance = 2.0;

// input and print must have the same size.  Throws ToolError.
ProofReport make_proof(const RgbImage& input, const RgbImage& print, const ProofOptions& options);

GreyBalance grey_balance(const std::vector<PatchReading>& steps);

// Input, simulated print and a heat map of the CIEDE2000 difference side by side.
RgbImage proof_picture(const RgbImage& input, const RgbImage& print, const ProofReport& report);
// The colour of a difference in the heat map.
std::array<std::uint8_t, 3> heat_colour(double deltaE);
// The grey steps' L*, a* and b* against the input's, as an SVG plot.
std::string grey_plot_svg(const ProofReport& report, const std::string& title);
// The report as a JSON object (without the per-pixel values).
std::string proof_json(const ProofReport& report, int indent);

}  // namespace kavrin::driver
