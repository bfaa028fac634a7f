#include "engine_model.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "setups.h"

namespace kavrin::driver {

std::array<double, 3> EngineModel::at(const std::array<double, 4>& levels) const {
    int cell[4];
    double f[4];
    for (int k = 0; k < 4; ++k) {
        const double u = std::clamp(levels[k], 0.0, 255.0) * (steps - 1) / 255.0;
        cell[k] = std::min(static_cast<int>(u), steps - 2);
        f[k] = u - cell[k];
    }
    std::array<double, 3> out{};
    for (int corner = 0; corner < 16; ++corner) {
        double w = 1;
        std::size_t index = 0;
        for (int k = 0; k < 4; ++k) {
            const int up = (corner >> (3 - k)) & 1;
            w *= up ? f[k] : 1 - f[k];
            index = index * static_cast<std::size_t>(steps) + static_cast<std::size_t>(cell[k] + up);
        }
        if (w == 0) continue;
        for (int q = 0; q < 3; ++q) out[q] += w * lab[index][q];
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
            const auto named = std::find(std::begin(kTableVariantNames) + 1, std::end(kTableVariantNames), word);
            if (named == std::end(kTableVariantNames)) fail("unknown table variant " + word);
            key.tableVariant = static_cast<int>(named - std::begin(kTableVariantNames));
            if (!(f >> word) || (word != "grid" && word != "same")) fail("expected grid or same");
        }
        if (word == "same") {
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
        if (!f.eof()) fail("expected L* a* b* triples");
        if (values.size() % 3 != 0 || values.size() < 6 || values.size() > 51)
            fail("expected 2 to 17 L* a* b* triples, one for each black step");
        EngineModel& m = set[key];
        const int steps = static_cast<int>(values.size() / 3);
        if (m.steps == 0) m.steps = steps;
        if (m.steps != steps) fail("the grid's rows must all have " + std::to_string(m.steps) + " black steps");
        const auto n = static_cast<std::size_t>(steps);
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
    for (const auto& [key, m] : set) {
        const auto n = static_cast<std::size_t>(m.steps);
        if (m.lab.size() != n * n * n * n)
            throw std::runtime_error("engine grids: " + describe(key) + " has " + std::to_string(m.lab.size() / n) +
                                     " of its " + std::to_string(n * n * n) + " rows");
    }
    return set;
}

}  // namespace kavrin::driver
