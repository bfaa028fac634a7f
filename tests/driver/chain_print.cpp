// The print chain through the library for every kind, colour and
// monochrome, and resolution of the built-in index.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

#include "builtin_resources.h"
#include "support/chain_fixture.h"
#include "job_defaults.h"
#include "halftone_lines.h"
#include "resource_set.h"
#include "simulate.h"
#include "driver_error.h"

using namespace kavrin::driver;
using namespace kavrin::driver::test;

namespace {

// One combination to print; all_jobs crosses the kinds 0 to 3 with both colour modes and the
// built-in resolutions, and describe names the one that failed.
struct Job {
    int kind;
    bool mono;
    Resolution res;
};

std::string describe(const Job& j) {
    return "kind " + std::to_string(j.kind) + (j.mono ? " mono " : " colour ") +
           std::to_string(j.res.x) + "x" + std::to_string(j.res.y);
}

std::vector<Job> all_jobs() {
    std::vector<Job> jobs;
    for (int kind = 0; kind <= 3; ++kind)
        for (bool mono : {false, true})
            for (const Resolution& r : kBuiltinResolutions) jobs.push_back({kind, mono, r});
    return jobs;
}

// Twelve dots a pixel across whatever the resolution.
PrintSettings settings_for(const Job& j) {
    PrintSettings s;
    s.kind = j.kind;
    s.mono = j.mono;
    s.xResolution = j.res.x;
    s.yResolution = j.res.y;
    // 720 dots an inch give 60 ppi and 1440 give 120, so a patch four pixels wide takes 48 dots in
    // every job.
    s.ppi = j.res.x / 12.0;
    return s;
}

// Built at the first call and shared by the tests through the reference. Tests that need a
// directory make a source of their own.
const ResourceSource& builtin() {
    static const ResourceSource source;
    return source;
}

}  // namespace

TEST(PrintChain, WhiteStaysDotFreeAndDarkerGreysTakeMoreInk) {
    // White must come first and the levels must fall: the loop below starts at index 1 and
    // compares each patch with the lighter one before it.
    const std::vector<int> levels{255, 224, 160, 96, 32};
    const int patch = 4;
    const RgbImage img = grey_patches(levels, patch, 8);
    for (const Job& j : all_jobs()) {
        SCOPED_TRACE(describe(j));
        const PrintResult r = print_image(img, settings_for(j), builtin());
        ASSERT_EQ(r.planes.size(), j.mono ? 1u : 4u);
        const int w = r.width / static_cast<int>(levels.size());
        // Counted over the full width, without the inner margin used below, so a dot at the border
        // to the next patch fails too.
        EXPECT_EQ(dots_in(r, 0, w), 0u) << "white patch";
        // Starting from 0 means that the lightest grey must already take a dot, except in kind 0,
        // where an equal count passes.
        std::uint64_t previous = 0;
        for (std::size_t i = 1; i < levels.size(); ++i) {
            // inner columns: error carried over a patch edge does not count
            const std::uint64_t n = dots_in(r, static_cast<int>(i) * w + 2, static_cast<int>(i + 1) * w - 2);
            const std::uint64_t full = static_cast<std::uint64_t>(w - 4) * r.height;
            // Kind 0 knows two tones only (light, dark); a patch already
            // fully inked can take no more positions.
            if (j.kind == 0 || n == full)
                EXPECT_GE(n, previous) << "level " << levels[i];
            else
                EXPECT_GT(n, previous) << "level " << levels[i];
            previous = n;
        }
        // Needed for kind 0 above all: its comparison accepts equal counts, so a page without a
        // dot would pass the loop.
        EXPECT_GT(previous, 0u) << "the darkest patch takes ink";
        // The planes' own totals count a position once for each ink on it, so their sum is held
        // against all_dots_in and not against dots_in.
        std::uint64_t total = 0;
        for (auto d : r.dots) total += d;
        EXPECT_EQ(total, all_dots_in(r, 0, r.width)) << "summary counts every dot";
    }
}

TEST(PrintChain, SimulatedGreyRampDarkensMonotonically) {
    RgbImage ramp(32, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = ramp.at(x, y);
            // Integer steps from exactly 255 at x = 0 to exactly 0 at x = 31; x = 1 gives 255 - 8
            // = 247.
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 - x * 255 / 31);
        }
    for (const Job& j : all_jobs()) {
        SCOPED_TRACE(describe(j));
        const PrintResult r = print_image(ramp, settings_for(j), builtin());
        // Eight columns and one row, so each column averages over four pixels of the ramp and
        // evens out the halftone's pattern.
        const RgbImage sim = simulate_print(r, 8, 1);
        auto light = [&](int x) {
            const std::uint8_t* p = sim.at(x, 0);
            return p[0] + p[1] + p[2];
        };
        // The sum of three channels runs to 765; a rise of 3 between neighbours is let pass as
        // halftone unevenness.
        for (int x = 1; x < 8; ++x) EXPECT_LE(light(x), light(x - 1) + 3) << "column " << x;
        // The tolerance alone would let a flat ramp through, so the ends must also lie well apart.
        EXPECT_GT(light(0) - light(7), 300);
    }
}

TEST(PrintChain, BandsOfEngineAMatchWholeLines) {
    // Engine A keeps no state between calls, so cutting lines into bands
    // (at any bit offset) must not change a dot.
    const RgbImage img = grey_patches({250, 200, 150, 100, 50, 0}, 3, 5);
    for (bool mono : {false, true})
        for (int ratio : {0, 1, -1}) {
            SCOPED_TRACE(std::string(mono ? "mono" : "colour") + " ratio " + std::to_string(ratio));
            PrintSettings s = settings_for({2, mono, {720, 720}});
            s.inputRatio = ratio;
            // The reference keeps the default band width; the second print differs from it in
            // bandWidth alone.
            const PrintResult whole = print_image(img, s, builtin());
            // The second band starts at dot 26, which is bit 2 of byte 3.
            s.bandWidth = 26;  // not a multiple of 8: bands start mid-byte
            const PrintResult bands = print_image(img, s, builtin());
            // Must stop the test on a mismatch, since the loop indexes both sets of planes with
            // one k.
            ASSERT_EQ(whole.planes.size(), bands.planes.size());
            for (std::size_t k = 0; k < whole.planes.size(); ++k)
                EXPECT_EQ(whole.planes[k].bits, bands.planes[k].bits) << "plane " << k;
        }
}

TEST(PrintChain, BandsAndInputRatiosKeepTheTones) {
    // Error diffusion restarts its carries at a band's start and input
    // ratios change how pixels feed dots; the tone of a flat patch stays.
    const std::vector<int> levels{255, 192, 128, 64};
    const RgbImage img = grey_patches(levels, 6, 8);
    for (int kind : {1, 2, 3})
        for (bool mono : {false, true}) {
            PrintSettings base = settings_for({kind, mono, {720, 720}});
            const PrintResult ref = print_image(img, base, builtin());
            const int w = ref.width / 4;
            struct Variation {
                int bandWidth, inputRatio;
            };
            // Each variation has one field that is not zero, so a failure points at either the
            // bands or the ratio.
            for (const Variation v : {Variation{37, 0}, Variation{0, 1}, Variation{0, -1}}) {
                SCOPED_TRACE("kind " + std::to_string(kind) + (mono ? " mono" : " colour") +
                             " band " + std::to_string(v.bandWidth) + " ratio " +
                             std::to_string(v.inputRatio));
                PrintSettings s = base;
                s.bandWidth = v.bandWidth;
                s.inputRatio = v.inputRatio;
                const PrintResult r = print_image(img, s, builtin());
                // Both prints are cut into patches with the same w, which holds only while their
                // widths agree.
                ASSERT_EQ(r.width, ref.width);
                EXPECT_EQ(dots_in(r, 0, w), 0u);
                for (int i = 1; i < 4; ++i) {
                    // A double, so that the divisions below give a share of inked positions and
                    // not a whole number. The four columns left out are two at each edge of the
                    // patch.
                    const double area = double(w - 4) * r.height;
                    const double a = dots_in(ref, i * w + 2, (i + 1) * w - 2) / area;
                    const double b = dots_in(r, i * w + 2, (i + 1) * w - 2) / area;
                    // Shares are compared, not dots, because the pattern itself may move: 0.50
                    // against 0.55 passes, 0.50 against 0.57 does not.
                    EXPECT_NEAR(a, b, 0.06) << "patch " << i;
                }
            }
        }
}

TEST(PrintChain, ResourceDirectoryReplacesTheBuiltIns) {
    TempDir dir("resdir");
    // The directory starts as a copy of the built-in set, which is why the planes must come out
    // bit for bit the same.
    dump_builtin(dir.path);
    const RgbImage img = grey_patches({255, 128, 0}, 2, 3);
    for (int kind : {1, 2}) {
        const PrintSettings s = settings_for({kind, false, {720, 360}});
        const PrintResult a = print_image(img, s, builtin());
        const PrintResult b = print_image(img, s, ResourceSource(dir.path));
        for (std::size_t k = 0; k < a.planes.size(); ++k) EXPECT_EQ(a.planes[k].bits, b.planes[k].bits);
    }
    // Removed only after the prints that need the full set. Kind 1 at 720x360 asks for this
    // matrix.
    std::filesystem::remove(dir.path / "511.bin");
    try {
        print_image(img, settings_for({1, false, {720, 360}}), ResourceSource(dir.path));
        FAIL() << "the missing matrix went unnoticed";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("resource 511 is missing"), std::string::npos) << e.what();
        // A missing file has the general failure status, unlike the library's refusals in the next
        // test.
        EXPECT_EQ(e.status(), kExitFailure);
    }
    // A directory that does not exist is refused on construction, before a resource is asked for.
    EXPECT_THROW(ResourceSource(dir.path / "nowhere"), ToolError);
}

TEST(PrintChain, RefusedCallsNameTheStepAndTheCode) {
    const RgbImage img = grey_patches({255, 0}, 2, 2);
    struct Case {
        const char* what;
        PrintSettings settings;
        std::string expect;
    };
    PrintSettings noEntry = settings_for({1, false, {600, 600}});
    // Kind and resolution are ones that print elsewhere in these tests, so the class key is the
    // sole reason for the refusal.
    PrintSettings badClass = settings_for({1, false, {720, 720}});
    badClass.color.colorClass = 3;
    const Case cases[] = {
        {"resolution without entry", noEntry, "no entry of the resource index"},
        {"colour class without entry", badClass, "colour class key 3"},
    };
    for (const Case& c : cases) {
        try {
            print_image(img, c.settings, builtin());
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.what;
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
            EXPECT_EQ(e.status(), kExitLibrary);
        }
    }

    // A lookup table whose tone parameter engine B refuses.
    TempDir dir("badtone");
    dump_builtin(dir.path);
    // Equal begin and end make an empty vector. The loop fills it from resource 100, and the size
    // check after it stops the test if that number was not found or its data is too short to
    // patch.
    std::vector<std::uint8_t> lut(kBuiltinResources[0].bytes, kBuiltinResources[0].bytes);
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i)
        if (kBuiltinResources[i].number == 100)
            lut.assign(kBuiltinResources[i].bytes, kBuiltinResources[i].bytes + kBuiltinResources[i].size);
    ASSERT_GT(lut.size(), 76u);
    // The high byte goes first: 300 is 1 * 256 + 44, so byte 48 becomes 1 and byte 49 becomes 44.
    lut[48] = 300 >> 8;
    lut[49] = 300 & 0xFF;
    // Overwrites the dumped copy of the table that kind 1 uses in colour at 720x720.
    write_binary_file(dir.path / "100.bin", lut);
    try {
        print_image(img, settings_for({1, false, {720, 720}}), ResourceSource(dir.path));
        ADD_FAILURE() << "tone 300 accepted";
    } catch (const ToolError& e) {
        // The message names 510, the resource of the refused call, although the changed bytes are
        // in 100.
        EXPECT_NE(std::string(e.what()).find("HalftoneSetResourceThk with resource 510 failed: 768 "
                                             "RC_RESOURCE_NOT_FOUND"),
                  std::string::npos)
            << e.what();
        EXPECT_EQ(e.status(), kExitLibrary);
    }
}

TEST(PrintChain, AllDitherKernelOfKind3PrintsWithItsOwnTableUnlessAnotherIsAsked) {
    // Numbers: 100 + 20 (kind - 1) + 2 r (+ 1 monochrome), r = 0, 1, 2, 3 for
    // 720x720, 360x360, 720x360, 1440x720; kind 3's dithered ones from 160.
    struct Case {
        const char* name;
        int kind, variant;
        bool mono;
        std::optional<int> tableVariant;  // --table-variant, if given
        Resolution res;
        int lut;
        bool builtinSet = true;  // false: --resources, a set of the user's own
    };
    // Two rows traced: kind 3 at 720x360 is 100 + 40 + 4 = 144, and its dithered table at 1440x720
    // is 160 + 6 = 166. Kind 0 falls outside the formula, which would give 80; it is expected to
    // load 140, the number of kind 3.
    const Case cases[] = {
        {"kind 3 variant 0 diffuses magenta", 3, 0, false, {}, {720, 720}, 140},
        {"kind 3 variant 2 diffuses magenta", 3, 2, false, {}, {720, 360}, 144},
        {"kind 3 variant 1 dithers every ink", 3, 1, false, {}, {720, 720}, 160},
        {"kind 3 variant 3, the same kernel", 3, 3, false, {}, {1440, 720}, 166},
        {"kind 3 variant 5, the same kernel", 3, 5, false, {}, {360, 360}, 162},
        {"an explicit standard table wins", 3, 1, false, 0, {720, 720}, 140},
        {"an explicit dithered table with variant 0", 3, 0, false, 2, {720, 360}, 164},
        {"monochrome: one kernel for every variant", 3, 1, true, {}, {720, 720}, 141},
        {"monochrome asking for dithered tables", 3, 1, true, 2, {1440, 720}, 147},
        {"kind 0 has a kernel of its own", 0, 1, false, {}, {720, 720}, 140},
        {"kind 1 keeps its table", 1, 1, false, {}, {720, 720}, 100},
        {"kind 2 ink-limited", 2, 1, false, 1, {720, 720}, 120},
        {"a resource directory keeps the standard table", 3, 1, false, {}, {720, 720}, 140, false},
        {"a resource directory, dithered when asked", 3, 1, false, 2, {720, 720}, 160, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintSettings s;
        s.kind = c.kind;
        s.variant = c.variant;
        s.mono = c.mono;
        s.xResolution = c.res.x;
        s.yResolution = c.res.y;
        if (c.tableVariant) s.color.tableVariant = *c.tableVariant;
        // Whether a table was asked for is passed on its own, because an explicit 0 is a real
        // choice: it keeps 140 where the default for the same job is 160.
        default_tables(s, false, c.tableVariant.has_value(), c.builtinSet);
        const ResourceSource res;
        std::set<int> tables;
        // Creating the printer is enough, nothing is printed. The callback notes the numbers from
        // 100 to 199, where the lookup tables lie, and hands every request on to the built-in set.
        auto job = kavrin::JobPrinter::create(job_settings(s), [&](std::int32_t n) {
            if (n >= 100 && n < 200) tables.insert(n);
            return res.get(n);
        });
        ASSERT_TRUE(job) << job.error().describe();
        // Comparing whole sets also fails a job that loads a second table besides the right one.
        EXPECT_EQ(tables, std::set<int>{c.lut});
    }
}
