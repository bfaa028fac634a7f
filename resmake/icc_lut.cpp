#include "icc_lut.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "augmented_solve.h"
#include "interpolation_guard.h"
#include "model_rendering.h"
#include "perceived_difference.h"

namespace kavrin::driver {

struct IccTransform::Impl {
    cmsHPROFILE input = nullptr, output = nullptr, lab = nullptr;
    cmsHTRANSFORM toInk = nullptr, toLab = nullptr, inkToLab = nullptr, labToInk = nullptr;
    double engineBlack = 0, inkLimit = 765, shadowToe = 0.3;  // ink units, all four
    bool solveMissed = true, blackMayRise = true;
    std::vector<double> blackLightness;  // lightness of black ink 0..255, falling

    ~Impl() {
        for (cmsHTRANSFORM t : {toInk, toLab, inkToLab, labToInk})
            if (t) cmsDeleteTransform(t);
        for (cmsHPROFILE p : {input, output, lab})
            if (p) cmsCloseProfile(p);
    }
};

namespace {
cmsHPROFILE open_profile(const std::string& path, const char* role) {
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!p) throw std::runtime_error(std::string("cannot read ") + role + " profile " + path);
    return p;
}
}  // namespace

IccTransform::IccTransform(const IccLutOptions& o) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.output = open_profile(o.outputProfile, "output");
    if (cmsGetColorSpace(m.output) != cmsSigCmykData)
        throw std::runtime_error("output profile " + o.outputProfile + " is not a CMYK profile");
    m.input = o.inputProfile.empty() ? cmsCreate_sRGBProfile() : open_profile(o.inputProfile, "input");
    if (cmsGetColorSpace(m.input) != cmsSigRgbData)
        throw std::runtime_error("input profile " + o.inputProfile + " is not an RGB profile");
    m.lab = cmsCreateLab4Profile(nullptr);
    const cmsUInt32Number intent = o.perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    m.toInk = cmsCreateTransform(m.input, TYPE_RGB_16, m.output, TYPE_CMYK_DBL, intent,
                                 cmsFLAGS_NOCACHE);
    m.toLab = cmsCreateTransform(m.input, TYPE_RGB_16, m.lab, TYPE_Lab_DBL,
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    m.inkToLab = cmsCreateTransform(m.output, TYPE_CMYK_DBL, m.lab, TYPE_Lab_DBL,
                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (o.engineBlack > 0) {
        m.engineBlack = o.engineBlack;
        m.inkLimit = o.inkLimit * 255.0 / 100.0;
        m.solveMissed = o.solveMissed;
        m.blackMayRise = o.blackMayRise;
        m.shadowToe = o.shadowToe;
        m.labToInk = cmsCreateTransform(m.lab, TYPE_Lab_DBL, m.output, TYPE_CMYK_DBL,
                                        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        if (!m.labToInk) throw std::runtime_error("LittleCMS cannot link CIELAB to the output profile");
    }
    if (!m.toInk || !m.toLab || !m.inkToLab)
        throw std::runtime_error("LittleCMS cannot link the profiles");
    m.blackLightness.resize(256);
    double lowest = 100.0;
    for (int k = 0; k < 256; ++k) {
        const double ink[4] = {0, 0, 0, k * 100.0 / 255.0};
        cmsCIELab lab;
        cmsDoTransform(m.inkToLab, ink, &lab, 1);
        lowest = std::min(lowest, lab.L);  // keep it falling
        m.blackLightness[k] = lowest;
    }
}

IccTransform::~IccTransform() = default;

namespace {
std::array<double, 4> render_for_engine(const IccTransform& t, double engineBlack, double toe, double inkLimit,
                                        bool solveMissed, bool blackMayRise, cmsHTRANSFORM labToInk,
                                        std::array<double, 3> want);
}

std::array<double, 3> IccTransform::input_lab(int r, int g, int b) const {
    const cmsUInt16Number rgb[3] = {static_cast<cmsUInt16Number>(r * 257),
                                    static_cast<cmsUInt16Number>(g * 257),
                                    static_cast<cmsUInt16Number>(b * 257)};
    cmsCIELab lab;
    cmsDoTransform(impl_->toLab, rgb, &lab, 1);
    return {lab.L, lab.a, lab.b};
}

std::array<double, 4> IccTransform::cmyk(int r, int g, int b) const {
    if (impl_->engineBlack > 0)
        return render_for_engine(*this, impl_->engineBlack, impl_->shadowToe, impl_->inkLimit, impl_->solveMissed,
                                 impl_->blackMayRise, impl_->labToInk, input_lab(r, g, b));
    const cmsUInt16Number rgb[3] = {static_cast<cmsUInt16Number>(r * 257),
                                    static_cast<cmsUInt16Number>(g * 257),
                                    static_cast<cmsUInt16Number>(b * 257)};
    double ink[4];
    cmsDoTransform(impl_->toInk, rgb, ink, 1);
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(ink[i] * 255.0 / 100.0, 0.0, 255.0);
    return out;
}

double IccTransform::lightness(int r, int g, int b) const {
    const cmsUInt16Number rgb[3] = {static_cast<cmsUInt16Number>(r * 257),
                                    static_cast<cmsUInt16Number>(g * 257),
                                    static_cast<cmsUInt16Number>(b * 257)};
    cmsCIELab lab;
    cmsDoTransform(impl_->toLab, rgb, &lab, 1);
    return std::clamp(lab.L, 0.0, 100.0);
}

double IccTransform::black_scaled(double L) const {
    const double darkest = impl_->blackLightness.back();
    return darkest + (100.0 - darkest) * L / 100.0;
}

double IccTransform::black_for_lightness(double L) const {
    const auto& t = impl_->blackLightness;
    if (L >= t[0]) return 0.0;
    for (int k = 1; k < 256; ++k) {
        if (t[k] <= L) {
            const double span = t[k - 1] - t[k];
            return span > 0 ? (k - 1) + (t[k - 1] - L) / span : k;
        }
    }
    return 255.0;
}

double shadow_lightness(double L, double black, double toe) {
    if (black <= 0 || black >= 100 || toe <= 0 || toe >= 1) return L;
    // the toe black + s L meets the identity at corner; a quadratic Bezier
    // with its control point there joins the two over corner +- w, C1
    const double s = toe, corner = black / (1 - s), w = std::min(4.0, corner);
    if (L >= corner + w) return L;
    if (L <= corner - w) return black + s * L;
    const double u = (L - corner + w) / (2 * w), y0 = black + s * (corner - w);
    return (1 - u) * (1 - u) * y0 + 2 * u * (1 - u) * corner + u * u * (corner + w);
}

namespace {

// The CIEDE2000 miss of the profile's separation from which the inks are
// solved for a colour.  (Solving only beyond 1, blended in up to 3, kept
// in-gamut colours on the separation's inks but printed them worse: the
// calibration's field then follows a rougher table.)
constexpr double kSolveFrom = 0.5;

// Within the ink limit (colour inks given way first) and black's bound.
void limit_inks(std::array<double, 4>& ink, double inkLimit, double maxBlack) {
    for (double& v : ink) v = std::clamp(v, 0.0, 255.0);
    ink[3] = std::min(ink[3], maxBlack);
    const double colour = ink[0] + ink[1] + ink[2], room = std::max(0.0, inkLimit - ink[3]);
    if (colour > room)
        for (int k = 0; k < 3; ++k) ink[k] *= room / colour;
}

// A colour of want (Lab, lightness already fitted to the engine) in inks:
// the profile's relative colorimetric separation, and where that misses by
// more than the eye forgives, damped Gauss-Newton steps on the profile's
// own response, weighed as CIEDE2000 weighs, from that separation.
std::array<double, 4> render_for_engine(const IccTransform& t, double engineBlack, double toe, double inkLimit,
                                        bool solveMissed, bool blackMayRise, cmsHTRANSFORM labToInk,
                                        std::array<double, 3> want) {
    want[0] = shadow_lightness(want[0], engineBlack, toe);
    const cmsCIELab lab{want[0], want[1], want[2]};
    double sep[4];
    cmsDoTransform(labToInk, &lab, sep, 1);
    std::array<double, 4> ink{};
    for (int k = 0; k < 4; ++k) ink[k] = std::clamp(sep[k] * 255.0 / 100.0, 0.0, 255.0);
    double best = ciede2000(t.ink_lab(ink), want);
    if (best <= kSolveFrom || !solveMissed) return ink;
    const double maxBlack = blackMayRise ? 255.0 : ink[3];
    const Perceived seen(want);
    double damping = 0.01;
    for (int round = 0; round < 24 && best > 0.25 && damping < 100; ++round) {
        const auto at = t.ink_lab(ink);
        double J[3][4];
        profile_response(t, ink, 4, J);
        for (int k = 0; k < 4; ++k) {
            const auto r = seen(J[0][k], J[1][k], J[2][k]);
            for (int q = 0; q < 3; ++q) J[q][k] = r[q];
        }
        const auto d = damped_solve(J, seen(want[0] - at[0], want[1] - at[1], want[2] - at[2]), damping);
        auto next = ink;
        for (int k = 0; k < 4; ++k) next[k] = ink[k] + d[k];
        limit_inks(next, inkLimit, maxBlack);
        const double m = ciede2000(t.ink_lab(next), want);
        if (m < best) {
            ink = next;
            best = m;
            damping /= 4;
        } else {
            damping *= 8;
        }
    }
    return ink;
}

}  // namespace

double compensated_level(double ink, int toneAtZero, int toneAtFull) {
    if (ink <= 0) return 0;
    // coverage rises with v; find v where it meets ink / 255.
    auto coverage = [&](double v) { return dot_coverage(v, toneAtZero, toneAtFull); };
    const double target = ink / 255;
    double lo = 0, hi = 255;
    if (coverage(hi) <= target) return 255;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (coverage(mid) < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

double stored_ink(int ink, double amount, const IccLutOptions& o) {
    if (o.curves) return o.curves->apply(ink, amount);
    return o.compensate ? compensated_level(amount, o.toneAtZero, o.toneAtFull) : amount;
}

std::array<double, 3> IccTransform::ink_lab(const std::array<double, 4>& ink) const {
    double in[4];
    for (int i = 0; i < 4; ++i) in[i] = std::clamp(ink[i], 0.0, 255.0) * 100.0 / 255.0;
    cmsCIELab lab;
    cmsDoTransform(impl_->inkToLab, in, &lab, 1);
    return {lab.L, lab.a, lab.b};
}

unsigned dropped_inks(int r, int g) { return (r == 255 ? 1u : 0u) | (g == 255 ? 2u : 0u); }

void profile_response(const IccTransform& t, const std::array<double, 4>& ink, double step, double J[3][4],
                      unsigned fixed) {
    for (int k = 0; k < 4; ++k) {
        if (fixed & (1u << k)) {
            for (int q = 0; q < 3; ++q) J[q][k] = 0;
            continue;
        }
        auto up = ink, down = ink;
        up[k] = std::min(255.0, ink[k] + step);
        down[k] = std::max(0.0, ink[k] - step);
        const auto a = t.ink_lab(up), b = t.ink_lab(down);
        for (int q = 0; q < 3; ++q) J[q][k] = (a[q] - b[q]) / std::max(1.0, up[k] - down[k]);
    }
}

std::array<double, 4> damped_solve(const double J[3][4], const std::array<double, 3>& e, double damping) {
    double A[4][5];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            A[i][j] = 0;
            for (int q = 0; q < 3; ++q) A[i][j] += J[q][i] * J[q][j];
        }
        A[i][i] += damping;
        A[i][4] = 0;
        for (int q = 0; q < 3; ++q) A[i][4] += J[q][i] * e[q];
    }
    return solve_augmented4(A);
}

namespace {
// Moves the inks not in fixed (bit k: ink k) so that the profile prints ink
// as near to want as they reach: damped Gauss-Newton steps on the profile's
// own response, each kept only where it comes nearer.
void match_colour(const IccTransform& t, std::array<double, 4>& ink, unsigned fixed, const std::array<double, 3>& want) {
    const auto miss = [&](const std::array<double, 4>& v) {
        const auto lab = t.ink_lab(v);
        return std::hypot(lab[0] - want[0], lab[1] - want[1], lab[2] - want[2]);
    };
    double best = miss(ink), damping = 0.02;
    for (int round = 0; round < 16 && best > 0.05 && damping < 100; ++round) {
        const auto at = t.ink_lab(ink);
        double J[3][4];
        profile_response(t, ink, 4, J, fixed);
        const auto d = damped_solve(J, {want[0] - at[0], want[1] - at[1], want[2] - at[2]}, damping);
        auto next = ink;
        for (int k = 0; k < 4; ++k) next[k] = std::clamp(ink[k] + d[k], 0.0, 255.0);
        const double m = miss(next);
        if (m < best) {
            ink = next;
            best = m;
            damping /= 4;
        } else {
            damping *= 8;
        }
    }
}
}  // namespace

std::array<double, 4> table_amounts(const IccTransform& t, const IccLutOptions& o, int r, int g, int b) {
    const auto profile = t.cmyk(r, g, b);
    if (!o.fadeDroppedInks || (r == 255 && g == 255 && b == 255)) return profile;
    // Each dropped ink gives way by a growing share of what the profile asks
    // of it on the face, all of it there: the engine's own cut, spread over
    // the levels below.  The share rises fastest at first: the last few
    // levels of an ink move its colour most, so a straight fade would still
    // step hardest next to the face.
    const int from = 255 - std::clamp(o.fadeLevels, 1, 255);
    auto ink = profile;
    unsigned fixed = 0;
    for (int k = 0; k < 2; ++k) {
        const int v = k == 0 ? r : g;
        if (v <= from) continue;
        const double onFace = (k == 0 ? t.cmyk(255, g, b) : t.cmyk(r, 255, b))[static_cast<std::size_t>(k)];
        const double u = double(v - from) / (255 - from);
        const double cut = v == 255 ? profile[k] : onFace * (1 - std::pow(1 - u, 1.5));
        if (cut <= 0) continue;
        ink[k] = std::max(0.0, profile[k] - cut);
        fixed |= 1u << k;
    }
    // Black stays the profile's: added to a saturated colour it matches the
    // lightness of the lost ink but dulls the colour.
    if (fixed != 0) match_colour(t, ink, fixed | 8u, t.ink_lab(profile));
    return ink;
}

namespace {
std::uint8_t to_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}
}  // namespace

std::array<std::array<std::uint8_t, 3>, 16> solid_ink_colours(const std::string& cmykProfile) {
    cmsHPROFILE cmyk = open_profile(cmykProfile, "output");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    if (!t) throw std::runtime_error("LittleCMS cannot link " + cmykProfile + " to sRGB");
    std::array<std::array<std::uint8_t, 3>, 16> out{};
    for (int mask = 0; mask < 16; ++mask) {
        double ink[4];
        for (int k = 0; k < 4; ++k) ink[k] = (mask & (1 << k)) ? 100.0 : 0.0;
        cmsDoTransform(t, ink, out[mask].data(), 1);
    }
    cmsDeleteTransform(t);
    return out;
}

LutResource make_icc_lut(const IccLutOptions& options) {
    if (options.gridSize < 2 || options.gridSize > 32)
        throw std::runtime_error("grid size must be 2 to 32 points");
    IccTransform t(options);
    LutResource lut;
    lut.toneParams[0] = static_cast<std::int16_t>(options.toneAtZero);
    lut.toneParams[1] = static_cast<std::int16_t>(options.toneAtFull);
    lut.gridSize = options.gridSize;
    lut.channels = 4;
    lut.axis = grid_levels(lut.gridSize);
    const int n = lut.gridSize;
    lut.grid.reserve(static_cast<std::size_t>(n) * n * n * 4);
    // through the measured model: from the calibrated levels to what the
    // engine prints; greys neutral, rising by options.greyToe
    const double greyToe = options.greyToe;
    constexpr double kModelGreysFrom = 36;
    const double inkLimit = options.inkLimit * 255.0 / 100.0;
    double modelBlack = 0;
    if (options.model && options.curves) {
        std::array<double, 4> darkest{255, 255, 255, 255};
        options.curves->grey_at(0, darkest);
        modelBlack = model_black(*options.model, *options.curves, darkest, inkLimit);
    }
    // Colours solve on the model blended plainly across its creases: solved
    // on the creased one, the dark colours of a dim interior and a low-key
    // portrait printed further off at 720x720 (printable 95th percentiles
    // 3.57 -> 4.02, 2.62 -> 3.16).  The greys need the creases.
    std::optional<EngineModel> blended;
    const EngineModel* colourModel = options.model;
    if (options.model && options.model->creasesWithBlack != 0) {
        blended = *options.model;
        blended->creasesWithBlack = 0;
        colourModel = &*blended;
    }
    auto through_model = [&](std::array<double, 4> levels, int r, int g, int b) {
        if (!options.model || !options.curves) return levels;
        // the fade into the faces the engine drops an ink on is its own
        // rendering: the model, measured with every ink printed, knows no fade
        const int from = 255 - std::clamp(options.fadeLevels, 1, 255);
        if (options.fadeDroppedInks && (r > from || g > from)) return levels;
        auto lab = t.input_lab(r, g, b);
        const bool grey = r == g && g == b;
        if (grey) lab[1] = lab[2] = 0;
        return solve_on_model(grey ? *options.model : *colourModel, *options.curves, levels,
                              model_aim(modelBlack, lab, grey ? greyToe : options.shadowToe), inkLimit);
    };
    // The grey axis through the model, solved as one path with the greys
    // halfway between its points: the engine mixes neighbouring points'
    // levels there, and kind 3's greys either side of its cyan-black crease
    // printed their mixtures up to a* -2.5.
    std::vector<std::array<double, 4>> modelGreys;
    if (options.model && options.curves && options.modelGreys) {
        std::vector<std::array<double, 4>> levels(static_cast<std::size_t>(n));
        std::vector<std::array<double, 3>> want(levels.size()), midWant(levels.size() - 1);
        std::vector<bool> move(levels.size());
        bool whole = true;
        const auto aim = [&](int g) {
            return model_aim(modelBlack, {t.input_lab(g, g, g)[0], 0, 0}, greyToe);
        };
        for (std::size_t j = 0; j < levels.size(); ++j) {
            const int g = lut.axis[j];
            want[j] = aim(g);
            if (j + 1 < levels.size()) midWant[j] = aim((g + lut.axis[j + 1]) / 2);
            if (g == 255) continue;  // paper white takes no ink
            std::array<double, 4> grey{};
            whole = whole && options.curves->grey_at(g, grey);
            levels[j] = through_model(grey, g, g, g);
            move[j] = t.lightness(g, g, g) < kModelGreysFrom;
        }
        if (whole)
            modelGreys = solve_grey_path(*options.model, *options.curves, levels, want, midWant, move, inkLimit);
    }
    // where the nodes' interpolation is guarded: each node's calibrated
    // and solved levels, recorded by point
    const bool guard = options.model && options.curves && options.guardInterpolation && !options.monochrome &&
                       !options.fadeDroppedInks;
    std::vector<NodeLevels> calibratedNodes, solvedNodes;
    NodeLevels* calibratedOut = nullptr;
    NodeLevels* solvedOut = nullptr;
    auto point = [&](int r, int g, int b) {
        std::array<std::uint8_t, 4> v{};
        if (r == 255 && g == 255 && b == 255) return v;  // paper white takes no ink
        std::array<double, 4> grey{};
        if (r == g && g == b && options.curves && options.curves->grey_at(r, grey)) {
            if (options.model && options.modelGreys) {
                // The calibration balanced its greys on the engine's own
                // prints; in the shadows, where its profile-led steps stray
                // (kind 3 stacks cyan against black), the model's greys
                // take over, blended in below kModelGreysFrom.
                const double w = std::clamp((kModelGreysFrom - t.lightness(r, g, b)) / 8, 0.0, 1.0);
                const auto on = std::find(lut.axis.begin(), lut.axis.end(), r);
                const auto solved = modelGreys.empty() || on == lut.axis.end()
                                        ? through_model(grey, r, g, b)
                                        : modelGreys[static_cast<std::size_t>(on - lut.axis.begin())];
                for (int i = 0; i < 4; ++i) grey[i] += w * (solved[i] - grey[i]);
            }
            if (calibratedOut) *calibratedOut = *solvedOut = grey;
            for (int i = 0; i < 4; ++i) v[i] = to_byte(grey[i]);
            if (options.monochrome) v[0] = v[1] = v[2] = 0;
            return v;
        }
        if (options.monochrome) {
            v[3] = to_byte(stored_ink(3, t.mono_black(r, g, b), options));
        } else {
            const auto ink = table_amounts(t, options, r, g, b);
            const auto change = options.curves ? options.curves->field_at(r, g, b) : std::array<double, 4>{};
            std::array<double, 4> levels{};
            for (int i = 0; i < 4; ++i) levels[i] = stored_ink(i, ink[i], options) + change[i];
            if (calibratedOut) *calibratedOut = levels;
            if (options.model && options.curves) {
                const double L = t.lightness(r, g, b);
                if (L < options.modelColoursFrom) {
                    const auto solved = through_model(levels, r, g, b);
                    const double w = (options.modelColoursFrom - L) / options.modelBlendWidth;
                    if (w >= 1) {
                        levels = solved;
                    } else {
                        for (int i = 0; i < 4; ++i) levels[i] += w * (solved[i] - levels[i]);
                    }
                }
            }
            if (solvedOut) *solvedOut = levels;
            for (int i = 0; i < 4; ++i) v[i] = to_byte(levels[i]);
            // what the engine drops, even where a field measured elsewhere asks for it
            if (options.fadeDroppedInks)
                for (int i = 0; i < 2; ++i)
                    if (dropped_inks(r, g) & (1u << i)) v[i] = 0;
        }
        return v;
    };
    if (guard) {
        calibratedNodes.resize(static_cast<std::size_t>(n) * n * n);
        solvedNodes.resize(calibratedNodes.size());
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                if (guard) {
                    const auto p = (static_cast<std::size_t>(i) * n + j) * n + k;
                    calibratedOut = &calibratedNodes[p];
                    solvedOut = &solvedNodes[p];
                }
                const auto v = point(lut.axis[i], lut.axis[j], lut.axis[k]);
                lut.grid.insert(lut.grid.end(), v.begin(), v.end());
            }
    calibratedOut = solvedOut = nullptr;
    if (guard) {
        const auto nodes = guard_interpolation(*options.model, lut.axis, solvedNodes, calibratedNodes,
                                               [&](int r, int g, int b) { return t.input_lab(r, g, b); });
        for (std::size_t p = 0; p < nodes.size(); ++p)
            for (std::size_t q = 0; q < 4; ++q) lut.grid[4 * p + q] = to_byte(nodes[p][q]);
    }
    for (int j = 0; j < n; ++j) {
        const int g = lut.axis[j];
        lut.blackOnly.push_back(
            g == 255 ? 0 : to_byte(stored_ink(3, t.mono_black(g, g, g), options)));
        const auto v = point(g, g, g);
        lut.composite.insert(lut.composite.end(), v.begin(), v.end());
    }
    return lut;
}

}  // namespace kavrin::driver
