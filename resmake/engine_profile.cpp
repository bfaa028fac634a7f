/*
 * Prints grids of ink levels through the simulated engine, reads their colours back, and packs the
 * result with the set-up's own lookup table into a CMYK ICC profile. Measuring runs one sheet per
 * black level and gathers the readings into a single array indexed with cyan slowest and black
 * fastest. That order is shared by the measurement, the engine model and the sampler that fills
 * the device-to-CIELAB table, so it must change in all of them together. The opposite table comes
 * from no print: each CIELAB point goes to sRGB and then through the lookup table.
 */
#include "engine_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "patch_sheet.h"
#include "print_job.h"
#include "resource_source.h"
#include "target.h"
#include "driver_error.h"

namespace kavrin::driver {

namespace {

// With 27 columns, the 729 patches of one black level at the default 9 steps fill 27 rows.
constexpr int kPatch = 12, kMargin = 3, kColumns = 27;

// Rounds to a whole level because patches are asked for in integers: step 3 of 9 is 95.625 and
// prints as 96, while EngineModel::grid_step keeps the fraction, so the two differ by up to half a
// level.
int grid_level(int i, int steps) { return static_cast<int>(std::lround(255.0 * i / (steps - 1))); }

// Prints the patches (ink levels as level_probe_colour gives them) through
// a table holding black at `black`, and reads each.
std::vector<Lab> print_levels(const CurveKey& key, const ResourceMap& halftone, const std::vector<InkLevels>& levels,
                              int black) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (const InkLevels& l : levels) colours.push_back(level_probe_colour(key, l));
    // A copy, so that each black level starts from the same halftone resources and only the probe
    // table differs.
    ResourceMap set = halftone;
    set[lut_number(key)] = level_probe_table(key, black);
    // six dot lines a pixel, as the calibration prints its patches
    return print_patch_sheet(colours, {kColumns, kPatch, kMargin}, measuring_settings(key, key.yResolution / 6.0),
                             ResourceSource(std::move(set)));
}

// A cmsHPROFILE is a plain void pointer, hence unique_ptr<void>. The deleter is not run on null,
// so a failed creation can be held first and tested afterwards.
struct Deleter {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, Deleter>;
struct PipelineDeleter {
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
using Pipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;

// A set-up's lookup table, as the colour object interpolates it (in real numbers).
struct Table {
    // n is the points a side. The grid holds n * n * n nodes of four ink bytes, red slowest and
    // blue fastest.
    int n = 0, channels = 0;
    std::vector<double> axis;
    std::vector<std::uint8_t> grid;

    explicit Table(const std::vector<std::uint8_t>& bytes) {
        // Must come before the header bytes 72 to 75 are read.
        if (bytes.size() < 76) throw ToolError("the set-up's lookup table is too short");
        n = bytes[72];
        channels = bytes[75];
        const auto cells = static_cast<std::size_t>(n) * n * n * static_cast<std::size_t>(channels);
        // One n serves all three sides in the indexing, so the sides have to agree, and
        // interpolation needs at least two points to have a cell at all.
        if (n < 2 || channels != 4 || bytes[73] != n || bytes[74] != n || bytes.size() < 76 + 3u * n + cells)
            throw ToolError("the set-up's lookup table is not a four-ink table");
        // Only the first of the three axis lists is kept, and it serves red, green and blue alike;
        // the grid starts after all three, at 76 + 3n.
        for (int i = 0; i < n; ++i) axis.push_back(bytes[76 + static_cast<std::size_t>(i)]);
        grid.assign(bytes.begin() + 76 + 3 * n, bytes.begin() + 76 + 3 * n + static_cast<long>(cells));
    }

    // Tetrahedral interpolation at an RGB colour 0..255.
    std::array<double, 4> at(const std::array<double, 3>& rgb) const {
        int cell[3];
        double f[3];
        for (int a = 0; a < 3; ++a) {
            int i = 0;
            while (i + 2 < n && axis[static_cast<std::size_t>(i + 1)] <= rgb[a]) ++i;
            // The search stops at n - 2 at the latest, so the cell's upper corner, cell + 1, is
            // still a node.
            cell[a] = i;
            // Clamping makes a colour outside the axis take the value at its edge instead of
            // extrapolating.
            f[a] = std::clamp((rgb[a] - axis[i]) / (axis[i + 1] - axis[i]), 0.0, 1.0);
        }
        int order[3] = {0, 1, 2};
        // Largest fraction first: this order picks which of the cell's six tetrahedra holds the
        // colour.
        std::sort(order, order + 3, [&](int x, int y) { return f[x] > f[y]; });
        auto node = [&](const int* c) {
            return ((static_cast<std::size_t>(c[0]) * n + static_cast<std::size_t>(c[1])) * n +
                    static_cast<std::size_t>(c[2])) * 4;
        };
        int c[3] = {cell[0], cell[1], cell[2]};
        std::array<double, 4> out{};
        double last = 1;
        std::size_t at = node(c);
        // Walks from the cell's low corner to its high one, a step along one axis at a time, each
        // corner weighing the drop between successive fractions. Fractions (0.2, 0.7, 0.5) step
        // green, blue, red with weights 0.3, 0.2, 0.3, and the 0.2 left goes to the far corner
        // after the loop; they sum to 1.
        for (int s = 0; s < 3; ++s) {
            const double w = last - f[order[s]];
            for (int k = 0; k < 4; ++k) out[k] += w * grid[at + k];
            last = f[order[s]];
            ++c[order[s]];
            at = node(c);
        }
        for (int k = 0; k < 4; ++k) out[k] += last * grid[at + k];
        return out;
    }
};

struct ForwardData {
    const EngineMeasurement* m;
};

// LittleCMS calls this once per grid node with 16-bit inputs. The table has as many points a side
// as the measurement has steps, so rounding recovers the exact step and nothing is interpolated:
// of 9 steps, step 3 arrives as about 24576 and gives 3.
cmsInt32Number sample_forward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto& m = *static_cast<ForwardData*>(cargo)->m;
    const int s = m.steps;
    std::size_t index = 0;
    for (int k = 0; k < 4; ++k)
        index = index * static_cast<std::size_t>(s) + static_cast<std::size_t>(std::lround(in[k] * (s - 1) / 65535.0));
    const Lab& l = m.lab[index];
    const cmsCIELab lab{l[0], l[1], l[2]};
    // Writes the version 4 encoding, where L* 100 is 65535, in keeping with the profile version
    // set in engine_profile.
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

struct BackwardData {
    const Table* table;
    cmsHTRANSFORM toRgb;
};

cmsInt32Number sample_backward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto& d = *static_cast<BackwardData*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(d.toRgb, &lab, rgb, 1);
    std::array<double, 3> v{};
    // CIELAB points outside sRGB are clipped channel by channel, so they get the inks of a colour
    // on the gamut's surface.
    for (int a = 0; a < 3; ++a) v[a] = std::clamp(rgb[a], 0.0, 1.0) * 255.0;
    const auto ink = d.table->at(v);
    // 257 takes 255 exactly to 65535, full ink.
    for (int k = 0; k < 4; ++k) out[k] = static_cast<cmsUInt16Number>(std::lround(std::clamp(ink[k], 0.0, 255.0) * 257.0));
    return TRUE;
}

// Identity curves, a grid, identity curves: the shape ICC's lutAtoB and
// lutBtoA tables take.
Pipeline clut_pipeline(int inputs, int outputs, int points, cmsSAMPLER16 sampler, void* cargo) {
    Pipeline p(cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs), static_cast<cmsUInt32Number>(outputs)));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(points), static_cast<cmsUInt32Number>(inputs),
                                            static_cast<cmsUInt32Number>(outputs), nullptr);
    if (!p || !clut) throw ToolError("LittleCMS cannot allocate a profile table");
    if (!cmsStageSampleCLut16bit(clut, sampler, cargo, 0)) {
        // Not yet inserted, so the pipeline would not free it.
        cmsStageFree(clut);
        throw ToolError("LittleCMS cannot fill a profile table");
    }
    // A null curve list means identity curves. An inserted stage belongs to the pipeline and is
    // freed with it.
    if (!cmsPipelineInsertStage(p.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(inputs), nullptr)) ||
        !cmsPipelineInsertStage(p.get(), cmsAT_END, clut) ||
        !cmsPipelineInsertStage(p.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(outputs), nullptr)))
        throw ToolError("LittleCMS cannot build a profile table");
    return p;
}

void write_text_tag(cmsHPROFILE p, cmsTagSignature sig, const std::string& text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text.c_str()) && cmsWriteTag(p, sig, mlu);
    // cmsWriteTag stores its own copy, so the text is freed whether or not the write succeeded.
    if (mlu) cmsMLUfree(mlu);
    if (!ok) throw ToolError("LittleCMS cannot write the profile's text");
}

}  // namespace

EngineMeasurement measure_engine(const CurveKey& key, const ResourceMap& base, int steps) {
    // Patches grow with the fourth power of steps for colour: 6561 at 9, 83521 at 17.
    if (steps < 2 || steps > 17) throw ToolError("a measured grid takes 2 to 17 levels a side", kExitUsage);
    ResourceMap halftone;
    // Numbers 100 to 199 are left out, the set's lookup tables among them; print_levels puts back
    // just the probe table of this set-up.
    for (const auto& [number, bytes] : base)
        if (number < 100 || number > 199) halftone[number] = bytes;
    EngineMeasurement m;
    m.steps = steps;
    // Black is varied here by the patches themselves, on one sheet, so lab has only steps entries,
    // indexed by k alone.
    if (key.mono) {
        std::vector<InkLevels> levels;
        for (int k = 0; k < steps; ++k) levels.push_back({0, 0, 0, grid_level(k, steps)});
        m.lab = print_levels(key, halftone, levels, 0);
    } else {
        // Sized beforehand because each sheet fills every steps-th entry, not a contiguous run.
        m.lab.resize(static_cast<std::size_t>(steps) * steps * steps * steps);
        for (int k = 0; k < steps; ++k) {
            std::vector<InkLevels> levels;
            for (int c = 0; c < steps; ++c)
                for (int mg = 0; mg < steps; ++mg)
                    for (int y = 0; y < steps; ++y)
                        levels.push_back({grid_level(c, steps), grid_level(mg, steps), grid_level(y, steps), 0});
            const std::vector<Lab> read = print_levels(key, halftone, levels, grid_level(k, steps));
            // i already counts (c * steps + m) * steps + y, the order the patches were pushed in.
            // With 9 steps, c 1, m 0, y 2 is i 83, and k 3 puts it at 750.
            for (std::size_t i = 0; i < read.size(); ++i) m.lab[i * static_cast<std::size_t>(steps) + static_cast<std::size_t>(k)] = read[i];
        }
    }
    // The first entry has every ink at 0 and the last every ink at 255, which holds for both index
    // layouts.
    m.paper = m.lab.front();
    m.darkest = m.lab.back();
    return m;
}

// The order of lab carries over unchanged. creasesWithBlack stays 0, so the model blends plainly
// until a caller sets it.
EngineModel engine_model(const EngineMeasurement& m) {
    EngineModel model;
    model.steps = m.steps;
    for (const Lab& l : m.lab) model.lab.push_back({l[0], l[1], l[2]});
    return model;
}

std::vector<std::uint8_t> engine_profile(const CurveKey& key, const ResourceMap& resources,
                                         const EngineProfileOptions& options) {
    // Monochrome set-ups are refused, since the tables below are built for four inks.
    if (key.mono) throw ToolError("profiles are made of colour set-ups (" + describe(key) + " is monochrome)", kExitUsage);
    if (options.labGrid < 2 || options.labGrid > 65) throw ToolError("a CIELAB grid takes 2 to 65 points a side", kExitUsage);
    const auto lut = resources.find(lut_number(key));
    if (lut == resources.end()) throw ToolError(describe(key) + ": the set has no lookup table " + std::to_string(lut_number(key)));
    // Parsed before measuring, so an unusable table fails before the engine prints anything.
    const Table table(lut->second);
    const EngineMeasurement m = measure_engine(key, resources, options.steps);

    Profile p(cmsCreateProfilePlaceholder(nullptr));
    if (!p) throw ToolError("LittleCMS cannot make a profile");
    cmsSetProfileVersion(p.get(), 4.3);
    cmsSetDeviceClass(p.get(), cmsSigOutputClass);
    cmsSetColorSpace(p.get(), cmsSigCmykData);
    cmsSetPCS(p.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(p.get(), INTENT_PERCEPTUAL);
    write_text_tag(p.get(), cmsSigProfileDescriptionTag, "kavrin " + describe(key) + " dpi, simulated print");
    write_text_tag(p.get(), cmsSigCopyrightTag, "No copyright, use freely");
    if (!cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ())) throw ToolError("LittleCMS cannot write the white point");

    // The samplers run entirely inside clut_pipeline, so the data they point to need only live
    // through that call.
    ForwardData forward{&m};
    const Pipeline toLab = clut_pipeline(4, 3, m.steps, sample_forward, &forward);
    Profile lab(cmsCreateLab4Profile(nullptr)), srgb(cmsCreate_sRGBProfile());
    // Relative colorimetric takes CIELAB white to sRGB white, so the paper's colour looks up the
    // table's white node. The handle has no owner, hence the catch below that deletes it before
    // rethrowing.
    cmsHTRANSFORM toRgb = cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!toRgb) throw ToolError("LittleCMS cannot link CIELAB to sRGB");
    BackwardData backward{&table, toRgb};
    Pipeline toInk;
    try {
        toInk = clut_pipeline(3, 4, options.labGrid, sample_backward, &backward);
    } catch (...) {
        cmsDeleteTransform(toRgb);
        throw;
    }
    cmsDeleteTransform(toRgb);
    // One rendering for every intent: the table is what the printer does
    // with an sRGB colour, whichever intent a proof asks for.
    if (!cmsWriteTag(p.get(), cmsSigAToB0Tag, toLab.get()) || !cmsWriteTag(p.get(), cmsSigBToA0Tag, toInk.get()) ||
        !cmsLinkTag(p.get(), cmsSigAToB1Tag, cmsSigAToB0Tag) || !cmsLinkTag(p.get(), cmsSigAToB2Tag, cmsSigAToB0Tag) ||
        !cmsLinkTag(p.get(), cmsSigBToA1Tag, cmsSigBToA0Tag) || !cmsLinkTag(p.get(), cmsSigBToA2Tag, cmsSigBToA0Tag))
        throw ToolError("LittleCMS cannot write the profile's tables");

    // The first save, with no buffer, only reports the size needed; the second writes the bytes.
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0) throw ToolError("LittleCMS cannot write the profile");
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(p.get(), bytes.data(), &size)) throw ToolError("LittleCMS cannot write the profile");
    bytes.resize(size);
    return bytes;
}

}  // namespace kavrin::driver
