// The set-up table against what stands on it: every set-up it declares
// prints with the built-in set through the table it names, and the engine
// traits it declares are the page printer's layout.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "builtin_resources.h"
#include "kavrin_page.hpp"
#include "setups.h"

namespace kavrin::driver {
namespace {

// Gives a view of the set's own bytes, not a copy, and an empty span for a number the set does not
// have.
std::span<const std::uint8_t> builtin(std::int32_t number) {
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i)
        if (kBuiltinResources[i].number == number) return {kBuiltinResources[i].bytes, kBuiltinResources[i].size};
    return {};
}

// A kind without tables of its own borrows those of the kind its indexKind names, which must exist
// since the result is dereferenced. Only one step is followed, so the lender needs tables itself.
const HalftoneKind& index_owner(const HalftoneKind& k) {
    return k.tables.empty() ? *find_kind(k.indexKind) : k;
}

// Runs through each kind, resolution, mode and table set, creates the job and begins a page, and
// collects the tables used so that the last loop can find any that no set-up reaches.
TEST(Setups, EverySetUpPrintsWithTheBuiltInTableTheTableNames) {
    std::set<std::int32_t> tablesUsed;
    for (const HalftoneKind& k : halftone_kinds()) {
        ASSERT_FALSE(index_owner(k).tables.empty()) << "kind " << k.kind << " has no tables to print with";
        for (const SetupResolution& r : k.resolutions)
            for (bool mono : {false, true}) {
                if (mono && !k.grey) continue;
                for (const TableSet& t : index_owner(k).tables) {
                    JobSettings s;
                    s.kind = k.kind;
                    s.variant = t.halftoneVariant;
                    s.mono = mono;
                    s.xResolution = r.dpi.x;
                    s.yResolution = r.dpi.y;
                    s.color.tableNumber = mono ? kBlackTable : kColourTable;
                    s.color.tableVariant = t.tableVariant;
                    std::vector<std::int32_t> asked;
                    auto job = JobPrinter::create(s, [&](std::int32_t n) {
                        // The order of the requests matters: the check below takes the second one
                        // as the lookup table the job chose.
                        asked.push_back(n);
                        return builtin(n);
                    });
                    const std::string what = "kind " + std::to_string(k.kind) + " " + resolution_name(r.dpi) +
                                             (mono ? " mono" : " colour") + " variant " +
                                             std::to_string(t.tableVariant);
                    ASSERT_TRUE(job) << what << ": " << job.error().describe();
                    const auto table = builtin_table(k.kind, r.dpi, mono, t.tableVariant);
                    ASSERT_TRUE(table) << what;
                    // This has to hold before asked[1] is read.
                    ASSERT_EQ(asked.size(), 2u) << what;
                    EXPECT_EQ(asked[1], *table) << what << ": the index's entry and the table disagree";
                    tablesUsed.insert(*table);
                    // Eight whole dot units at the kind's own size, so the width suits kinds whose
                    // dot unit is larger than 1.
                    const std::uint32_t width = 8 * dot_unit(k.kind, 0);
                    auto page = job->begin_page(width, 1, [](std::uint32_t, std::span<const std::uint8_t>) {});
                    ASSERT_TRUE(page) << what << ": " << page.error().describe();
                }
            }
    }
    // every lookup table of the built-in set belongs to a set-up
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i) {
        const std::int32_t n = kBuiltinResources[i].number;
        // Numbers from 100 to 299 are treated as lookup tables; the set's other resources are left
        // out of this check.
        if (n >= 100 && n < 300) {
            EXPECT_TRUE(tablesUsed.count(n)) << "table " << n << " serves no set-up";
        }
    }
}

TEST(Setups, EngineTraitsAreThePagePrintersLayout) {
    for (const HalftoneKind& k : halftone_kinds())
        for (bool mono : {false, true})
            for (int ratio = -1; ratio <= 3; ++ratio) {
                JobSettings s;
                s.kind = k.kind;
                s.mono = mono;
                s.inputRatio = ratio;
                const LineLayout l = line_layout(s);
                // dot_unit is not told the mode, so the colour and mono layouts of a kind must
                // share one dot unit.
                EXPECT_EQ(l.dotUnit, dot_unit(k.kind, ratio)) << k.kind << " ratio " << ratio;
                EXPECT_EQ(l.samplesPerDot, samples_per_dot(k.kind, mono, ratio))
                    << k.kind << (mono ? " mono" : " colour") << " ratio " << ratio;
            }
}

// An engine that carries error lines gets one halftone object a page; one
// that does not, an object per thread (each asks for its resources).
TEST(Setups, ErrorLinesDecideTheHalftoneObjectsOfAThreadedPage) {
    for (const HalftoneKind& k : halftone_kinds())
        for (const bool mono : {false, true})
            for (const std::int32_t variant : {0, 1, 2, 3}) {
                JobSettings s;
                s.kind = k.kind;
                s.variant = variant;
                s.mono = mono;
                // Four threads is where the 4 expected objects below come from; the two numbers
                // have to change together.
                s.threads = 4;
                s.color.tableNumber = mono ? kBlackTable : kColourTable;
                s.color.tableVariant = default_table_variant(k.kind, variant, mono);
                std::map<std::int32_t, int> asked;
                auto job = JobPrinter::create(s, [&](std::int32_t n) {
                    ++asked[n];
                    return builtin(n);
                });
                ASSERT_TRUE(job) << job.error().describe();
                // Creating the job already asked for resources. Those requests are dropped so that
                // only the ones made for the page are counted.
                asked.clear();
                auto page = job->begin_page(64, 32, [](std::uint32_t, std::span<const std::uint8_t>) {});
                ASSERT_TRUE(page) << page.error().describe();
                ASSERT_FALSE(asked.empty());
                // Each halftone object asks for its resources again, so the number of requests for
                // one resource is the number of objects. The lowest number asked for stands for
                // the rest, and the check above ensures there is one.
                const int objects = asked.begin()->second;
                EXPECT_EQ(objects, carries_error_lines(k.kind, variant, mono) ? 1 : 4)
                    << "kind " << k.kind << " variant " << variant << (mono ? " mono" : " colour");
            }
}

TEST(Setups, NamesAndPresetsAreOnesTheTableHas) {
    std::set<std::string> ppd, ipp;
    for (const HalftoneKind& k : halftone_kinds()) {
        // Inserting gives false for a name already in the set, so two kinds sharing a choice or a
        // keyword fail here.
        EXPECT_TRUE(ppd.insert(k.ppdChoice).second) << k.ppdChoice;
        EXPECT_TRUE(ipp.insert(k.ippKeyword).second) << k.ippKeyword;
        EXPECT_NE(std::string(k.ippKeyword), "auto") << "auto is print-quality's";
        // The addresses are compared, so the lookup must return the table's own entry and not
        // merely one with equal values.
        EXPECT_EQ(kind_by_ppd_choice(k.ppdChoice), &k);
        EXPECT_EQ(kind_by_ipp_keyword(k.ippKeyword), &k);
    }
    ASSERT_TRUE(find_kind(kDefaultKind));
    EXPECT_TRUE(prints_at(*find_kind(kDefaultKind), kDefaultResolution));
    for (const QualityPreset& q : quality_presets()) {
        // This must stop the test before the next line dereferences the result.
        ASSERT_TRUE(find_kind(q.kind)) << q.name;
        EXPECT_TRUE(prints_at(*find_kind(q.kind), q.dpi)) << q.name;
    }
    // For kind 3 in colour the variant decides: 1 takes the dithered tables and 2 the standard
    // ones. In mono, variant 1 takes the standard ones as well.
    EXPECT_EQ(default_table_variant(3, 1, false), kDitheredTables);
    EXPECT_EQ(default_table_variant(3, 2, false), kStandardTables);
    EXPECT_EQ(default_table_variant(3, 1, true), kStandardTables);
    EXPECT_EQ(default_table_variant(0, 1, false), kStandardTables) << "kind 0 borrows kind 3's standard tables";
    EXPECT_FALSE(builtin_table(1, {720, 720}, false, kDitheredTables)) << "kind 1 has no dithered tables";
    // A resolution or kind outside the table yields an empty result, not a nearby match.
    EXPECT_FALSE(builtin_table(1, {600, 600}, false));
    EXPECT_FALSE(find_kind(4));
}

}  // namespace
}  // namespace kavrin::driver
