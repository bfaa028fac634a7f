#include "calibrate.h"

#include <algorithm>
#include <cmath>

#include "icc_lut.h"
#include "patch_sheet.h"
#include "print_job.h"
#include "resource_source.h"
#include "setups.h"
#include "target.h"
#include "driver_error.h"

namespace kavrin::driver {

namespace {

constexpr int kPatch = 16;   // pixels a side
constexpr int kMargin = 4;   // pixels of each side left unmeasured
// The colour field's thousands of patches, smaller: their prints are most
// of a calibration's time, and 6 x 6 pixels of dots still read as steadily.
constexpr int kFieldPatch = 12, kFieldMargin = 3;
constexpr int kColumns = 12;
constexpr double kDarkRise = 0.25;  // least target L* rise per unit of input L*
// The same where the engine's black is lighter than the profile's: its
// greys below the profile's black are out of the profile's gamut anyway,
// and every unit of rise they take lifts the shadows inside it.
constexpr double kShortRise = 0.1;
// The least rise of greys rendered for the engine's own black: above the
// colours' toe, so that steps 2 L* apart print at least 0.5 apart.
constexpr double kGreyToe = 0.35;
// Lightness by which a colour grey aim is back on the profile's own, when
// the engine's black is lighter than the profile's.
constexpr double kDarkKnee = 32;

// Points a side of the colour field: a photograph's dark near-neutrals lie
// between the greys and the field's first colours off the diagonal, and a
// coarser field lets them drift in hue.
constexpr int kFieldSize = 17;
// Its rounds for job.fieldPasses: engine A lays no other ink under a black
// dot, so its dark colours respond far from the profile's model and take
// more rounds to settle; kind 1's dark colours at the edge of its gamut
// (olives and browns on nearly solid black and yellow, rendered for its
// black) settle slower still: in 24 rounds a street at night's printable
// 95th percentile came from 6.4 to 6.0, a dim interior's in-gamut colours
// from 4.1 to 3.3.
int field_passes(const CalibrationJob& job) {
    if (job.key.kind == 1) return 6 * job.fieldPasses;
    return engine_of(job.key.kind) == Engine::A ? 2 * job.fieldPasses : job.fieldPasses;
}

PrintSettings settings_for(const CurveKey& k) { return measuring_settings(k, k.yResolution / 6.0); }  // 6 lines a pixel

// Prints flat patches of the given colours through lut and reads each one.
std::vector<Lab> print_patches(const CurveKey& key, ResourceMap resources,
                               std::vector<std::uint8_t> lut, const std::vector<std::array<std::uint8_t, 3>>& colours,
                               int patch = kPatch, int margin = kMargin) {
    resources[lut_number(key)] = std::move(lut);
    return print_patch_sheet(colours, {kColumns, patch, margin}, settings_for(key), ResourceSource(std::move(resources)));
}

// A table that prints ink `ink` at level 255 - red (all three of C, M, Y
// at 255 - red, green, blue when ink < 0; all four at 255 - red when ink is
// 4), so patches choose levels.
std::vector<std::uint8_t> probe_table(int ink) {
    LutResource lut;
    lut.gridSize = 2;
    lut.axis = grid_levels(2);
    for (int r : {0, 255})
        for (int g : {0, 255})
            for (int b : {0, 255}) {
                std::array<std::uint8_t, 4> v{};
                if (ink < 0) {
                    v = {static_cast<std::uint8_t>(255 - r), static_cast<std::uint8_t>(255 - g),
                         static_cast<std::uint8_t>(255 - b), 0};
                } else if (ink == 4) {
                    v.fill(static_cast<std::uint8_t>(255 - r));
                } else {
                    v[static_cast<std::size_t>(ink)] = static_cast<std::uint8_t>(255 - r);
                }
                lut.grid.insert(lut.grid.end(), v.begin(), v.end());
            }
    lut.blackOnly = {255, 0};
    lut.composite.assign(lut.grid.begin(), lut.grid.begin() + 4);
    lut.composite.insert(lut.composite.end(), lut.grid.end() - 4, lut.grid.end());
    return encode_lut(lut);
}

double distance(const Lab& a, const Lab& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Linearisation: for each curve amount, the level whose print lies as far
// from paper as the profile's print of that amount of the ink alone.
std::array<double, kCurvePoints> linearise(const std::vector<Lab>& measured, const std::vector<double>& levels,
                                           const IccTransform& t, int ink) {
    std::vector<double> reach(measured.size());
    double most = 0;
    for (std::size_t j = 0; j < measured.size(); ++j) {
        most = std::max(most, distance(measured[j], measured[0]));
        reach[j] = most;  // a rising response
    }
    std::array<double, 4> paper{};
    const auto p0 = t.ink_lab(paper);
    std::array<double, kCurvePoints> out{};
    for (int i = 1; i < kCurvePoints; ++i) {
        std::array<double, 4> amount{};
        amount[static_cast<std::size_t>(ink)] = curve_amount(i);
        const double want = distance(t.ink_lab(amount), p0);
        double level = 255;
        for (std::size_t j = 1; j < reach.size(); ++j)
            if (reach[j] >= want) {
                const double span = reach[j] - reach[j - 1];
                const double f = span > 0 ? (want - reach[j - 1]) / span : 1;
                level = levels[j - 1] + f * (levels[j] - levels[j - 1]);
                break;
            }
        out[i] = std::max(out[i - 1], level);
    }
    return out;
}

std::vector<std::uint8_t> table_with(const CalibrationJob& job, const InkCurves* curves) {
    return builtin_lut(job.cmykProfile, job.key, curves, job.gridSize);
}

// The ink change that moves the print of ink by e, with the profile's
// response around ink standing in for the engine's.
std::array<double, 4> profile_step(const IccTransform& t, const std::array<double, 4>& ink,
                                   const std::array<double, 3>& e) {
    double J[3][4];
    profile_response(t, ink, 6, J);
    return damped_solve(J, e, 0.02);
}

// The same towards target, with the error and the response seen through
// CIEDE2000's tolerances at target (lightness, chroma along its hue, hue
// across it): the step trades them as the eye does, so a colour the engine
// cannot reach gives up what the eye forgives most.
std::array<double, 4> perceived_step(const IccTransform& t, const std::array<double, 4>& ink, const Lab& target,
                                     const Lab& measured, unsigned fixed) {
    double J[3][4];
    profile_response(t, ink, 6, J, fixed);
    const double C = std::hypot(target[1], target[2]), L = target[0] - 50;
    const double sl = 1 + 0.015 * L * L / std::sqrt(20 + L * L), sc = 1 + 0.045 * C, sh = 1 + 0.015 * C;
    const double u = C > 1e-6 ? target[1] / C : 1, v = C > 1e-6 ? target[2] / C : 0;
    const auto seen = [&](double l, double a, double b) {
        return std::array<double, 3>{l / sl, (u * a + v * b) / sc, (u * b - v * a) / sh};
    };
    for (int k = 0; k < 4; ++k) {
        const auto r = seen(J[0][k], J[1][k], J[2][k]);
        for (int q = 0; q < 3; ++q) J[q][k] = r[q];
    }
    // the tolerances shrink the response, so the damping shrinks with it
    return damped_solve(J, seen(target[0] - measured[0], target[1] - measured[1], target[2] - measured[2]), 0.01);
}

// The curve through (amount, corrected amount) points, rising, 0 at 0 and
// blending into the identity towards 255 beyond the last point.
std::array<double, kCurvePoints> balance_curve(std::vector<std::pair<double, double>> pts) {
    std::sort(pts.begin(), pts.end());
    std::vector<std::pair<double, double>> knots{{0, 0}};
    for (const auto& p : pts)
        if (p.first > knots.back().first + 1) knots.push_back(p);
    knots.push_back({255, std::max(255.0, knots.back().second)});
    std::array<double, kCurvePoints> out{};
    for (int i = 0; i < kCurvePoints; ++i) {
        const double a = curve_amount(i);
        std::size_t j = 1;
        while (j + 1 < knots.size() && knots[j].first < a) ++j;
        const auto& [a0, v0] = knots[j - 1];
        const auto& [a1, v1] = knots[j];
        out[i] = std::clamp(v0 + (v1 - v0) * (a - a0) / (a1 - a0), 0.0, 255.0);
        if (i > 0) out[i] = std::max(out[i], out[i - 1]);
    }
    return out;
}

// The (amount, corrected amount) points of ink k the balance curve goes
// through, from the greys dark to light; with skipFallen, only where a grey
// asks for more of the ink than every lighter grey.  Rendered for an
// engine's black, the darkest greys trade colour ink for black, so their
// amounts fall back onto those of mid greys; their corrections, meant for
// a black near solid, then bent the curve that every colour of that amount
// prints with (the grid's greys take their own levels anyway).
std::vector<std::pair<double, double>> balance_points(const std::vector<std::array<double, 4>>& amount,
                                                      const std::vector<std::array<double, 4>>& corrected, int k,
                                                      bool skipFallen) {
    std::vector<std::pair<double, double>> pts;
    double most = -1;
    for (std::size_t i = amount.size(); i-- > 0;) {
        if (skipFallen && amount[i][k] <= most) continue;
        most = amount[i][k];
        pts.push_back({amount[i][k], corrected[i][k]});
    }
    return pts;
}

// The L* each input grey aims at: the profile's lightness with its black
// point moved up to the darkest this engine prints (every ink solid, as its
// rules lay them).  Monochrome spreads the move over the whole ramp; colour
// fades it out by kDarkKnee, so that the dark tones a photograph is made of
// keep their lightness as far as the engine's black allows.  Near black the
// profile's greys barely rise, so each aim stays a least rise of the input's
// above the one below and the dark steps stay apart on paper.
std::array<double, 256> grey_aim(const IccTransform& t, bool mono, double darkest, bool engineRendered) {
    const auto profile_grey = [&](int v) {
        return t.ink_lab(mono ? std::array<double, 4>{0, 0, 0, t.mono_black(v, v, v)} : t.cmyk(v, v, v))[0];
    };
    const double black = profile_grey(0), low = std::max(black, darkest);
    // pg + c (knee - pg)^2 meets low at black and pg at the knee, with a
    // matching slope; it keeps rising while the knee lies at least twice the
    // lift above black
    const double knee = std::max(kDarkKnee, black + 2 * (low - black));
    const double c = (low - black) / ((knee - black) * (knee - black));
    // rendered for the engine's black, the greys keep at least the colours' toe
    const double rise = engineRendered ? kGreyToe : mono || low <= black ? kDarkRise : kShortRise;
    const LabConverter inputLab;
    std::array<double, 256> aim{};
    double L = low, previousInput = 0;
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t g[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)};
        const double in = inputLab.lab(g)[0];
        const double pg = profile_grey(v);
        double raised = pg;
        if (mono) raised = low + (pg - black) * (100 - low) / (100 - black);
        else if (pg < knee) raised = pg + c * (knee - pg) * (knee - pg);
        L = std::max(raised, L + rise * (in - previousInput));
        previousInput = in;
        aim[static_cast<std::size_t>(v)] = std::min(L, 100.0);
    }
    return aim;
}

}  // namespace

std::vector<int> grey_levels(const CalibrationJob& job) {
    const int gridSize = job.gridSize > 0 ? job.gridSize : builtin_grid(job.key);
    std::vector<int> out;
    for (std::uint8_t v : grid_levels(gridSize))
        if (v < 255) out.push_back(v);
    return out;
}

namespace {
// The greys at the given levels through a table made with curves.
std::vector<Lab> print_greys(const CalibrationJob& job, const ResourceMap& base, const InkCurves* curves,
                             const std::vector<int>& levels) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int v : levels) {
        const auto g = static_cast<std::uint8_t>(v);
        colours.push_back({g, g, g});
    }
    return print_patches(job.key, base, table_with(job, curves), colours);
}

// The levels halfway between neighbouring grid greys (and the last and white).
std::vector<int> midway(const std::vector<int>& levels) {
    std::vector<int> out;
    for (std::size_t i = 0; i < levels.size(); ++i)
        out.push_back((levels[i] + (i + 1 < levels.size() ? levels[i + 1] : 255)) / 2);
    return out;
}
}  // namespace

std::vector<Lab> measure_greys(const CalibrationJob& job, const ResourceMap& base, const InkCurves* curves) {
    return print_greys(job, base, curves, grey_levels(job));
}

namespace {
// Colours: the profile's rendering of the colours of a coarse RGB grid, as
// each engine prints it, moved towards what the profile means, in rounds;
// the level changes become the curves' field.  Greys and white keep none.
void balance_colours(const CalibrationJob& job, const ResourceMap& base, const IccTransform& t, InkCurves& curves,
                     CalibrationResult& result) {
    const int size = kFieldSize;
    curves.fieldSize = size;
    curves.field.assign(static_cast<std::size_t>(size * size * size), {});
    std::vector<std::array<std::uint8_t, 3>> colours;
    std::vector<std::size_t> at;
    std::vector<std::array<double, 4>> amount, corrected;
    std::vector<Lab> want;
    std::vector<unsigned> dropped;
    IccLutOptions table;
    table.fadeDroppedInks = fades_dropped_inks(job.key);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            for (int k = 0; k < size; ++k) {
                const int r = curves.field_level(i), g = curves.field_level(j), b = curves.field_level(k);
                if (r == g && g == b) continue;
                colours.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
                at.push_back(static_cast<std::size_t>((i * size + j) * size + k));
                amount.push_back(table_amounts(t, table, r, g, b));
                corrected.push_back(amount.back());
                want.push_back(t.ink_lab(amount.back()));  // where inks drop, what the rest reach
                dropped.push_back(table.fadeDroppedInks ? dropped_inks(r, g) : 0u);
            }
    auto error = [&](const std::vector<Lab>& m) {
        double sum = 0;
        for (std::size_t p = 0; p < m.size(); ++p) sum += delta_e_2000(m[p], want[p]) / double(m.size());
        return sum;
    };
    std::vector<Lab> measured =
        print_patches(job.key, base, table_with(job, &curves), colours, kFieldPatch, kFieldMargin);
    result.colourBefore = error(measured);
    // Amounts past full, where the set-up allows it: the levels above the
    // curve's top, one a unit (the greys' balance may end an ink's curve
    // below its full level, kind 1's black at 238 of 255).
    std::array<double, 4> room{};
    if (field_passes_curve_top(job.key))
        for (int k = 0; k < 4; ++k) room[k] = std::max(0.0, 255 - curves.apply(k, 255));
    for (int pass = 0; pass < field_passes(job); ++pass) {
        for (std::size_t p = 0; p < colours.size(); ++p) {
            auto& c = corrected[p];
            const auto d = perceived_step(t, c, want[p], measured[p], dropped[p]);
            for (int k = 0; k < 4; ++k) {
                c[k] = std::clamp(c[k] + d[k], 0.0, 255.0 + room[k]);
                const double level = curves.apply(k, std::min(c[k], 255.0)) + std::max(0.0, c[k] - 255);
                curves.field[at[p]][k] = level - curves.apply(k, amount[p][k]);
            }
        }
        measured = print_patches(job.key, base, table_with(job, &curves), colours, kFieldPatch, kFieldMargin);
    }
    result.colourAfter = error(measured);
}
}  // namespace

CalibrationResult calibrate(const CalibrationJob& job, const ResourceMap& base) {
    // The tables render colour for the darkest print this engine makes.
    const double darkest = print_patches(job.key, base, probe_table(job.key.mono ? 3 : 4), {{0, 0, 0}})[0][0];
    IccLutOptions o;
    o.outputProfile = job.cmykProfile;
    if (!job.key.mono && job.engineRendering && renders_for_engine(job.key)) o.engineBlack = darkest;
    o.solveMissed = rendering_solves_missed(job.key);
    o.blackMayRise = rendering_black_may_rise(job.key);
    const IccTransform t(o);
    CalibrationResult result;
    InkCurves lin = InkCurves::identity();
    if (job.start) {
        lin = *job.start;
    } else {
        // Ramps: every ink alone at the curve amounts as levels.
        for (int ink = job.key.mono ? 3 : 0; ink < 4; ++ink) {
            std::vector<std::array<std::uint8_t, 3>> colours;
            for (int i = 0; i < kCurvePoints; ++i) {
                // the probe prints cyan, magenta, yellow from red, green, blue, black from red
                const auto v = static_cast<std::uint8_t>(255 - static_cast<int>(curve_amount(i)));
                std::array<std::uint8_t, 3> c{255, 255, 255};
                if (job.key.mono) c = {v, v, v};
                else c[static_cast<std::size_t>(ink == 3 ? 0 : ink)] = v;
                colours.push_back(c);
            }
            const auto measured = print_patches(job.key, base, probe_table(ink == 3 ? 3 : -1), colours);
            std::vector<double> levels;
            for (int i = 0; i < kCurvePoints; ++i) levels.push_back(curve_amount(i));
            lin.level[static_cast<std::size_t>(ink)] = linearise(measured, levels, t, ink);
        }
    }
    lin.black = o.engineBlack;
    result.curves = lin;
    const std::array<double, 256> aim = grey_aim(t, job.key.mono, darkest, o.engineBlack > 0);
    const auto target = [&](int v) { return Lab{aim[static_cast<std::size_t>(v)], 0, 0}; };
    for (int v : grey_levels(job)) result.greyTarget.push_back(target(v));
    result.greyBefore = measure_greys(job, base, &lin);
    if (job.key.mono) {
        result.greyAfter = result.greyBefore;
        return result;
    }

    // Grey balance: move the profile's grey ink amounts until their prints
    // land on the target, the profile's own response standing in for the
    // engine's near each grey; then map each ink's grey amounts onto the
    // corrected ones, ahead of the linearisation.
    const std::vector<int> levels = grey_levels(job);
    std::vector<std::array<double, 4>> amount, corrected;
    for (int v : levels) {
        amount.push_back(t.cmyk(v, v, v));
        corrected.push_back(amount.back());
    }
    // A grid grey is balanced together with the greys halfway to its
    // neighbours: an engine whose inks stack by rules (kind 3 places cyan
    // against black until their levels overflow the matrix) prints the
    // mixtures between two balanced greys off balance.
    const std::vector<int> between = midway(levels);
    std::vector<Lab> betweenTarget;
    for (int v : between) betweenTarget.push_back(target(v));
    const bool skipFallen = balance_skips_fallen_greys(job.key);
    std::vector<Lab> measured = result.greyBefore;
    std::vector<Lab> measuredBetween = print_greys(job, base, &lin, between);
    InkCurves curves = lin;
    for (int pass = 0; pass < job.greyPasses; ++pass) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            auto& c = corrected[i];
            std::array<double, 3> e{};
            for (int q = 0; q < 3; ++q) {
                const double below = i > 0 ? betweenTarget[i - 1][q] - measuredBetween[i - 1][q]
                                           : result.greyTarget[i][q] - measured[i][q];
                const double above = betweenTarget[i][q] - measuredBetween[i][q];
                e[q] = 0.5 * (result.greyTarget[i][q] - measured[i][q]) + 0.25 * (below + above);
            }
            const auto d = profile_step(t, c, e);
            for (int k = 0; k < 4; ++k) c[k] = std::clamp(c[k] + d[k], 0.0, 255.0);
        }
        for (int k = 0; k < 4; ++k) {
            const std::vector<std::pair<double, double>> pts = balance_points(amount, corrected, k, skipFallen);
            // the balance maps an amount to an amount; the ramp, that amount to a level
            const auto balance = balance_curve(pts);
            for (int p = 0; p < kCurvePoints; ++p) curves.level[static_cast<std::size_t>(k)][p] = lin.apply(k, balance[p]);
        }
        // The grid's greys themselves take their corrected amounts.
        curves.grey.clear();
        for (std::size_t i = 0; i < levels.size(); ++i) {
            std::array<double, 4> stored{};
            for (int k = 0; k < 4; ++k) stored[k] = lin.apply(k, corrected[i][k]);
            curves.grey.push_back({levels[i], stored});
        }
        measured = measure_greys(job, base, &curves);
        measuredBetween = print_greys(job, base, &curves, between);
    }
    result.greyAfter = measured;
    if (job.fieldPasses > 0) balance_colours(job, base, t, curves, result);
    result.curves = curves;
    return result;
}

CalibrationResult calibrate_measured(const CalibrationJob& job, const TargetPatches& patches,
                                     const std::vector<Lab>& readings) {
    if (readings.size() != patches.levels.size())
        throw ToolError("the readings do not match the target's patches");
    IccLutOptions o;
    o.outputProfile = job.cmykProfile;
    const IccTransform t(o);
    CalibrationResult result;
    InkCurves lin = InkCurves::identity();
    std::vector<double> levels;
    for (int i = 0; i < kRampSteps; ++i) levels.push_back(ramp_level(i));
    for (int ink = job.key.mono ? 3 : 0; ink < 4; ++ink) {
        std::vector<Lab> ramp;
        for (int at : patches.ramps[static_cast<std::size_t>(ink)]) ramp.push_back(readings[static_cast<std::size_t>(at)]);
        lin.level[static_cast<std::size_t>(ink)] = linearise(ramp, levels, t, ink);
    }
    result.curves = lin;
    if (job.key.mono) return result;

    // The darkest patch of the cube: every ink solid.
    double darkest = 100;
    for (std::size_t i = 0; i < patches.levels.size(); ++i)
        if (patches.levels[i] == InkLevels{255, 255, 255, 255}) darkest = readings[i][0];
    const std::array<double, 256> aim = grey_aim(t, false, darkest, false);

    // One step towards each target grey with the response the target's
    // neighbouring patches measured; then the curves through the results.
    InkCurves curves = lin;
    std::array<std::vector<std::pair<double, double>>, 4> points;
    for (std::size_t g = 0; g < patches.greys.size(); ++g) {
        const auto& at = patches.greys[g];
        const int v = patches.greyInputs[g];
        const InkLevels& base = patches.levels[static_cast<std::size_t>(at[0])];
        const Lab& m = readings[static_cast<std::size_t>(at[0])];
        double J[3][4];
        for (int k = 0; k < 4; ++k) {
            const InkLevels& moved = patches.levels[static_cast<std::size_t>(at[k + 1])];
            const Lab& mk = readings[static_cast<std::size_t>(at[k + 1])];
            for (int q = 0; q < 3; ++q) J[q][k] = (mk[q] - m[q]) / double(moved[k] - base[k]);
        }
        const Lab want{aim[static_cast<std::size_t>(v)], 0, 0};
        const auto d = damped_solve(J, {want[0] - m[0], want[1] - m[1], want[2] - m[2]}, 0.02);
        std::array<double, 4> stored{};
        const auto amount = t.cmyk(v, v, v);
        for (int k = 0; k < 4; ++k) {
            stored[k] = std::clamp(base[k] + d[k], 0.0, 255.0);
            points[k].push_back({amount[k], stored[k]});
        }
        curves.grey.push_back({v, stored});
        result.greyTarget.push_back(want);
        result.greyBefore.push_back(m);
    }
    for (int k = 0; k < 4; ++k) curves.level[static_cast<std::size_t>(k)] = balance_curve(points[k]);
    result.curves = curves;
    return result;
}

}  // namespace kavrin::driver
