/*
 * Predicts the Lab colour of four ink levels from a measured grid, and converts sets of such grids
 * to and from text. Between grid points the colour is a four-way linear blend, corrected where a
 * cell is cut by a crease, the line on which the dot coverages of an ink and black add up to 1.
 * The grids are stored with cyan slowest and black fastest, and lookup, writer and parser all
 * depend on that order. The text does not hold the creases: the parser derives them from the
 * set-up's key.
 */
#include "engine_model.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "setups.h"

namespace kavrin::driver {

// Coverage is the level divided by a dot size that runs from 2.55 * toneAtZero near level 0 to
// 2.55 * toneAtFull at 255, along a square curve. With tones 200 and 100, level 127.5 gives (6375
// + 25500) / 100 = 318.75, so a coverage of 0.4. The result is not capped: a toneAtFull of 50
// gives 2 at full level. A dot size of zero or less counts as full coverage.
double dot_coverage(double level, int toneAtZero, int toneAtFull) {
    if (level <= 0) return 0;
    const double dot = ((255 - level) * (255 - level) * (toneAtZero - toneAtFull) / 255 + 255.0 * toneAtFull) / 100;
    return dot > 0 ? level / dot : 1.0;
}

// Bit i says that ink i has a crease with black: 7 is cyan, magenta and yellow, 5 is cyan and
// yellow without magenta. 0 makes EngineModel::at blend plainly.
unsigned dither_creases(const CurveKey& key) {
    if (key.kind != 3 || key.mono) return 0;
    return key.tableVariant == kDitheredTables ? 7u : 5u;
}

namespace {

// Which side of the crease of ink levels a and black k lie on: -1, 0 on it, 1.
int crease_side(double a, double k) {
    // Coverages 0.6 and 0.5 add up to 1.1, which is side 1. The small margin keeps rounding from
    // putting a point on the crease to one side.
    const double s = dot_coverage(a) + dot_coverage(k) - 1;
    return s > 1e-9 ? 1 : s < -1e-9 ? -1 : 0;
}

// Where the levels fall in the grid: at is the lower corner, f the fraction of a step above it, v
// the levels clamped to 0..255. The order is cyan, magenta, yellow, black.
struct Cell {
    int at[4];
    double f[4], v[4];
};

}  // namespace

std::array<double, 3> EngineModel::at(const std::array<double, 4>& levels) const {
    Cell cell;
    for (int k = 0; k < 4; ++k) {
        cell.v[k] = std::clamp(levels[k], 0.0, 255.0);
        const double u = cell.v[k] * (steps - 1) / 255.0;
        // With 17 steps, level 100 gives u = 6.27: corner 6, fraction 0.27. Level 255 gives u =
        // 16, which is held at corner 15 with fraction 1, so that corner + 1 stays inside the
        // grid. This needs at least two steps.
        cell.at[k] = std::min(static_cast<int>(u), steps - 2);
        cell.f[k] = u - cell.at[k];
    }
    const auto n = static_cast<std::size_t>(steps);
    auto point = [&](const int (&p)[4]) -> const std::array<double, 3>& {
        std::size_t index = 0;
        for (int k = 0; k < 4; ++k) index = index * n + static_cast<std::size_t>(p[k]);
        return lab[index];
    };
    std::array<double, 3> plain{};
    // The 16 corners of the cell, cyan in the highest bit and black in the lowest. The weights add
    // up to 1, and on a grid point the measured colour comes back unchanged.
    for (int corner = 0; corner < 16; ++corner) {
        double w = 1;
        int p[4];
        for (int k = 0; k < 4; ++k) {
            const int up = (corner >> (3 - k)) & 1;
            w *= up ? cell.f[k] : 1 - cell.f[k];
            p[k] = cell.at[k] + up;
        }
        if (w == 0) continue;
        for (int q = 0; q < 3; ++q) plain[q] += w * point(p)[q];
    }
    if (creasesWithBlack == 0) return plain;

    // Each crease the cell straddles adds what blending across it missed:
    // the blend of the cell's corners in the plane of the ink and black,
    // those across the crease from the levels asked for extrapolated from
    // those on their side, less the plain blend.
    std::array<double, 3> out = plain;
    for (int ink = 0; ink < 3; ++ink) {
        if (!(creasesWithBlack & (1u << ink))) continue;
        const int side = crease_side(cell.v[ink], cell.v[3]);
        if (side == 0) continue;
        bool across[2][2];
        int count = 0;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
                const int s = crease_side(grid_step(cell.at[ink] + a), grid_step(cell.at[3] + b));
                // A corner on the crease itself belongs to both sides and keeps its measured
                // value. If no corner lies across, the plain blend already stays on one side and
                // needs no correction.
                across[a][b] = s != 0 && s != side;
                count += across[a][b];
            }
        if (count == 0) continue;
        const int o1 = ink == 0 ? 1 : 0, o2 = ink == 2 ? 1 : 2;  // the other two inks
        std::array<double, 3> creased{};
        // The plane of this ink and black is corrected once for each of the four corners of the
        // other two inks, weighted by wo. These weights and those of the plane multiply to the
        // ones of the plain blend, so corners left as measured cancel out in the final difference.
        for (int other = 0; other < 4; ++other) {
            const int u1 = other >> 1, u2 = other & 1;
            const double wo = (u1 ? cell.f[o1] : 1 - cell.f[o1]) * (u2 ? cell.f[o2] : 1 - cell.f[o2]);
            if (wo == 0) continue;
            // the grid point at plane offsets (a, b) from the cell's corner
            auto grid = [&](int a, int b) -> const std::array<double, 3>& {
                int p[4];
                p[o1] = cell.at[o1] + u1;
                p[o2] = cell.at[o2] + u2;
                p[ink] = cell.at[ink] + a;
                p[3] = cell.at[3] + b;
                return point(p);
            };
            auto inside = [&](int a, int b) {
                return cell.at[ink] + a >= 0 && cell.at[ink] + a < steps && cell.at[3] + b >= 0 && cell.at[3] + b < steps;
            };
            std::array<double, 3> V[2][2];
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) V[a][b] = grid(a, b);
            // With 60 and 50 at the two neighbours and 70 at the opposite corner, the corner
            // across becomes 60 + 50 - 70 = 40, whatever was measured there.
            if (count == 1) {
                // the other three span the side's plane
                for (int a = 0; a < 2; ++a)
                    for (int b = 0; b < 2; ++b)
                        if (across[a][b])
                            for (int q = 0; q < 3; ++q) V[a][b][q] = V[1 - a][b][q] + V[a][1 - b][q] - V[1 - a][1 - b][q];
            } else if (count == 2) {
                // an edge across: each of its corners along the edge on the
                // side, from the grid point beyond that edge
                for (int a = 0; a < 2; ++a)
                    for (int b = 0; b < 2; ++b) {
                        if (!across[a][b]) continue;
                        // If the corner with the other black step is across too, the edge runs
                        // along black and the way back to the side is along the ink; otherwise it
                        // is along black. With 50 at the near point and 60 at the one beyond, the
                        // corner becomes 2 * 50 - 60 = 40. At the border of the grid there is no
                        // point beyond, and the measured value stays.
                        const bool alongInk = across[a][1 - b];
                        const int da = alongInk ? (a ? -1 : 1) : 0, db = alongInk ? 0 : (b ? -1 : 1);
                        if (!inside(a + 2 * da, b + 2 * db)) continue;
                        const auto& near = grid(a + da, b + db);
                        const auto& far = grid(a + 2 * da, b + 2 * db);
                        for (int q = 0; q < 3; ++q) V[a][b][q] = 2 * near[q] - far[q];
                    }
            } else {
                // one corner on the side: the others along its slopes beyond the cell
                for (int a = 0; a < 2; ++a)
                    for (int b = 0; b < 2; ++b) {
                        if (across[a][b]) continue;
                        // The neighbours just outside the cell, on the side away from the crease:
                        // for a = 0 that is offset -1, for a = 1 offset 2. With 80 outside and 70
                        // at the corner, si is -10 and the corner one ink step on becomes 60. Both
                        // slopes are needed, so at the border the measured values stay.
                        const int na = a ? 2 : -1, nb = b ? 2 : -1;
                        if (!inside(na, b) || !inside(a, nb)) continue;
                        const auto& alongInk = grid(na, b);
                        const auto& alongBlack = grid(a, nb);
                        for (int q = 0; q < 3; ++q) {
                            const double si = V[a][b][q] - alongInk[q], sk = V[a][b][q] - alongBlack[q];
                            V[1 - a][b][q] = V[a][b][q] + si;
                            V[a][1 - b][q] = V[a][b][q] + sk;
                            V[1 - a][1 - b][q] = V[a][b][q] + si + sk;
                        }
                    }
            }
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    const double w = wo * (a ? cell.f[ink] : 1 - cell.f[ink]) * (b ? cell.f[3] : 1 - cell.f[3]);
                    for (int q = 0; q < 3; ++q) creased[q] += w * V[a][b][q];
                }
        }
        // Adding the difference and not the creased blend itself lets several inks correct the
        // same colour, each measured against the same plain blend.
        for (int q = 0; q < 3; ++q) out[q] += creased[q] - plain[q];
    }
    return out;
}

namespace {
std::string key_text(const CurveKey& key) {
    std::ostringstream s;
    s << key.kind << ' ' << (key.mono ? "mono" : "colour") << ' ' << key.xResolution << 'x' << key.yResolution;
    if (key.tableVariant != kStandardTables) s << ' ' << kTableVariantNames[key.tableVariant];
    return s.str();
}
}  // namespace

// For parse_engine_models to read the result, the lines of header must start with # or be empty,
// and the last must end in a newline. Values are rounded to one decimal.
std::string format_engine_models(const EngineModelSet& set, const std::string& header) {
    std::ostringstream s;
    s << header << std::fixed << std::setprecision(1);
    for (const auto& [key, model] : set) {
        // square dots print alike at 360 and 720 dpi, 2:1 dots at 720x360
        // and 1440x720: a grid already written is named, not repeated
        const auto same = std::find_if(set.begin(), set.find(key), [&](const auto& e) {
            return e.first.kind == key.kind && e.first.tableVariant == key.tableVariant && e.second.steps == model.steps &&
                   e.second.lab == model.lab;
        });
        if (same != set.find(key)) {
            s << key_text(key) << " same " << same->first.xResolution << 'x' << same->first.yResolution << '\n';
            continue;
        }
        const auto n = static_cast<std::size_t>(model.steps);
        for (std::size_t row = 0; row < n * n * n; ++row) {
            // The row number split into its cyan, magenta and yellow steps: with 17 steps, row 300
            // is 1 0 11, as 289 + 0 + 11 = 300.
            s << key_text(key) << " grid " << row / (n * n) << ' ' << row / n % n << ' ' << row % n;
            for (std::size_t k = 0; k < n; ++k)
                for (double v : model.lab[row * n + k]) s << ' ' << v;
            s << '\n';
        }
    }
    return s.str();
}

EngineModelSet parse_engine_models(const std::string& text) {
    EngineModelSet set;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error("engine grids, line " + std::to_string(number) + ": " + why);
        };
        std::istringstream f(line);
        CurveKey key;
        std::string mode, res, word;
        char x = 0;
        if (!(f >> key.kind >> mode >> res)) fail("expected kind, colour, resolution");
        if (!has_own_tables(key.kind) || mode != "colour") fail("expected a colour set-up of a kind with tables");
        std::istringstream r(res);
        if (!(r >> key.xResolution >> x >> key.yResolution) || x != 'x') fail("resolution must be XxY");
        if (!(f >> word)) fail("expected grid or same");
        if (word != "grid" && word != "same") {
            // The search starts after the first name, since key_text writes no name for the
            // standard tables.
            const auto named = std::find(std::begin(kTableVariantNames) + 1, std::end(kTableVariantNames), word);
            if (named == std::end(kTableVariantNames)) fail("unknown table variant " + word);
            key.tableVariant = static_cast<int>(named - std::begin(kTableVariantNames));
            if (!(f >> word) || (word != "grid" && word != "same")) fail("expected grid or same");
        }
        if (word == "same") {
            // The source shares kind and table variant and differs in resolution alone, so its
            // creases are right for this set-up as well and are copied with the grid.
            CurveKey from = key;
            std::string extra;
            std::istringstream other(f >> res ? res : "");
            if (!(other >> from.xResolution >> x >> from.yResolution) || x != 'x' || (f >> extra))
                fail("expected the resolution whose grid this set-up shares");
            const auto found = set.find(from);
            const auto n = found == set.end() ? 0 : static_cast<std::size_t>(found->second.steps);
            if (found == set.end() || from == key || found->second.lab.size() != n * n * n * n)
                fail("same: " + describe(from) + " has no whole grid before this line");
            if (set.count(key)) fail(describe(key) + " has a grid already");
            set[key] = found->second;
            continue;
        }
        int cmy[3];
        for (int& v : cmy)
            if (!(f >> v) || v < 0 || v > 16) fail("expected the grid point's cyan, magenta, yellow steps 0..16");
        std::vector<double> values;
        for (double v; f >> v;) values.push_back(v);
        // Reading stops at the end of the line or at a word that is no number; only the first sets
        // eof.
        if (!f.eof()) fail("expected L* a* b* triples");
        if (values.size() % 3 != 0 || values.size() < 6 || values.size() > 51)
            fail("expected 2 to 17 L* a* b* triples, one for each black step");
        EngineModel& m = set[key];
        m.creasesWithBlack = dither_creases(key);
        const int steps = static_cast<int>(values.size() / 3);
        if (m.steps == 0) m.steps = steps;
        if (m.steps != steps) fail("the grid's rows must all have " + std::to_string(m.steps) + " black steps");
        const auto n = static_cast<std::size_t>(steps);
        // The colours stored so far, divided by n, give the row that must come next, so a gap, a
        // repeat or a row too many is refused. The steps are also checked one by one, because with
        // 5 steps the row 0 0 5 would have the same number as 0 1 0.
        const std::size_t row = (static_cast<std::size_t>(cmy[0]) * n + static_cast<std::size_t>(cmy[1])) * n +
                                static_cast<std::size_t>(cmy[2]);
        if (cmy[0] >= steps || cmy[1] >= steps || cmy[2] >= steps || row != m.lab.size() / n)
            fail("grid rows must come in order, cyan slowest");
        for (std::size_t k = 0; k < n; ++k) {
            const std::array<double, 3> lab{values[3 * k], values[3 * k + 1], values[3 * k + 2]};
            if (!(lab[0] >= 0 && lab[0] <= 100) || std::abs(lab[1]) > 200 || std::abs(lab[2]) > 200)
                fail("L* must be 0..100, a* and b* -200..200");
            m.lab.push_back(lab);
        }
    }
    // A grid cut short shows only after the last line, as nothing marks the end of a set-up's
    // rows. EngineModel::at computes its indices from steps without a check, so it needs the whole
    // grid.
    for (const auto& [key, m] : set) {
        const auto n = static_cast<std::size_t>(m.steps);
        if (m.lab.size() != n * n * n * n)
            throw std::runtime_error("engine grids: " + describe(key) + " has " + std::to_string(m.lab.size() / n) +
                                     " of its " + std::to_string(n * n * n) + " rows");
    }
    return set;
}

}  // namespace kavrin::driver
