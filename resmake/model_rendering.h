// Tables solved through a measured model of the engine (EngineModel): each
// colour's levels moved from where the profile's rendering put them until
// the engine's own prints, as measured, land on the colour.
#pragma once

#include <array>
#include <vector>

#include "engine_model.h"
#include "ink_curves.h"

namespace kavrin::driver {

// The amount (0..255) whose level the curve of ink stores as level: the
// curve's inverse, its first amount where it is flat.
double curve_amount_of(const InkCurves& curves, int ink, double level);

// sRGB's black mapped onto black, the L* of the darkest neutral the
// engine prints within the ink limit (black-point compensation on lightness,
// through the compressing toe shadow_lightness); a* and b* kept, so dark
// colours keep their hue and greys aim neutral.
std::array<double, 3> model_aim(double black, const std::array<double, 3>& input, double toe);

// The levels (C, M, Y, K, 0..255) whose print the model puts nearest to
// want in CIEDE2000, from start: damped Gauss-Newton steps on the model's
// response, weighed as CIEDE2000 weighs, each kept only where it comes
// nearer; the inks, in the curves' amounts, within inkLimit (ink units, all
// four: 765 = 300 %), colour inks giving way first.  Start is kept where the
// model prints it within solveFrom of want.
std::array<double, 4> solve_on_model(const EngineModel& model, const InkCurves& curves, std::array<double, 4> start,
                                     const std::array<double, 3>& want, double inkLimit, double solveFrom = 0.5);

// The grey axis of a table solved on the model as one path: each grey's
// levels moved (damped Gauss-Newton steps, weighed as CIEDE2000 weighs)
// until its print and the prints of the levels halfway to its neighbours
// (kind 3 mixes neighbouring greys' levels between them) land on want and
// midWant (between want[i] and want[i + 1]), weighed 1 and 1/4 each, as
// the calibration balances greys with their halfways on real prints: two
// greys solved apart may lie on either side of a crease of the prints,
// and their mixtures then print off the axis.  Greys not in move stay;
// they only neighbour.
std::vector<std::array<double, 4>> solve_grey_path(const EngineModel& model, const InkCurves& curves,
                                                   std::vector<std::array<double, 4>> levels,
                                                   const std::vector<std::array<double, 3>>& want,
                                                   const std::vector<std::array<double, 3>>& midWant,
                                                   const std::vector<bool>& move, double inkLimit, int passes = 6);

// The L* of the darkest neutral the model prints within inkLimit, solved
// from start (the levels of the darkest grey): every ink solid lies beyond
// the limit, and aiming below what the limit reaches prints the darkest
// steps of a ramp alike.
double model_black(const EngineModel& model, const InkCurves& curves, const std::array<double, 4>& start,
                   double inkLimit);

}  // namespace kavrin::driver
