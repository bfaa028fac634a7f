// The built-in resource set: every resource the print chain asks for, by
// number.  Made at build time by kavrin-resgen and embedded in the tool.
//
//   0         resource index (text)
//   100..147  lookup tables, one colour and one black-only (monochrome) table
//             per kind and resolution (lut_number), with the kind's measured
//             ink curves
//   160..166  kind 3's colour tables for its all-dither kernel, per resolution
//   300       engine A header (text); keys 301..304 select its entries
//   310       engine A conversion matrix, 64 x 64
//   311, 312  engine A screen matrices, 64 x 64 and 128 x 64 (2:1 dots)
//   313       engine A thinning matrix, 64 x 64
//   500       engine B resource list: 501, 510, 511
//   501       engine B grid, 32 levels
//   510, 511  engine B 16-bit matrices, 64 x 64 and 128 x 64 (2:1 dots)
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine_model.h"
#include "icc_lut.h"
#include "ink_curves.h"
#include "resource_source.h"
#include "setups.h"

namespace kavrin::driver {

// The resolutions the built-in index offers (every one of the set-up table's).
inline const std::span<const Resolution> kBuiltinResolutions = all_resolutions();

// The number of the built-in lookup table for a kind of the set-up table at
// one of its resolutions and a table variant (builtin_table); a variant the
// kind has no tables of prints with its standard ones.  Throws
// std::invalid_argument for a set-up the table does not have.
std::int32_t lut_number(int kind, const Resolution& r, bool mono, int tableVariant = 0);
std::int32_t lut_number(const CurveKey& key);

// The HalftoneParams.variant a set-up's table is measured through: 1, the
// all-dither kernel, for kind 3's dithered tables, else 0.
int measured_variant(const CurveKey& key);

// Every set-up the built-in set has a lookup table of its own for.
std::vector<CurveKey> builtin_table_keys();

std::string builtin_index_text();
std::string engine_a_header_text();

// Engine B resources.
std::vector<std::uint8_t> engine_b_list(const std::vector<std::int16_t>& numbers);
std::vector<std::uint8_t> engine_b_grid(const std::vector<std::uint8_t>& levels);
std::vector<std::uint8_t> engine_b_matrix(int width, int height, const std::vector<std::uint32_t>& ranks);
// Engine A matrix; ranks scaled to thresholds lowest..255.
std::vector<std::uint8_t> engine_a_matrix(int width, int height, const std::vector<std::uint32_t>& ranks,
                                          int lowest);

// Grid points a side of the built-in table for a set-up: engine B's colour
// tables on the 32 points it re-grids to, so each grey the calibration
// balances is a point the engine reads; 17 for engine A (whose 25 points
// measured worse: its dithered node choice then mixes more unbalanced
// neighbours) and for the black-only tables.
int builtin_grid(const CurveKey& key);

// Whether the set-up's tables steer around the inks its engine drops on the
// faces of full red and green (IccLutOptions::fadeDroppedInks): kind 1 colour.
bool fades_dropped_inks(const CurveKey& key);

// Whether a set-up's tables render colour for its engine's own black
// (InkCurves::black): kinds 1 and 3.  Not engine A's, whose black (L* 22.4)
// lies so far above the profile's that compressing onto it lifted the
// in-gamut shadows of photographs more than it gave the dark ones; its
// tables stay the profile's rendering.
bool renders_for_engine(const CurveKey& key);

// Whether the table's colours that the profile's separation misses are
// solved for (IccLutOptions::solveMissed), and whether with more black than
// the separation's (blackMayRise): kind 1 both, kind 3 with its black.
// Kind 3 stacks its dithered inks by rules the profile does not model:
// given more black, its standard tables (which kind 0 prints with too) no
// longer darkened a grey ramp evenly at 2:1 resolutions, and its dithered
// ones printed a dim interior's in-gamut colours twice as far off.
bool rendering_solves_missed(const CurveKey& key);

// Whether a set-up's colour tables are solved through a model of what its
// engine prints (EngineModel, measured by kavrin-measure) rather than the
// profile's: kind 3, whose dither stacks its inks (cyan against black
// above all) by rules the profile and per-ink curves do not know; kind 1
// at 1440x720, whose calibrated greys rose short of their aims (a dark
// ramp's steps 1.5 L* apart printed 0.46 apart) and whose photographs all
// print nearer on its model (printable 95th percentiles 0.25 to 0.83 and
// in-gamut ones up to 1.14 lower).  At 720x720 the model took kind 1's
// rose and the night's in-gamut figure 0.08 to 0.17 further off.  And
// kind 2, whose dark colours the profile's rendering takes to black.
bool renders_through_model(const CurveKey& key);
// The toes (shadow_lightness) its greys and its other colours are fitted
// to the model's black by: kind 1's greys 0.5, so that steps 2 L* apart
// stay apart on the engine's prints, its colours 0.25 (at 0.4 and 0.3 a
// street's printable 95th percentile stayed 5.5); kind 3's 0.4 and 0.3.
double model_grey_toe(const CurveKey& key);
double model_colour_toe(const CurveKey& key);
// How a set-up's tables are solved through the model (IccLutOptions): kind
// 3 every colour and its shadow greys.  Kind 2 (engine A, whose black dot
// takes no other ink, so its black is L* 22.4) only its colours below
// L* 36, above which the calibration balanced them on the engine's own
// prints and the model's solutions printed the rose's browns 2 to 3
// lighter; each aiming at its own lightness (a toe lifted the dark scenes'
// shadows further from their input than the engine's black leaves them);
// its greys keep the calibration's (aimed up a toe onto that black they
// lifted the rose's near-neutral shadows from L* 24 to 31); and each node
// kept only where the table's interpolation prints nearer
// (guard_interpolation): halfway between two dark recipes the inks stack
// far lighter than either.
void model_rendering_options(const CurveKey& key, IccLutOptions& options);
// Whether kavrin-measure measures a grid of the set-up's engine: those the
// tables are solved on, and every colour set-up's for the proof's gamut of
// what its engine prints.
bool has_engine_grid(const CurveKey& key);
// Levels a side of that model's measured grid.
inline constexpr int kModelSteps = 17;
bool rendering_black_may_rise(const CurveKey& key);

// Whether the calibration's per-ink grey balance leaves out the dark greys
// that ask for no more of an ink than a lighter grey (kinds 1 and 2): kind
// 1's darkest greys, rendered for its black, trade colour ink for black and
// their corrections bent the curve of every colour with that much of the
// ink (magenta stepped by 22 levels at amount 160, near-neutrals printed
// 1.5 a* red).  Kind 3 is balanced with every grey.
bool balance_skips_fallen_greys(const CurveKey& key);

// Whether the calibration's colour field may raise an ink above the level
// its curve gives the full amount, up to the full level (kind 1): kind 1's
// balanced black ends at 238 of 255 (94 % of the dots), so its dark olives
// and browns, which the rendering gives nearly solid black and yellow,
// printed L* 25 where the profile meant 22.5 and a ramp of them turned
// lighter towards black.  Kind 2's photographs moved by under 0.05 with
// it; kinds 2 and 3 keep to the curves.
bool field_passes_curve_top(const CurveKey& key);

// The lookup table for one engine set-up: sampled from cmykProfile, with
// curves when given (else the model compensation of engine B's dots), on
// gridSize points a side (0: builtin_grid).
// model: what the set-up's engine prints, for a set-up renders_through_model.
std::vector<std::uint8_t> builtin_lut(const std::string& cmykProfile, const CurveKey& key,
                                      const InkCurves* curves, int gridSize = 0, const EngineModel* model = nullptr);

// The whole set, with the lookup tables sampled from cmykProfile and shaped
// by the measured curves (set-ups without curves get the model compensation).
// models: the measured engines of the set-ups that render through one
// (kavrin-measure); a set-up without one keeps the profile's rendering.
ResourceMap build_resource_set(const std::string& cmykProfile, const CurveSet& curves,
                               const EngineModelSet& models = {});

}  // namespace kavrin::driver
