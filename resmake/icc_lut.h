// Lookup-table resources sampled from ICC profiles with LittleCMS.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "engine_model.h"
#include "ink_curves.h"
#include "lut_resource.h"

namespace kavrin::driver {

struct IccLutOptions {
    std::string outputProfile;  // a CMYK output profile
    std::string inputProfile;   // an RGB profile; empty: LittleCMS's built-in sRGB
    int gridSize = 17;
    bool perceptual = true;     // else relative colorimetric
    bool monochrome = false;    // every point black ink only, by lightness
    // Engine B prints level v of an ink at dot coverage v / dotValue(v),
    // dotValue falling from 255 * toneAtZero / 100 to 255 * toneAtFull / 100.
    // When compensate is set, each ink amount of the profile is stored as the
    // level whose coverage equals it, so engine B lays down the profile's
    // nominal coverage.  Engine A prints level v at coverage v / 255: leave
    // it off for tables meant for kind 2.
    bool compensate = true;
    int toneAtZero = 250;       // toneParams[0]: 250, 350 or 500
    int toneAtFull = 100;       // toneParams[1]
    // Measured through an engine: replaces the compensation.
    std::optional<InkCurves> curves;
    // Engine B's error diffusion (kind 1) prints no cyan where red is 255 and
    // no magenta where green is 255, whatever the table holds.  When set, the
    // table renders those faces with the other inks and takes the lost ink
    // out gradually over the last fadeLevels input levels below the face, so
    // that a ramp into the face does not jump at its last step.
    bool fadeDroppedInks = false;
    int fadeLevels = 64;
    // L* of the darkest print of the engine the table is for (InkCurves::
    // black); 0: the profile's own rendering.  When set, a colour is
    // rendered for that engine: its lightness below the engine's black
    // compressed onto the range above it (shadow_lightness), then separated
    // relative colorimetric, and where the profile's separation misses the
    // colour (its shadows reach far less chroma than its inks do) the inks
    // are solved for it over the profile's whole gamut within inkLimit.
    double engineBlack = 0;
    double inkLimit = 300;   // per cent, all four inks
    double shadowToe = 0.3;  // the toe's rise (shadow_lightness): 2 L* steps print 0.6 apart
    // Whether colours the separation misses are solved for, and whether
    // the solve may raise black above the separation's.
    bool solveMissed = true;
    bool blackMayRise = true;
    // What the engine prints, measured (not owned): when set, every colour's
    // levels but the calibration's greys are then solved on it
    // (solve_on_model), its lightness fitted to the darkest neutral the
    // model prints within inkLimit.
    const EngineModel* model = nullptr;
    double greyToe = 0.4;  // the greys' toe on the model: dark ramp steps 2 L* apart print apart
    // Through the model: colours (not the calibration's greys) of input L*
    // at or above modelColoursFrom keep the calibrated levels, the model's
    // solution blended in over the modelBlendWidth L* below; infinite:
    // every colour solved.  modelGreys: the calibration's shadow greys too.
    double modelColoursFrom = std::numeric_limits<double>::infinity();
    double modelBlendWidth = 8;
    bool modelGreys = true;
    // Whether each colour node keeps its solution only where the table's
    // interpolation around it prints nearer on the model
    // (guard_interpolation).
    bool guardInterpolation = false;
};

// The lightness a colour of lightness L (0..100) is printed at when the
// engine's darkest print is black: a toe rising by kShadowToe per unit of L
// from black (toe), bent into the identity around where the two meet, so
// every shadow step stays a step and lighter tones keep their lightness.
double shadow_lightness(double L, double black, double toe);

// The level that engine B prints at coverage ink / 255 (see compensate).
double compensated_level(double ink, int toneAtZero, int toneAtFull);

// The stored value the table should hold for an amount of ink (0..3) under options.
double stored_ink(int ink, double amount, const IccLutOptions& options);

// RGB -> CMYK through the two profiles, in ink units 0..255 (0 = no ink).
class IccTransform {
public:
    explicit IccTransform(const IccLutOptions& options);  // throws std::runtime_error
    ~IccTransform();
    IccTransform(const IccTransform&) = delete;
    IccTransform& operator=(const IccTransform&) = delete;

    // The four ink values of one colour, unrounded.
    std::array<double, 4> cmyk(int r, int g, int b) const;
    // CIE lightness (0..100) of an RGB colour.
    double lightness(int r, int g, int b) const;
    // A lightness 0..100 scaled into what black ink alone prints (its black
    // point), so the darkest greys stay apart instead of all taking solid black.
    double black_scaled(double L) const;
    // The black-ink value whose print has the given lightness.
    double black_for_lightness(double L) const;
    // The black ink of a monochrome print of an RGB colour: its lightness
    // scaled into black's range.
    double mono_black(int r, int g, int b) const { return black_for_lightness(black_scaled(lightness(r, g, b))); }
    // CIELAB (D50) the profile gives four ink values (0..255), relative colorimetric.
    std::array<double, 3> ink_lab(const std::array<double, 4>& ink) const;
    // CIELAB (D50) of an RGB colour of the input profile, relative colorimetric.
    std::array<double, 3> input_lab(int r, int g, int b) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The inks (bit k: ink k of C, M, Y, K) engine B's error diffusion prints
// none of for an input colour: cyan where red is 255, magenta where green is.
unsigned dropped_inks(int r, int g);

// The profile's response around ink: Lab per unit of each ink, measured
// step either side; the inks in fixed (bit k: ink k) get none, so a solve
// leaves them where they are.
void profile_response(const IccTransform& t, const std::array<double, 4>& ink, double step, double J[3][4],
                      unsigned fixed = 0);
// The four ink changes that move a colour by e (Lab) under the response J:
// (J^T J + damping) d = J^T e, so the changes stay small where an ink barely
// moves the colour.
std::array<double, 4> damped_solve(const double J[3][4], const std::array<double, 3>& e, double damping);

// The ink amounts (0..255) a table made with options asks for at a colour:
// the profile's; with fadeDroppedInks, the dropped inks faded out towards
// their face, the other colour inks moved as near to the profile's colour
// as they reach and black kept.
std::array<double, 4> table_amounts(const IccTransform& t, const IccLutOptions& options, int r, int g, int b);

// The sRGB colour of paper under each combination of solid inks (bit k of
// the index: ink k of C, M, Y, K), by the output profile, relative
// colorimetric: the colours a simulated print mixes.
std::array<std::array<std::uint8_t, 3>, 16> solid_ink_colours(const std::string& cmykProfile);

// Samples the transform at the grid and fills every table of the resource;
// the header keeps the defaults of LutResource.
LutResource make_icc_lut(const IccLutOptions& options);  // throws std::runtime_error

}  // namespace kavrin::driver
