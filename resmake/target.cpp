/*
 * Builds a calibration target for one engine set-up, prints it through the normal print chain and
 * turns readings of it into Lab colours. A list of ink levels is chosen first; each inked patch in
 * it is then printed as a small flat image through a table made for that patch, which bypasses the
 * usual colour conversion, and its dots are placed on a common sheet. The same list is written out
 * as chart tables and later checked against the measured table. A patch is known throughout by its
 * position in that list, so making, printing, describing and reading a target must all use the
 * same list and column count.
 */
#include "target.h"

#include <lcms2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "icc_lut.h"
#include "lut_resource.h"
#include "setups.h"
#include "resource_source.h"
#include "simulate.h"
#include "driver_error.h"

namespace kavrin::driver {

// Steps of 16 reach 240 at 15 and would give 256 at 16, so the last is held at 255.
int ramp_level(int i) { return std::min(255, i * 16); }

// Lists the patches in a fixed order: paper, single-ink ramps, greys with their neighbours, the
// ink cube, then grey inks under more black. The ramps and greys are kept as indices into levels,
// so anything inserted earlier must go in before those indices are taken. The levels are what the
// engine receives, after the ink curves. A monochrome set-up stops after the black ramp and does
// not open the profile.
TargetPatches target_patches(const CurveKey& key, const std::string& cmykProfile, const InkCurves& curves,
                             int steps) {
    // One step would divide by zero in level() below. The cube grows with the fourth power: 5
    // steps make 625 patches, 9 make 6561.
    if (steps < 2 || steps > 9) throw ToolError("a target's cube takes 2 to 9 steps a side", kExitUsage);
    TargetPatches t;
    // Paper comes first because read_ti3 takes its white from patch 0 and refuses a list that
    // starts with anything else.
    t.levels.push_back({0, 0, 0, 0});
    for (int ink = key.mono ? 3 : 0; ink < 4; ++ink) {
        // The ramps share the paper patch as their zero step instead of printing it again.
        t.ramps[ink].push_back(0);
        for (int i = 1; i < kRampSteps; ++i) {
            InkLevels l{};
            l[ink] = ramp_level(i);
            t.ramps[ink].push_back(static_cast<int>(t.levels.size()));
            t.levels.push_back(l);
        }
    }
    if (key.mono) return t;
    IccLutOptions o;
    o.outputProfile = cmykProfile;
    const IccTransform transform(o);
    for (std::uint8_t v : grid_levels(9)) {
        // White is the paper, already patch 0.
        if (v == 255) continue;
        std::array<double, 4> stored{};
        // A measured grey balance gives the four inks directly. Without one, the profile's
        // separation of the grey is passed through the ink curves, which yields levels of the same
        // sort.
        if (!curves.grey_at(v, stored)) {
            const auto ink = transform.cmyk(v, v, v);
            for (int k = 0; k < 4; ++k) stored[k] = curves.apply(k, ink[k]);
        }
        InkLevels grey{};
        for (int k = 0; k < 4; ++k) grey[k] = static_cast<int>(std::lround(stored[k]));
        // Slot 0 is the grey itself, slot k + 1 the same grey with only ink k moved, so the effect
        // of one ink can be told from a pair of patches.
        std::array<int, 5> at{};
        at[0] = static_cast<int>(t.levels.size());
        t.levels.push_back(grey);
        for (int k = 0; k < 4; ++k) {
            InkLevels moved = grey;
            // An ink too near full to go up is moved down instead, so a user of these patches must
            // take the sign of the step from the levels.
            moved[k] += moved[k] + kGreyStep <= 255 ? kGreyStep : -kGreyStep;
            at[k + 1] = static_cast<int>(t.levels.size());
            t.levels.push_back(moved);
        }
        t.greys.push_back(at);
        t.greyInputs.push_back(v);
    }
    // Spreads the steps evenly over 0..255 with rounding: 5 steps give 0, 64, 128, 191 and 255.
    const auto level = [&](int i) { return (i * 255 + (steps - 1) / 2) / (steps - 1); };
    for (int k = 0; k < steps; ++k)
        for (int c = 0; c < steps; ++c)
            for (int m = 0; m < steps; ++m)
                for (int y = 0; y < steps; ++y) t.levels.push_back({level(c), level(m), level(y), level(k)});
    // Each grey's CMY under a ramp of black: near-neutral patches wherever a
    // profile's black generation puts its greys.  Under heavy black the
    // engines' colour is far from smooth in the ink levels, which the cube's
    // few black levels cannot show.
    for (const auto& at : t.greys) {
        // Copied, not referenced: the push_back below can reallocate levels.
        const InkLevels grey = t.levels[static_cast<std::size_t>(at[0])];
        for (std::uint8_t k : grid_levels(kNeutralBlacks)) t.levels.push_back({grey[0], grey[1], grey[2], k});
    }
    return t;
}

namespace {

// The probe table's axis is {0, z, 255}: full ink at 0, none from z on,
// linear between (as the library's tetrahedral step truncates it).  z is
// the engine's last grid level below white, so no grid node the engine
// re-grids to, or dithers a patch between, holds stray ink.
int zero_pixel(int kind) { return engine_of(kind) == Engine::A ? 244 : 247; }
// Whole-number division rounds down: with z 247, pixel 232 gives 255 * 15 / 247 = 15 and pixel 231
// gives 16.
int probe_level(int v, int z) { return v >= z ? 0 : 255 * (z - v) / z; }
// Inverts probe_level: the highest pixel near the linear estimate that prints at least the level.
// For level 16 and z 247 the estimate rounds to 232, which gives 15, so it steps down to 231.
// There are fewer pixels than levels, so some levels come out one higher: 31 has no pixel of its
// own and prints as 32.
int probe_pixel(int level, int z) {
    int v = static_cast<int>(std::lround(z - level * double(z) / 255.0));
    while (v > 0 && probe_level(v, z) < level) --v;
    return v;
}

// A table printing C, M, Y from red, green and blue (probe_level) and
// black at a constant level; for monochrome, black from the grey.
std::vector<std::uint8_t> patch_table(bool mono, int black, int z) {
    // Three nodes a side are enough because the ink is linear between 0 and z and flat from there
    // to 255. Red is the outermost loop and blue the innermost, the order the diagonal offset
    // below depends on.
    LutResource lut;
    lut.gridSize = 3;
    lut.axis = {0, static_cast<std::uint8_t>(z), 255};
    for (int r : lut.axis)
        for (int g : lut.axis)
            for (int b : lut.axis) {
                std::array<std::uint8_t, 4> v{};
                if (mono) {
                    // Monochrome patches have equal red, green and blue, so ink is put on the grey
                    // nodes alone.
                    v[3] = static_cast<std::uint8_t>(r == g && g == b ? probe_level(r, z) : 0);
                } else {
                    v = {static_cast<std::uint8_t>(probe_level(r, z)), static_cast<std::uint8_t>(probe_level(g, z)),
                         static_cast<std::uint8_t>(probe_level(b, z)), static_cast<std::uint8_t>(black)};
                }
                lut.grid.insert(lut.grid.end(), v.begin(), v.end());
            }
    for (std::size_t i = 0; i < lut.axis.size(); ++i) {
        lut.blackOnly.push_back(static_cast<std::uint8_t>(mono ? probe_level(lut.axis[i], z) : black));
        // Point (1, 1, 1) is entry 13, at byte 52 with four inks an entry. The grey tables are
        // copied from the grid's diagonal so that a grey pixel gets the same inks whichever table
        // it is looked up in.
        const auto at = static_cast<long>(((i * 3 + i) * 3 + i) * 4);  // grid point (i, i, i)
        lut.composite.insert(lut.composite.end(), lut.grid.begin() + at, lut.grid.begin() + at + 4);
    }
    return encode_lut(lut);
}

// The leftmost dot is the top bit of its byte: x = 10 sets 0x20 in byte 1. The bit is ORed in, so
// dots already set in the byte stay.
void set_dot(BitPlane& p, int x, int y) {
    p.row(y)[x >> 3] = static_cast<std::uint8_t>(p.row(y)[x >> 3] | (0x80 >> (x & 7)));
}

constexpr int kPatchPixels = 8;  // a patch's side in input pixels

}  // namespace

// Black is fixed for the whole table, so a colour patch needs the table made for its own black
// level. For monochrome the argument has no effect, as black then follows the pixel.
std::vector<std::uint8_t> level_probe_table(const CurveKey& key, int black) {
    return patch_table(key.mono, black, zero_pixel(key.kind));
}

// The pixel that prints these levels through level_probe_table. In colour it carries cyan, magenta
// and yellow, and l[3] must be given to the table instead; in monochrome all three channels carry
// black.
std::array<std::uint8_t, 3> level_probe_colour(const CurveKey& key, const InkLevels& l) {
    const int z = zero_pixel(key.kind);
    return {static_cast<std::uint8_t>(probe_pixel(key.mono ? l[3] : l[0], z)),
            static_cast<std::uint8_t>(probe_pixel(key.mono ? l[3] : l[1], z)),
            static_cast<std::uint8_t>(probe_pixel(key.mono ? l[3] : l[2], z))};
}

// Settings that print a patch on the same kernel the set-up's own table is measured through. The
// halftone variant and the table variant are separate settings, and both follow from the key.
PrintSettings measuring_settings(const CurveKey& key, double ppi) {
    PrintSettings s;
    s.kind = key.kind;
    s.mono = key.mono;
    s.xResolution = key.xResolution;
    s.yResolution = key.yResolution;
    s.variant = measured_variant(key);
    s.color.tableVariant = key.tableVariant;
    s.ppi = ppi;
    if (key.mono) s.color.tableNumber = 1;
    return s;
}

// Prints the patches row by row, layout.columns to a row, at the resolution of the key. The base
// set supplies the halftone resources; its lookup tables are left out so that none can stand in
// for a patch's own. layout.columns and layout.patchInches must be above zero, since both are
// divisors.
TargetPrint print_target(const CurveKey& key, const std::vector<InkLevels>& patches, const TargetLayout& layout,
                         const ResourceMap& base) {
    // The patch's 8 pixels are stretched over patchInches: at 0.25 inch that is 32 pixels an inch.
    const PrintSettings s = measuring_settings(key, kPatchPixels / layout.patchInches);
    ResourceMap halftone;  // without the lookup tables, which each patch replaces
    for (const auto& [number, bytes] : base)
        if (number < 100 || number > 199) halftone[number] = bytes;
    const std::int32_t lutNumber = lut_number(key);

    TargetPrint out;
    const auto dots = dot_grid(s, kPatchPixels, kPatchPixels);
    out.patchDots[0] = dots[0];
    out.patchDots[1] = dots[1];
    // The gap is converted with each axis's own resolution, so it stays square on paper when the
    // dots are 2:1.
    out.pitchDots[0] = dots[0] + static_cast<int>(std::lround(layout.gapInches * key.xResolution));
    out.pitchDots[1] = dots[1] + static_cast<int>(std::lround(layout.gapInches * key.yResolution));
    const int count = static_cast<int>(patches.size());
    // Rounded up for a part-filled last row: 25 patches in 10 columns take 3 rows.
    out.rows = (count + layout.columns - 1) / layout.columns;
    out.print.width = layout.columns * out.pitchDots[0];
    out.print.height = out.rows * out.pitchDots[1];
    for (int k = 0; k < (key.mono ? 1 : 4); ++k) out.print.planes.emplace_back(out.print.width, out.print.height);

    for (int i = 0; i < count; ++i) {
        const InkLevels& l = patches[static_cast<std::size_t>(i)];
        // A patch without ink keeps its place on the sheet, so the positions of those after it do
        // not shift.
        if (l == InkLevels{}) continue;  // paper
        RgbImage img(kPatchPixels, kPatchPixels);
        const int z = zero_pixel(key.kind);
        const std::uint8_t px[3] = {static_cast<std::uint8_t>(probe_pixel(key.mono ? l[3] : l[0], z)),
                                    static_cast<std::uint8_t>(probe_pixel(key.mono ? l[3] : l[1], z)),
                                    static_cast<std::uint8_t>(probe_pixel(key.mono ? l[3] : l[2], z))};
        for (int y = 0; y < kPatchPixels; ++y)
            for (int x = 0; x < kPatchPixels; ++x) std::copy_n(px, 3, img.at(x, y));
        // A fresh copy for each patch, as the set is moved into the source below and the next
        // patch needs the halftone resources again.
        ResourceMap set = halftone;
        set[lutNumber] = patch_table(key.mono, l[3], z);
        const PrintResult r = print_image(img, s, ResourceSource(std::move(set)));
        const int x0 = (i % layout.columns) * out.pitchDots[0], y0 = (i / layout.columns) * out.pitchDots[1];
        for (std::size_t k = 0; k < r.planes.size(); ++k)
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    if (r.planes[k].dot(x, y)) set_dot(out.print.planes[k], x0 + x, y0 + y);
    }
    // Counted over the finished sheet, so the totals hold the dots of all patches together.
    for (std::size_t k = 0; k < out.print.planes.size(); ++k)
        for (std::uint8_t b : out.print.planes[k].bits) out.print.dots[k] += static_cast<unsigned>(std::popcount(b));
    return out;
}

// Strips run A to Z, then AA, AB and on. There is no zero letter, hence the - 1 at each carry:
// index 265 in 10 columns is strip 26, which becomes AA, and the sixth patch in it, so AA6.
std::string patch_location(int index, int columns) {
    int strip = index / columns;
    std::string letters;
    do {
        letters.insert(letters.begin(), static_cast<char>('A' + strip % 26));
        strip = strip / 26 - 1;
    } while (strip >= 0);
    return letters + std::to_string(index % columns + 1);
}

namespace {

std::string number(double v) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(4) << v;
    return s.str();
}

// Levels go out as percentages: 255 is 100.0000 and 128 is 50.1961.
void put_device(std::vector<std::string>& row, const InkLevels& l) {
    for (int k = 0; k < 4; ++k) row.push_back(number(l[k] * 100.0 / 255.0));
}

const char* kDeviceFields[4] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};

// Reads the patches off a simulated picture of the sheet, in list order. columns must be the
// number the sheet was printed with, or the boxes fall on other patches.
std::vector<Lab> simulated_readings(const TargetPrint& t, int count, int columns) {
    // Three dots a pixel: each patch is read over its middle, clear of the
    // gap and of the dot spread at its edges.
    const int w = std::max(1, t.print.width / 3), h = std::max(1, t.print.height / 3);
    const RgbImage sim = simulate_print(t.print, w, h);
    const LabConverter lab;
    std::vector<Lab> out;
    for (int i = 0; i < count; ++i) {
        // Multiplied before dividing, so rounding does not add up across the sheet: with a pitch
        // of 100 dots, column 3 starts at pixel 100, not 99.
        const int x0 = (i % columns) * t.pitchDots[0] / 3, y0 = (i / columns) * t.pitchDots[1] / 3;
        const int pw = t.patchDots[0] / 3, ph = t.patchDots[1] / 3;
        // A fifth is left off each side: a patch 30 pixels wide is read from 6 to 24.
        out.push_back(lab.patch_lab(sim, x0 + pw / 5, y0 + ph / 5, x0 + pw - pw / 5, y0 + ph - ph / 5));
    }
    return out;
}

// Scaled so that L* 100 has Y = 100, the scale simulated_ti3 writes.
std::array<double, 3> xyz_of(const Lab& l) {
    const cmsCIELab lab{l[0], l[1], l[2]};
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    return {xyz.X * 100, xyz.Y * 100, xyz.Z * 100};
}

CgatsTable device_table(const char* kind, const char* descriptor) {
    CgatsTable t;
    t.kind = kind;
    t.keywords = {{"DESCRIPTOR", descriptor}, {"ORIGINATOR", "kavrin target"}};
    return t;
}

}  // namespace

// Describes the chart for the measuring software. A row of the sheet is one strip, read as one
// pass, so columns must match the layout that was printed.
CgatsTable target_ti2(const std::vector<InkLevels>& patches, int columns) {
    CgatsTable t = device_table("CTI2", "Argyll Calibration Target chart information 2");
    const int strips = (static_cast<int>(patches.size()) + columns - 1) / columns;
    t.keywords.insert(t.keywords.end(), {{"TARGET_INSTRUMENT", "GretagMacbeth i1 Pro"},
                                         {"APPROX_WHITE_POINT", "96.420000 100.000000 82.490000"},
                                         {"COLOR_REP", "CMYK"},
                                         {"STEPS_IN_PASS", std::to_string(columns)},
                                         {"PASSES_IN_STRIPS2", std::to_string(strips)},
                                         {"STRIP_INDEX_PATTERN", "A-Z, A-Z"},
                                         {"PATCH_INDEX_PATTERN", "0-9,@-9,@-9;1-999"},
                                         {"INDEX_ORDER", "STRIP_THEN_PATCH"}});
    t.fields = {"SAMPLE_ID", "SAMPLE_LOC", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    for (std::size_t i = 0; i < patches.size(); ++i) {
        std::vector<std::string> row{std::to_string(i + 1), patch_location(static_cast<int>(i), columns)};
        put_device(row, patches[i]);
        t.rows.push_back(row);
    }
    return t;
}

// Stands in for a measurement: the rows have the ink and XYZ fields read_ti3 looks for, in the
// order of patches, with the colours taken from the simulated print.
CgatsTable simulated_ti3(const TargetPrint& target, const std::vector<InkLevels>& patches, int columns) {
    CgatsTable t = device_table("CTI3", "Argyll Calibration Target chart information 3");
    t.keywords.insert(t.keywords.end(), {{"DEVICE_CLASS", "OUTPUT"}, {"COLOR_REP", "CMYK_XYZ"}});
    t.fields = {"SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "XYZ_X", "XYZ_Y", "XYZ_Z"};
    const auto readings = simulated_readings(target, static_cast<int>(patches.size()), columns);
    for (std::size_t i = 0; i < patches.size(); ++i) {
        std::vector<std::string> row{std::to_string(i + 1)};
        put_device(row, patches[i]);
        for (double v : xyz_of(readings[i])) row.push_back(number(v));
        t.rows.push_back(row);
    }
    return t;
}

// Turns a measured table into one Lab colour a patch, in the order of patches, so the target's
// ramp and grey indices apply to the result. Rows are matched by position and checked by their ink
// values; SAMPLE_ID is not consulted. Anything that does not fit throws ToolError, with name
// telling which reading it was.
std::vector<Lab> read_ti3(const CgatsTable& ti3, const std::vector<InkLevels>& patches, const std::string& name) {
    int device[4];
    for (int k = 0; k < 4; ++k) {
        device[k] = ti3.field(kDeviceFields[k]);
        if (device[k] < 0) throw ToolError(name + ": no " + kDeviceFields[k] + " field: not the reading of a CMYK target");
    }
    const int X = ti3.field("XYZ_X"), Y = ti3.field("XYZ_Y"), Z = ti3.field("XYZ_Z");
    const int L = ti3.field("LAB_L"), A = ti3.field("LAB_A"), B = ti3.field("LAB_B");
    // XYZ is used when all three fields are there, even if Lab is given too.
    const bool xyz = X >= 0 && Y >= 0 && Z >= 0;
    if (!xyz && (L < 0 || A < 0 || B < 0))
        throw ToolError(name + ": no measurements: neither XYZ_X, XYZ_Y, XYZ_Z nor LAB_L, LAB_A, LAB_B");
    if (ti3.rows.size() != patches.size())
        throw ToolError(name + ": " + std::to_string(ti3.rows.size()) + " patches, the target has " +
                        std::to_string(patches.size()) +
                        " (was it made with the same kind, resolution and --steps?)");
    if (patches.empty() || patches[0] != InkLevels{}) throw ToolError(name + ": the target's first patch is not paper");
    // The whole text has to be one finite number: an empty field, trailing characters, infinity
    // and NaN are refused.
    auto value = [&](std::size_t row, int field) {
        const std::string& v = ti3.rows[row][static_cast<std::size_t>(field)];
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        if (end == v.c_str() || *end != '\0' || !std::isfinite(d))
            throw ToolError(name + ": patch " + std::to_string(row + 1) + ": " + ti3.fields[static_cast<std::size_t>(field)] +
                            " is not a number: " + v);
        return d;
    };
    std::vector<Lab> out;
    std::array<double, 3> white{};
    for (std::size_t i = 0; i < patches.size(); ++i) {
        // Neighbouring levels lie 100 / 255 = 0.39 % apart, so 0.05 allows for rounding in the
        // file and still tells one level from the next.
        for (int k = 0; k < 4; ++k)
            if (std::abs(value(i, device[k]) - patches[i][k] * 100.0 / 255.0) > 0.05)
                throw ToolError(name + ": patch " + std::to_string(i + 1) + " has other ink values than the target's (" +
                                kDeviceFields[k] + " " + ti3.rows[i][static_cast<std::size_t>(device[k])] + ")");
        std::array<double, 3> m{};
        if (xyz) {
            m = {value(i, X), value(i, Y), value(i, Z)};
        } else {
            m = xyz_of({value(i, L), value(i, A), value(i, B)});
        }
        // The first row sets the white that the later rows, and the row itself, are divided by, so
        // its three values must be above zero. Paper therefore comes out as L* 100 with a* and b*
        // zero.
        if (i == 0) {
            white = m;
            if (white[0] <= 0 || white[1] <= 0 || white[2] <= 0)
                throw ToolError(name + ": the paper patch (the first) reads no light");
        }
        // relative to the paper, as the profile's colours are
        const cmsCIEXYZ rel{m[0] / white[0] * cmsD50_XYZ()->X, m[1] / white[1] * cmsD50_XYZ()->Y,
                            m[2] / white[2] * cmsD50_XYZ()->Z};
        cmsCIELab lab;
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &rel);
        out.push_back({lab.L, lab.a, lab.b});
    }
    return out;
}

}  // namespace kavrin::driver
