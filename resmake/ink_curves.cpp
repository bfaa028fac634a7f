/*
 * Turns measured calibration text into per-ink level curves, neutral grey levels and a coarse RGB
 * correction field, and evaluates them. A CurveSet maps each engine set-up to one InkCurves, which
 * parse_curves builds line by line and format_curves writes back in the same line syntax. The
 * lookups are const and depend on what parsing establishes: greys in strictly rising input order,
 * and a field holding exactly fieldSize cubed points with red slowest. Code that fills an
 * InkCurves by hand must keep both rules.
 */
#include "ink_curves.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "builtin_resources.h"

namespace kavrin::driver {

namespace {
const char* kInkNames[4] = {"cyan", "magenta", "yellow", "black"};

// The name written after the resolution; none for the standard tables, so
// files from before table variants read as they did.
std::string variant_suffix(const CurveKey& k) {
    return k.tableVariant == kStandardTables ? "" : std::string(" ") + kTableVariantNames[k.tableVariant];
}
}  // namespace

// The 33 points are 8 apart except the last: 8 * 32 = 256 is capped to 255, so the final interval,
// 248 to 255, is 7 wide.
double curve_amount(int i) { return std::min(255.0, 8.0 * i); }

InkCurves InkCurves::identity() {
    InkCurves c;
    for (auto& ink : c.level)
        for (int i = 0; i < kCurvePoints; ++i) ink[i] = curve_amount(i);
    return c;
}

double InkCurves::apply(int ink, double amount) const {
    // Zero ink stays zero whatever level the curve holds at its first point.
    if (amount <= 0) return 0;
    const auto& l = level[static_cast<std::size_t>(ink)];
    if (amount >= 255) return l[kCurvePoints - 1];
    // The cap keeps i + 1 inside the curve. Amount 252 gives i = 31, between 248 and 255, and
    // lands 4/7 of the way; dividing by a1 - a0 instead of 8 allows for that shorter interval.
    const int i = std::min(kCurvePoints - 2, static_cast<int>(amount / 8));
    const double a0 = curve_amount(i), a1 = curve_amount(i + 1);
    return l[i] + (l[i + 1] - l[i]) * (amount - a0) / (a1 - a0);
}

bool InkCurves::grey_at(int input, std::array<double, 4>& out) const {
    // Nothing is extrapolated: an input outside the measured range returns false and leaves out
    // untouched. This check also guarantees that the scan below ends.
    if (grey.empty() || input < grey.front().first || input > grey.back().first) return false;
    std::size_t j = 0;
    while (grey[j].first < input) ++j;
    if (grey[j].first == input) {
        out = grey[j].second;
        return true;
    }
    // Here j is at least 1, because an input equal to the first grey has already returned.
    // Strictly rising inputs keep l1 - l0 above zero. With greys at 8 and 16, input 10 takes a
    // quarter of the step between them.
    const auto& [l0, v0] = grey[j - 1];
    const auto& [l1, v1] = grey[j];
    for (int k = 0; k < 4; ++k) out[k] = v0[k] + (v1[k] - v0[k]) * (input - l0) / double(l1 - l0);
    return true;
}

std::array<double, 4> InkCurves::field_at(int r, int g, int b) const {
    std::array<double, 4> out{};
    // field_level divides by fieldSize - 1, so a missing field has to leave here with zero
    // changes.
    if (fieldSize < 2) return out;
    int cell[3];
    double frac[3];
    const int in[3] = {r, g, b};
    for (int a = 0; a < 3; ++a) {
        // Stopping at fieldSize - 2 leaves a point above the cell. With fieldSize 3 the levels are
        // 0, 128 and 255: input 64 gives cell 0 and fraction 0.5, input 255 gives cell 1 and
        // fraction 1.
        int i = 0;
        while (i + 2 < fieldSize && field_level(i + 1) <= in[a]) ++i;
        cell[a] = i;
        frac[a] = double(in[a] - field_level(i)) / (field_level(i + 1) - field_level(i));
    }
    // Trilinear blend: bit a of corner picks the lower or upper neighbour on axis a, and the eight
    // weights sum to 1. The index is built red first, matching the field's storage order.
    for (int corner = 0; corner < 8; ++corner) {
        double w = 1;
        std::size_t at = 0;
        for (int a = 0; a < 3; ++a) {
            const int up = (corner >> a) & 1;
            w *= up ? frac[a] : 1 - frac[a];
            at = at * static_cast<std::size_t>(fieldSize) + static_cast<std::size_t>(cell[a] + up);
        }
        for (int k = 0; k < 4; ++k) out[k] += w * field[at][k];
    }
    return out;
}

std::string describe(const CurveKey& k) {
    return "kind " + std::to_string(k.kind) + (k.mono ? " mono " : " colour ") +
           std::to_string(k.xResolution) + "x" + std::to_string(k.yResolution) + variant_suffix(k);
}

std::string format_curves(const CurveSet& set, const std::string& header) {
    std::ostringstream s;
    // The header is written as it stands. For parse_curves to read the result, its lines must be
    // empty or start with '#', and the last must end with a newline.
    s << header;
    // Levels are rounded to one decimal, so a set read back can differ slightly from the one
    // written.
    s << std::fixed << std::setprecision(1);
    for (const auto& [key, curves] : set) {
        std::ostringstream head;
        head << key.kind << ' ' << (key.mono ? "mono" : "colour") << ' ' << key.xResolution << 'x'
             << key.yResolution << variant_suffix(key) << ' ';
        for (int ink = 0; ink < 4; ++ink) {
            // A mono set-up stores black alone; the other inks come back as identity curves when
            // parsed.
            if (key.mono && ink != 3) continue;
            s << head.str() << kInkNames[ink];
            for (double v : curves.level[ink]) s << ' ' << v;
            s << '\n';
        }
        if (curves.black > 0) s << head.str() << "darkest " << std::setprecision(2) << curves.black << std::setprecision(1) << '\n';
        // The points go out in storage order, which parse_curves relies on to place them. A field
        // that isn't empty needs its fieldSize set, as the divisions here use it.
        for (std::size_t i = 0; i < curves.field.size(); ++i) {
            const auto n = static_cast<std::size_t>(curves.fieldSize);
            const auto& d = curves.field[i];
            s << head.str() << "field " << curves.field_level(static_cast<int>(i / (n * n))) << ' '
              << curves.field_level(static_cast<int>(i / n % n)) << ' ' << curves.field_level(static_cast<int>(i % n))
              << ' ' << d[0] << ' ' << d[1] << ' ' << d[2] << ' ' << d[3] << '\n';
        }
        for (const auto& [input, levels] : curves.grey)
            s << head.str() << "grey " << input << ' ' << levels[0] << ' ' << levels[1] << ' '
              << levels[2] << ' ' << levels[3] << '\n';
    }
    return s.str();
}

CurveSet parse_curves(const std::string& text) {
    CurveSet set;
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // text.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error("calibration curves, line " + std::to_string(number) + ": " + why);
        };
        std::istringstream f(line);
        CurveKey key;
        std::string mode, res, ink;
        char x = 0;
        if (!(f >> key.kind >> mode >> res)) fail("expected kind, colour or mono, resolution");
        if (!has_own_tables(key.kind)) fail("kind must be one of " + own_table_kinds() + " (the kinds with tables of their own)");
        if (mode != "colour" && mode != "mono") fail("expected colour or mono, not " + mode);
        key.mono = mode == "mono";
        std::istringstream r(res);
        if (!(r >> key.xResolution >> x >> key.yResolution) || x != 'x') fail("resolution must be XxY");
        if (!(f >> ink)) fail("expected an ink name or grey");
        // The word after the resolution is either a variant name or already the ink. The search
        // skips entry 0, the standard tables, since their name is never written.
        const auto named = std::find(std::begin(kTableVariantNames) + 1, std::end(kTableVariantNames), ink);
        if (named != std::end(kTableVariantNames)) {
            key.tableVariant = static_cast<int>(named - std::begin(kTableVariantNames));
            if (!has_own_tables(key.kind, key.tableVariant, key.mono))
                fail(ink + ": the one table variant with tables of its own is dithered, kind 3 colour");
            if (!(f >> ink)) fail("expected an ink name or grey");
        }
        auto it = set.find(key);
        // A set-up starts from identity, so one given only grey or field lines still has usable
        // curves.
        if (it == set.end()) it = set.emplace(key, InkCurves::identity()).first;
        if (ink == "field") {
            // The coordinates are only checked for range; a point's place in the field comes from
            // the order of its lines.
            int rgb[3];
            std::array<double, 4> d{};
            for (int& v : rgb)
                if (!(f >> v) || v < 0 || v > 255) fail("expected a field point's red, green, blue 0..255");
            for (double& v : d)
                if (!(f >> v) || v < -255 || v > 255) fail("expected four level changes -255..255");
            it->second.field.push_back(d);
            continue;
        }
        if (ink == "darkest") {
            double L = 0;
            // Zero is refused because a black of 0 means not measured.
            if (!(f >> L) || L <= 0 || L >= 100) fail("expected the engine's black L* 0..100");
            it->second.black = L;
            continue;
        }
        if (ink == "grey") {
            int input = 0;
            std::array<double, 4> levels{};
            if (!(f >> input) || input < 0 || input > 254) fail("expected a grey input level 0..254");
            for (double& v : levels)
                if (!(f >> v) || v < 0 || v > 255) fail("expected four grey levels 0..255");
            auto& grey = it->second.grey;
            // grey_at's scan and its division both need strictly rising inputs, so a repeated
            // level is refused as well.
            if (!grey.empty() && grey.back().first >= input) fail("grey input levels must rise");
            grey.push_back({input, levels});
            continue;
        }
        const auto found = std::find(std::begin(kInkNames), std::end(kInkNames), ink);
        if (found == std::end(kInkNames)) fail("unknown ink " + ink);
        auto& levels = it->second.level[static_cast<std::size_t>(found - std::begin(kInkNames))];
        for (double& v : levels)
            if (!(f >> v) || v < 0 || v > 255) fail("expected " + std::to_string(kCurvePoints) + " levels 0..255");
        std::string extra;
        if (f >> extra) fail("more than " + std::to_string(kCurvePoints) + " levels");
    }
    // The cube can only be checked once the whole text is read, as lines of different set-ups may
    // be mixed. 4913 points give n = 17; 5000 stop at n = 18, whose cube is 5832, and throw.
    for (auto& [key, curves] : set) {
        if (curves.field.empty()) continue;
        int n = 2;
        while (static_cast<std::size_t>(n * n * n) < curves.field.size()) ++n;
        if (static_cast<std::size_t>(n * n * n) != curves.field.size())
            throw std::runtime_error("calibration curves: " + describe(key) + " has " +
                                     std::to_string(curves.field.size()) + " field points, not a cube");
        curves.fieldSize = n;
    }
    return set;
}

}  // namespace kavrin::driver
