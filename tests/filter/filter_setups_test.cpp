// The PPD made at build time offers exactly the set-up table's resolutions
// and halftone kinds, under the names users' queues already carry, and the
// filter reads each choice back as the table's kind.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the ppd* calls: how CUPS reads a PPD

#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "filter_options.h"
#include "setups.h"

namespace {

using namespace kavrin::driver;

// One PPD option copied into strings of its own, so it stays valid after the PPD is closed.
struct Choices {
    std::string defaultChoice;
    std::vector<std::pair<std::string, std::string>> choices;  // name, code
};

// An option the PPD lacks gives an empty Choices rather than a failure here; the caller's
// comparison with the table then reports it.
Choices option(ppd_file_t* ppd, const char* name) {
    Choices c;
    ppd_option_t* o = ppdFindOption(ppd, name);
    if (!o) return c;
    c.defaultChoice = o->defchoice;
    for (int i = 0; i < o->num_choices; ++i) c.choices.emplace_back(o->choices[i].choice, o->choices[i].code);
    return c;
}

// Choices are compared as ordered lists of name and code, so an extra, missing, renamed or
// reordered choice fails as well as a wrong code.
TEST(Ppd, OffersExactlyTheTablesSetUpsUnderTheirOldNames) {
    ppd_file_t* ppd = ppdOpenFile(KAVRIN_PPD);
    ASSERT_NE(ppd, nullptr) << KAVRIN_PPD;
    const Choices res = option(ppd, "Resolution");
    const Choices kinds = option(ppd, "KavrinHalftone");
    ppdClose(ppd);

    // The expected lists are built from the set-up table. A 720 by 360 resolution gives the code
    // <</HWResolution[720 360]>>setpagedevice.
    std::vector<std::pair<std::string, std::string>> wantRes, wantKinds;
    for (const Resolution& r : all_resolutions())
        wantRes.emplace_back(resolution_name(r) + "dpi", "<</HWResolution[" + std::to_string(r.x) + " " +
                                                             std::to_string(r.y) + "]>>setpagedevice");
    // The code carries the kind plus one: kind 0 is written as cupsInteger0 1 and kind 2 as 3.
    for (const HalftoneKind& k : halftone_kinds())
        wantKinds.emplace_back(k.ppdChoice, "<</cupsInteger0 " + std::to_string(k.kind + 1) + ">>setpagedevice");
    EXPECT_EQ(res.choices, wantRes);
    EXPECT_EQ(kinds.choices, wantKinds);
    EXPECT_EQ(res.defaultChoice, resolution_name(kDefaultResolution) + "dpi");
    EXPECT_EQ(kinds.defaultChoice, find_kind(kDefaultKind)->ppdChoice);

    // queues made with earlier PPDs name these choices
    for (const char* old : {"360x360dpi", "720x720dpi", "720x360dpi", "1440x720dpi"})
        EXPECT_TRUE(std::count_if(res.choices.begin(), res.choices.end(), [&](auto& c) { return c.first == old; }))
            << old;
    // These numbers are written out rather than taken from the table, so renumbering a kind or
    // renaming its choice fails here even when PPD and table still agree.
    const std::pair<const char*, int> oldKinds[] = {{"Draft", 0}, {"ErrorDiffusion", 1}, {"Screening", 2}, {"Dither", 3}};
    for (const auto& [name, kind] : oldKinds) {
        const HalftoneKind* k = kind_by_ppd_choice(name);
        ASSERT_TRUE(k) << name;
        EXPECT_EQ(k->kind, kind) << name;
    }
}

// Feeds each table choice to read_options as a job option, which sets kind itself and not only the
// default.
TEST(Ppd, FilterReadsEveryChoiceAsTheTablesKind) {
    for (const HalftoneKind& k : halftone_kinds()) {
        const kavrin::filter::OptionLookup job = [&](const std::string& n) -> std::optional<std::string> {
            if (n == "KavrinHalftone") return std::string(k.ppdChoice);
            return std::nullopt;
        };
        kavrin::filter::FilterOptions o;
        ASSERT_FALSE(kavrin::filter::read_options(job, {}, o)) << k.ppdChoice;
        EXPECT_EQ(o.kind, k.kind);
    }
    // A name outside the table must be refused, with a message that holds the full list of
    // choices.
    const kavrin::filter::OptionLookup bad = [](const std::string& n) -> std::optional<std::string> {
        if (n == "KavrinHalftone") return std::string("Fast");
        return std::nullopt;
    };
    kavrin::filter::FilterOptions o;
    const auto why = kavrin::filter::read_options(bad, {}, o);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find(ppd_choice_list()), std::string::npos) << *why;
}

}  // namespace
