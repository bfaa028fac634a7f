// Tables solved through a measured model of the engine: the grids' text,
// the model's interpolation, the solve within the ink limit, and the
// committed grids against what the engines print now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#include "builtin_resources.h"
#include "engine_gamut.h"
#include "engine_grids_file.h"
#include "engine_model.h"
#include "engine_profile.h"
#include "interpolation_guard.h"
#include "model_rendering.h"
#include "patch_sheet.h"
#include "perceived_difference.h"
#include "resource_set.h"
#include "resource_source.h"
#include "target.h"

using namespace kavrin::driver;

namespace {

// A print that is multilinear in the levels (black and cyan stack), which
// the model's interpolation reproduces exactly between its grid points.
std::array<double, 3> multilinear(const std::array<double, 4>& v) {
    const double c = v[0], m = v[1], y = v[2], k = v[3];
    // every ink solid: L* 12.15, neutral
    return {100 - 0.08 * c - 0.06 * m - 0.03 * y - 0.2 * k + 0.0001 * c * k, 0.1 * m - 0.1 * c + 0.00002 * c * m - 1.3,
            0.05 * y - 0.02 * c - 0.03 * m};
}

EngineModel sampled(int steps) {
    EngineModel m;
    m.steps = steps;
    for (int c = 0; c < steps; ++c)
        for (int g = 0; g < steps; ++g)
            for (int y = 0; y < steps; ++y)
                for (int k = 0; k < steps; ++k)
                    m.lab.push_back(multilinear({m.grid_step(c), m.grid_step(g), m.grid_step(y), m.grid_step(k)}));
    return m;
}

double de76(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace

TEST(EngineModel, TextRoundTripsSharesAlikeGridsAndBadLinesAreNamed) {
    EngineModel a = sampled(2), b = sampled(2);
    for (auto& lab : b.lab) lab[0] -= 1;
    EngineModelSet set;
    set[{3, false, 360, 360}] = a;
    set[{3, false, 720, 720}] = a;                   // prints alike: named, not repeated
    set[{3, false, 720, 360}] = b;
    set[{3, false, 720, 720, kDitheredTables}] = a;  // another table variant: its own grid
    const std::string text = format_engine_models(set, "# test\n");
    EXPECT_NE(text.find("\n3 colour 720x720 same 360x360\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3 colour 720x720 dithered grid 0 0 0 "), std::string::npos) << text;
    const EngineModelSet back = parse_engine_models(text);
    ASSERT_EQ(back.size(), set.size());
    for (const auto& [key, model] : set) {
        SCOPED_TRACE(describe(key));
        ASSERT_EQ(back.at(key).steps, 2);
        ASSERT_EQ(back.at(key).lab.size(), model.lab.size());
        for (std::size_t i = 0; i < model.lab.size(); ++i)
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(back.at(key).lab[i][q], model.lab[i][q], 0.051) << i;  // one decimal
    }

    // a whole grid of two steps: 8 rows of two triples each
    std::string rows;
    for (int i = 0; i < 8; ++i)
        rows += "3 colour 720x720 grid " + std::to_string(i / 4) + ' ' + std::to_string(i / 2 % 2) + ' ' +
                std::to_string(i % 2) + " 90 0 0 20 0 0\n";
    struct Bad {
        std::string text, expect;
    };
    const Bad bad[] = {
        {"# c\n4 colour 720x720 grid 0 0 0 90 0 0 20 0 0", "line 2: expected a colour set-up"},
        {"3 mono 720x720 grid 0 0 0 90 0 0 20 0 0", "colour set-up"},
        {"3 colour 720 grid 0 0 0 90 0 0 20 0 0", "resolution"},
        {"3 colour 720x720 vivid grid 0 0 0 90 0 0 20 0 0", "unknown table variant vivid"},
        {"3 colour 720x720 grid 0 0 0 90 0 0 20 0", "triples"},
        {"3 colour 720x720 grid 0 0 0 90 0 0 20 0 x", "L* a* b* triples"},
        {"3 colour 720x720 grid 0 0 0 190 0 0 20 0 0", "L* must be 0..100"},
        {"3 colour 720x720 grid 0 0 1 90 0 0 20 0 0", "in order"},
        {"3 colour 720x720 grid 0 0 0 90 0 0 20 0 0\n3 colour 720x720 grid 0 0 1 90 0 0 20 0 0 9 9 9",
         "line 2: the grid's rows must all have 2 black steps"},
        {"3 colour 720x720 grid 0 0 0 90 0 0 20 0 0", "has 1 of its 8 rows"},
        {"3 colour 360x360 same 720x720", "no whole grid before this line"},
        {rows + "3 colour 360x360 same 720x720 extra", "the resolution whose grid this set-up shares"},
        {rows + "3 colour 720x720 same 720x720", "no whole grid"},
        {rows + "3 colour 720x720 dithered same 720x720", "no whole grid"},  // only its own variant's
        {rows + "3 colour 720x720 grid 0 0 0 90 0 0 20 0 0", "in order"},
    };
    for (const Bad& c : bad) {
        try {
            parse_engine_models(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.text << "\n" << e.what();
        }
    }
    EXPECT_EQ(parse_engine_models(rows + "3 colour 360x360 same 720x720\n").size(), 2u);
}

TEST(EngineGridsFile, ReadsWhatItWroteAndPlainTextAndNamesAMissingFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("kavrin-grids-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string text = "# grids\n";
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + " 12.5 -3.25 7\n";  // past one buffer
    const std::string packed = (dir / "g.txt.gz").string(), plain = (dir / "g.txt").string();
    write_engine_grids(packed, text);
    EXPECT_LT(std::filesystem::file_size(packed), text.size() / 3) << "stored compressed";
    EXPECT_FALSE(std::filesystem::exists(packed + ".tmp"));
    EXPECT_EQ(read_engine_grids(packed), text);
    std::ofstream(plain, std::ios::binary) << text;
    EXPECT_EQ(read_engine_grids(plain), text);
    try {
        read_engine_grids((dir / "none.gz").string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("none.gz"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
}

TEST(EngineModel, InterpolatesBetweenTheGridsPrints) {
    const EngineModel m = sampled(5);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(0, 255);
    for (int i = 0; i < 500; ++i) {
        const std::array<double, 4> v{level(rng), level(rng), level(rng), level(rng)};
        const auto want = multilinear(v), got = m.at(v);
        for (int q = 0; q < 3; ++q) ASSERT_NEAR(got[q], want[q], 1e-9) << i;
    }
    EXPECT_EQ(m.at({255, 255, 255, 255}), m.darkest());
    EXPECT_EQ(m.at({300, 260, 999, 256}), m.darkest()) << "levels beyond 255 are 255";
    EXPECT_EQ(m.at({-5, 0, -1, 0}), m.lab.front());
}

TEST(ModelRendering, SolvesOntoTheModelWithinTheInkLimit) {
    const EngineModel m = sampled(3);
    const InkCurves identity = InkCurves::identity();
    // a colour the model prints: found from paper
    const std::array<double, 4> inks{100, 50, 120, 30};
    const auto want = multilinear(inks);
    EXPECT_LT(de76(m.at(solve_on_model(m, identity, {0, 0, 0, 0}, want, 765)), want), 0.5);
    // a start the model prints within solveFrom stays
    const std::array<double, 4> near{101, 50, 120, 30};
    EXPECT_EQ(solve_on_model(m, identity, near, want, 765), near);
    // darker than anything within the limit: as dark as the limit allows
    for (const double limit : {510.0, 765.0}) {
        SCOPED_TRACE(limit);
        const auto ink = solve_on_model(m, identity, {255, 255, 255, 255}, {0, 0, 0}, limit);
        EXPECT_LE(ink[0] + ink[1] + ink[2] + ink[3], limit + 1e-6);
        EXPECT_GT(m.at(ink)[0], m.darkest()[0]) << "every ink solid is beyond the limit";
        EXPECT_NEAR(model_black(m, identity, {255, 255, 255, 255}, limit), m.at(ink)[0], 1e-9);
    }
    EXPECT_LT(model_black(m, identity, {255, 255, 255, 255}, 765), model_black(m, identity, {255, 255, 255, 255}, 510));
    EXPECT_NEAR(model_black(m, identity, {200, 200, 200, 200}, 1020), m.darkest()[0], 0.3) << "no limit: every ink solid";
}

TEST(ModelRendering, TheInkLimitCountsTheCurvesAmountsNotLevels) {
    // the measured curves store more level than amount: the limit is on amounts
    const CurveSet builtin = parse_curves(kBuiltinInkCurves);
    const InkCurves& curves = builtin.at({3, false, 720, 720});
    for (int ink = 0; ink < 4; ++ink)
        for (int a = 0; a <= 255; ++a) {
            const double level = curves.apply(ink, a);
            ASSERT_NEAR(curves.apply(ink, curve_amount_of(curves, ink, level)), level, 1e-6) << ink << " " << a;
        }
    const EngineModel m = sampled(3);
    const auto ink = solve_on_model(m, curves, {255, 255, 255, 255}, {0, 0, 0}, 765);
    double amounts = 0, levels = 0;
    for (int k = 0; k < 4; ++k) {
        amounts += curve_amount_of(curves, k, ink[k]);
        levels += ink[k];
    }
    EXPECT_LE(amounts, 765 + 1e-6);
    EXPECT_GT(levels, 765) << "levels beyond the amounts' limit";
}

namespace {

// Black dots and the three colour inks share one threshold matrix, as
// engine A stacks them: paper is covered as far as the darker of black and
// the composite reaches, so solid black and solid composite print alike
// and halfway between them half the paper shows.
EngineModel stacked(int steps) {
    EngineModel m;
    m.steps = steps;
    for (int c = 0; c < steps; ++c)
        for (int g = 0; g < steps; ++g)
            for (int y = 0; y < steps; ++y)
                for (int k = 0; k < steps; ++k) {
                    const double cover =
                        std::max(m.grid_step(k), std::min({m.grid_step(c), m.grid_step(g), m.grid_step(y)})) / 255;
                    m.lab.push_back({100 - 78 * cover, 0, 0});
                }
    return m;
}

}  // namespace

TEST(InterpolationGuard, InterpolatesTheNodesTetrahedrally) {
    const std::vector<std::uint8_t> axis{0, 100, 255};
    std::vector<NodeLevels> nodes;
    for (int r : axis)
        for (int g : axis)
            for (int b : axis) nodes.push_back({double(r), double(g), double(b), double(std::max({r, g, b}))});
    // levels linear in each tetrahedron come back exactly; max(r, g, b) is
    // linear in every one of the six
    for (const auto& [r, g, b] : {std::array<int, 3>{0, 0, 0}, {255, 255, 255}, {40, 180, 7}, {100, 30, 250},
                                  {99, 101, 100}, {254, 1, 128}}) {
        const NodeLevels v = interpolate_nodes(axis, nodes, r, g, b);
        EXPECT_NEAR(v[0], r, 1e-9);
        EXPECT_NEAR(v[1], g, 1e-9);
        EXPECT_NEAR(v[2], b, 1e-9);
        EXPECT_NEAR(v[3], std::max({r, g, b}), 1e-9) << r << ' ' << g << ' ' << b;
    }
    EXPECT_THROW(interpolate_nodes(axis, std::vector<NodeLevels>(26), 0, 0, 0), std::invalid_argument);
}

TEST(InterpolationGuard, KeepsSolutionsOnlyWhereTheirInterpolationPrintsNearer) {
    const EngineModel m = stacked(17);
    const std::vector<std::uint8_t> axis = grid_levels(5);
    const std::size_t n = axis.size();
    const NodeLevels black{0, 0, 0, 255}, composite{255, 255, 255, 0}, grey{0, 0, 0, 128};
    auto worst = [&](const std::vector<NodeLevels>& nodes, double L) {
        double miss = 0;
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15)
                    miss = std::max(miss, std::abs(m.at(interpolate_nodes(axis, nodes, r, g, b))[0] - L));
        return miss;
    };
    const auto dark = [](int, int, int) { return std::array<double, 3>{22, 0, 0}; };
    // every node solved alone prints the colour, by black or by the
    // composite in turn; between them half the paper shows
    std::vector<NodeLevels> alternating, calibrated(n * n * n, black);
    for (std::size_t p = 0; p < n * n * n; ++p) alternating.push_back((p / (n * n) + p / n + p) % 2 ? composite : black);
    ASSERT_LT(de76(m.at(composite), m.at(black)), 0.01);
    ASSERT_GT(worst(alternating, 22), 20) << "the fixture's fault: solved nodes interpolate light";
    const auto guarded = guard_interpolation(m, axis, alternating, calibrated, dark);
    EXPECT_LT(worst(guarded, 22), 1);
    // solutions that interpolate nearer than the calibrated nodes stay
    const std::vector<NodeLevels> light(n * n * n, grey), solid(n * n * n, black);
    EXPECT_EQ(guard_interpolation(m, axis, solid, light, dark), solid);
    EXPECT_THROW(guard_interpolation(m, axis, solid, std::vector<NodeLevels>(3), dark), std::invalid_argument);
}

TEST(EngineGamut, HoldsWhatTheModelPrintsWithinTheInkLimit) {
    const EngineModel m = sampled(5);
    const InkCurves identity = InkCurves::identity();
    const EngineGamut within = make_engine_gamut(m, identity, 765), unlimited = make_engine_gamut(m, identity, 1020);
    // prints between the grid's points, within the limit: found by the search
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(0, 255);
    for (int i = 0; i < 200; ++i) {
        std::array<double, 4> v{level(rng), level(rng), level(rng), level(rng)};
        if (v[0] + v[1] + v[2] + v[3] > 765) continue;
        EXPECT_LT(engine_gamut_distance(within, multilinear(v), 2), 0.5) << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
    }
    struct Case {
        const char* what;
        std::array<double, 3> lab;
        bool inWithin, inUnlimited;
    };
    const Case cases[] = {
        {"every ink solid, beyond 300 %", m.darkest(), false, true},
        {"darker than any print", {5, 0, 0}, false, false},
        {"a blue no ink mix reaches", {40, 60, -90}, false, false},
        {"paper", multilinear({0, 0, 0, 0}), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(engine_gamut_distance(within, c.lab, 2) <= 2, c.inWithin);
        EXPECT_EQ(engine_gamut_distance(unlimited, c.lab, 2) <= 2, c.inUnlimited);
    }
}

TEST(EngineGrids, MatchWhatTheEnginesPrintNow) {
    // The committed grids are measured through the built-in halftone
    // resources: a change to them (matrices, dot grid) needs the grids
    // measured again (kavrin-measure).  Every fourth step of each grid is
    // a grid of 5 steps, measured here.
    const EngineModelSet grids = parse_engine_models(read_engine_grids(KAVRIN_TEST_ENGINE_GRIDS));
    const ResourceMap base = builtin_resource_map();
    int checked = 0;
    for (const CurveKey& key : builtin_table_keys()) {
        if (!renders_through_model(key)) continue;
        SCOPED_TRACE(describe(key));
        const auto found = grids.find(key);
        ASSERT_NE(found, grids.end()) << "no grid measured";
        const EngineModel& g = found->second;
        ASSERT_EQ(g.steps, kModelSteps);
        ASSERT_EQ((g.steps - 1) % 4, 0);
        const EngineMeasurement m = measure_engine(key, base, 5);
        const auto s = static_cast<std::size_t>(g.steps), r = (s - 1) / 4;
        // a patch's dots depend on where it lies against the threshold
        // matrix, which differs between the two sheets
        double worst = 0, mean = 0;
        for (std::size_t i = 0; i < m.lab.size(); ++i) {
            const std::size_t c = i / 125, mg = i / 25 % 5, y = i / 5 % 5, k = i % 5;
            const auto& want = g.lab[((c * r * s + mg * r) * s + y * r) * s + k * r];
            const double d = de76({m.lab[i][0], m.lab[i][1], m.lab[i][2]}, want);
            worst = std::max(worst, d);
            mean += d / double(m.lab.size());
        }
        // 0.2 to 0.36 on average; the 2:1 dots' grid against the square
        // dots' prints, 0.8
        EXPECT_LT(mean, 0.5);
        EXPECT_LT(worst, 3);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(EngineGrids, KindThreesModelPrintsAcrossItsDithersCreases) {
    // Kind 3's dither stacks cyan and yellow (and, all dithered, magenta)
    // against black: prints of levels where their coverages meet, between
    // the grid's points, against the model.  Blended across the creases
    // the model missed them by 0.66 to 0.72 on average, 3.1 to 3.5 at
    // worst (dark greys printed a* -2.6 where it said neutral).
    const EngineModelSet grids = parse_engine_models(read_engine_grids(KAVRIN_TEST_ENGINE_GRIDS));
    const ResourceMap base = builtin_resource_map();
    ResourceMap halftone;
    for (const auto& [number, bytes] : base)
        if (number < 100 || number > 199) halftone[number] = bytes;
    for (const CurveKey key : {CurveKey{3, false, 720, 720}, CurveKey{3, false, 1440, 720},
                               CurveKey{3, false, 1440, 720, kDitheredTables}}) {
        SCOPED_TRACE(describe(key));
        const EngineModel& model = grids.at(key);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> level(0, 255);
        double mean = 0, worst = 0;
        int count = 0;
        for (int sheet = 0; sheet < 8; ++sheet) {
            // one black a sheet (the probe table holds it); the other inks
            // where cyan or yellow meets it, within 0.06 of coverage
            const int black = 100 + 15 * sheet;
            std::vector<InkLevels> levels;
            while (levels.size() < 24) {
                const InkLevels l{level(rng), 150 + level(rng) % 90, level(rng), black};
                const double k = dot_coverage(black);
                if (std::abs(dot_coverage(l[0]) + k - 1) < 0.06 || std::abs(dot_coverage(l[2]) + k - 1) < 0.06)
                    levels.push_back(l);
            }
            std::vector<std::array<std::uint8_t, 3>> colours;
            for (const InkLevels& l : levels) colours.push_back(level_probe_colour(key, l));
            ResourceMap set = halftone;
            set[lut_number(key)] = level_probe_table(key, black);
            const std::vector<Lab> read =
                print_patch_sheet(colours, {6, 48, 8}, measuring_settings(key, key.yResolution / 6.0), ResourceSource(set));
            for (std::size_t i = 0; i < levels.size(); ++i) {
                const auto& l = levels[i];
                const double d = ciede2000(model.at({double(l[0]), double(l[1]), double(l[2]), double(l[3])}),
                                           {read[i][0], read[i][1], read[i][2]});
                mean += d;
                worst = std::max(worst, d);
                ++count;
            }
        }
        mean /= count;
        // 0.34 to 0.53, 2.4 to 2.9 at worst
        EXPECT_LT(mean, 0.6);
        EXPECT_LT(worst, 3.25);
    }
}
