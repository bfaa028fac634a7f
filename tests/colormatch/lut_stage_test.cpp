// Stage 2 through the entry points: loading (header numbers, grey-axis
// rules), building with adjustments and corrections, density correction and
// the grey table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "colormatch/cm_fixture.h"

using namespace cmtest;

namespace {

// Entries for every kind and class, all naming table 10 with the given
// first halftone resource.
std::string index_for_all(int halftone = 0) {
    std::vector<std::string> lines;
    // The tests vary both the kind and the colour class, so the index holds all fifteen
    // combinations; a missing line could leave a case without an entry to match.
    for (const char* kind : {"K1", "K2", "K3"})
        for (const char* cls : {"C0", "C1", "C2", "C3", "C4"})
            lines.push_back("10 " + std::to_string(halftone) + " " + kind + " V0 720 720 " + cls + " 1");
    return index_text(lines);
}

// An object that has been given both its index and its table, with the record CmGetLutThk returns
// for it. The test that receives it deletes obj, and must finish reading lut before that.
struct Done {
    CmObject* obj;
    const CmLut* lut;
};

// Takes a new object through index and table in one step. The check is EXPECT_EQ because the fatal
// ASSERT macros need a function returning void, so after a failed load the caller still goes on
// with whatever the record holds.
Done run(const CmSetup& s, const LutResource& res, int halftone = 0) {
    CmObject* obj = make_object(s);
    EXPECT_EQ(complete(obj, index_for_all(halftone), res.build()), RC_OK);
    return Done{obj, CmGetLutThk(obj)};
}

// Copies the whole grid, so the result stays usable after the object is deleted. A 3 x 3 x 3 grid
// with 4 channels gives 108 bytes.
std::vector<std::uint8_t> grid_of(const CmLut& lut) {
    const std::size_t size = static_cast<std::size_t>(lut.gridSize0 * lut.gridSize1 *
                                                      lut.gridSize2 * lut.channelCount);
    return std::vector<std::uint8_t>(lut.data, lut.data + size);
}

// Copies the channels of one grid point into a vector, so that a single check compares and prints
// all of them.
std::vector<std::uint8_t> point_of(const CmLut& lut, int a, int b, int c) {
    const std::uint8_t* p = lut_point(lut, a, b, c);
    return std::vector<std::uint8_t>(p, p + lut.channelCount);
}

TEST(LutLoad, HeaderNumbers) {
    LutResource res = linear_lut(2, 2);
    res.tableType = 2;
    // The values test sign and byte order: 0x012C is 300 but would read as 11265 with its bytes
    // swapped, and 0xFF9C must come back as -100, not 65436.
    const std::int16_t tone[5] = {0x012C, static_cast<std::int16_t>(0xFF9C), 1, -1, 32767};
    const std::int16_t engine[4] = {-32768, 2, 0, 255};
    std::copy(tone, tone + 5, res.tone);
    std::copy(engine, engine + 4, res.engine);
    const Done d = run(CmSetup{}, res, 7);
    EXPECT_EQ(d.lut->lutType, 1);  // type 2 is kept as 1
    EXPECT_EQ(d.lut->channelCount, 2);
    EXPECT_EQ(d.lut->gridSize0, 2);
    EXPECT_EQ(d.lut->gridSize1, 2);
    EXPECT_EQ(d.lut->gridSize2, 2);
    EXPECT_EQ(d.lut->toneParams[0], 300);
    EXPECT_EQ(d.lut->toneParams[1], -100);
    EXPECT_EQ(d.lut->toneParams[3], -1);
    EXPECT_EQ(d.lut->toneParams[4], 32767);
    EXPECT_EQ(d.lut->engineParams[0], -32768);
    EXPECT_EQ(d.lut->engineParams[3], 255);
    EXPECT_EQ(d.lut->axis0[1], 255);
    EXPECT_EQ(d.lut->axis0[2], 0);  // entries past the grid stay empty
    EXPECT_EQ(d.lut->lutResource, 10);
    EXPECT_EQ(d.lut->halftoneResource, 7);
    EXPECT_NE(d.lut->dataBlock, nullptr);
    // The grid lies at the very start of its block, with nothing stored in front of it.
    EXPECT_EQ(static_cast<void*>(d.lut->data), d.lut->dataBlock);
    CmDeleteThk(d.obj);
}

// With composite grey off, table types 1 to 3 take the black-only axis and type 0 keeps the loaded
// diagonal. With composite grey on, the composite axis is used for class 2 with key 50, while key
// 49 or class 1 leaves the diagonal as loaded.
TEST(LutLoad, GreyAxisRules) {
    // BlackColour0 puts the black-only value in the last channel and clears the others; BlackAll,
    // expected for kind 2, puts it in all four.
    enum Axis { Loaded, BlackColour0, BlackAll, Composite };
    struct Case {
        const char* what;
        std::int32_t kind, pixelFormat, grayOption, classOverride, colorClass;
        std::uint8_t diagonalKey, tableType;
        std::int32_t compositeGray;
        Axis axis;
    } cases[] = {
        {"format 0, type 1", 3, 0, 0, 0, 0, 0, 1, 0, BlackColour0},
        {"format 0, type 3, kind 2", 2, 0, 0, 0, 0, 0, 3, 0, BlackAll},
        {"grey option 50, type 2", 3, 3, 50, 0, 0, 0, 2, 0, BlackColour0},
        {"composite kept, type 1", 3, 3, 0, 0, 0, 0, 1, 1, Loaded},
        {"format 0, type 0", 3, 0, 0, 0, 0, 0, 0, 0, Loaded},
        {"class 2, key 50", 3, 3, 0, 0, 2, 50, 0, 1, Composite},
        {"class 2, key 49", 3, 3, 0, 0, 2, 49, 0, 1, Loaded},
        {"class 1, key 50", 3, 3, 0, 0, 1, 50, 0, 1, Loaded},
        {"override 1 forces composite", 3, 0, 50, 1, 2, 50, 1, 1, Composite},
        {"override 4 clears class 2", 3, 0, 0, 4, 2, 50, 1, 0, BlackColour0},
        {"class 2, key 50, grey option 50", 3, 3, 50, 0, 2, 50, 1, 0, BlackColour0},
    };
    const int n = 3, ch = 4;
    for (const Case& c : cases) {
        LutResource res = linear_lut(n, ch);
        res.diagonalKey = c.diagonalKey;
        res.tableType = c.tableType;
        // The three sources cannot be confused: at grey point 1 the loaded level is 128, the
        // black-only value is 8 and the composite bytes are 104 to 107.
        res.blackOnly = {7, 8, 9};
        for (int i = 0; i < n * ch; ++i) res.composite.push_back(static_cast<std::uint8_t>(100 + i));
        CmSetup s;
        s.params.kind = c.kind;
        s.params.pixelFormat = c.pixelFormat;
        s.settings.grayOption = c.grayOption;
        s.settings.classOverride = c.classOverride;
        s.settings.colorClass = c.colorClass;
        const Done d = run(s, res);
        EXPECT_EQ(d.lut->compositeGray, c.compositeGray) << c.what;
        for (int j = 0; j < n; ++j) {
            const std::uint8_t level = res.axis(0)[static_cast<std::size_t>(j)];
            // On the diagonal the three axes have the same level, so a linear table holds that
            // level in all its channels.
            std::vector<std::uint8_t> want(ch, level);
            const std::uint8_t k = res.blackOnly[static_cast<std::size_t>(j)];
            if (c.axis == BlackColour0) want = {0, 0, 0, k};
            if (c.axis == BlackAll) want = {k, k, k, k};
            if (c.axis == Composite)
                want.assign(res.composite.begin() + j * ch, res.composite.begin() + (j + 1) * ch);
            EXPECT_EQ(point_of(*d.lut, j, j, j), want) << c.what << ", grey point " << j;
        }
        // Off the diagonal the grid is as loaded.
        EXPECT_EQ(point_of(*d.lut, 0, 1, 2), (std::vector<std::uint8_t>{0, 128, 255, 0})) << c.what;
        CmDeleteThk(d.obj);
    }
}

TEST(LutBuild, NoAdjustmentsKeepTheLoadedGrid) {
    LutResource res;
    res.n = 6;
    res.ch = 3;
    // Uneven steps, some only one level wide, together with random bytes make a rounding slip in a
    // rebuild visible; a smooth grid could hide it.
    res.axis0 = res.axis1 = res.axis2 = {0, 1, 60, 61, 180, 255};
    std::mt19937 rng(11);
    const std::size_t size = 6 * 6 * 6 * 3;
    for (std::size_t i = 0; i < size; ++i) res.grid.push_back(static_cast<std::uint8_t>(rng()));
    for (const std::int32_t colorClass : {0, 2}) {  // class 2: corrections of 0 percent
        CmSetup s;
        s.settings.colorClass = colorClass;
        const Done d = run(s, res);
        EXPECT_EQ(grid_of(*d.lut), res.grid) << "class " << colorClass;
        CmDeleteThk(d.obj);
    }
}

// Only the two end points are exempt from the shift: (0, 0, 0) stays 0, while (0, 0, 1) goes from
// 0 to 50 and (2, 2, 1) from 255 to 205. The "other row" cases catch code that spares a whole row
// along with the point.
TEST(LutBuild, AdjustmentsSpareTheBlackAndWhitePoints) {
    // Axes 0, 128, 255; channel k follows the level of axis k % 3.
    struct Case {
        const char* what;
        std::int32_t brightness, redShift;
        int a, b, c;
        std::uint8_t red;  // channel 0 of the built point
    } cases[] = {
        {"brightness 50 at 128", 50, 0, 1, 1, 1, 219},
        {"red +50, black point", 0, 50, 0, 0, 0, 0},
        {"red +50, next to black", 0, 50, 0, 0, 1, 50},
        {"red +50, other row", 0, 50, 0, 1, 0, 50},
        {"red -50, white point", 0, -50, 2, 2, 2, 255},
        {"red -50, next to white", 0, -50, 2, 2, 1, 205},
        {"red -50, other row", 0, -50, 2, 1, 2, 205},
    };
    for (const Case& c : cases) {
        CmSetup s;
        s.settings.brightness = c.brightness;
        s.settings.redShift = c.redShift;
        const Done d = run(s, linear_lut(3, 4));
        EXPECT_EQ(lut_point(*d.lut, c.a, c.b, c.c)[0], c.red) << c.what;
        CmDeleteThk(d.obj);
    }
}

TEST(LutBuild, ResourceCorrectionsInClassTwo) {
    LutResource res = linear_lut(3, 4);
    res.dominant[0] = 50;
    res.pair[0] = -50;  // signed: raises
    // Both corrections act on q. The pair value adds 50% of 127, or 63, to magenta and yellow,
    // giving 190 and 318; the hue value then takes 30% of 190, or 57, off yellow, leaving 261
    // before the clamp.
    res.hue[0] = -30;   // signed: lowers yellow
    // Class 1 is the control: the same resource must leave both points at their loaded values
    // there.
    for (const std::int32_t colorClass : {2, 1}) {
        CmSetup s;
        s.settings.colorClass = colorClass;
        const Done d = run(s, res);
        const std::uint8_t* p = lut_point(*d.lut, 0, 1, 2);  // c 255, m 127, y 0
        // The corrected colour is looked up in the loaded table. Green 65 lies in the cell 0..128
        // and is scaled to the red cell: 65 * 127 / 128 truncates to 64, and 128 * 64 / 127
        // truncates to 64 again.
        const std::uint8_t* q = lut_point(*d.lut, 2, 1, 0);  // c 0, m 127, y 255
        if (colorClass == 2) {
            // Cyan dominant: 255 - 50% of (255 - 127) = 191, red 64.
            EXPECT_EQ(p[0], 64);
            EXPECT_EQ(p[1], 128);
            // Cyan smallest: m 127 + 63 = 190, y 318 - 57 clamped to 255; green 65
            // and blue 0, looked up as 64 (the green fraction truncates in the
            // red cell of width 127).
            EXPECT_EQ(q[1], 64);
            EXPECT_EQ(q[2], 0);
        } else {
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(q[1], 128);
            EXPECT_EQ(q[2], 0);
        }
        CmDeleteThk(d.obj);
    }
}

// In class 2 the boost from the resource is added to the saturation setting, and the sum decides
// the build. Whole grids are compared, so two settings with the same effective sum must agree in
// every byte.
TEST(LutBuild, SaturationBoostInClassTwo) {
    const auto build = [](std::int32_t colorClass, std::int32_t saturation, std::int8_t boost) {
        LutResource res = linear_lut(4, 3);
        res.saturationBoost = boost;
        CmSetup s;
        s.settings.colorClass = colorClass;
        s.settings.saturation = saturation;
        const Done d = run(s, res);
        // The grid has to be copied before the object is deleted, because the record is reached
        // through it.
        std::vector<std::uint8_t> grid = grid_of(*d.lut);
        CmDeleteThk(d.obj);
        return grid;
    };
    const std::vector<std::uint8_t> loaded = build(2, 0, 0);
    const std::vector<std::uint8_t> at50 = build(2, 50, 0);
    // Without this check the equalities below would also pass if saturation had no effect at all.
    EXPECT_NE(at50, loaded);
    EXPECT_EQ(build(2, 45, 10), at50);   // 55 is lowered to 50
    EXPECT_EQ(build(2, 40, 10), build(2, 50, 0));
    // 40 + 5 stays below the limit, so a sum of 45 must still differ from 50.
    EXPECT_NE(build(2, 40, 5), at50);
    EXPECT_EQ(build(2, -50, -10), loaded);  // -60: the build is skipped
    EXPECT_NE(build(1, -50, -10), loaded);  // corrections off: no boost, -50 builds
}

// The correction needs kind 3, variant 0 or 1, and a screen from 300 to 399. The cases sit on both
// sides of each limit: 299 and 400 leave the grid as loaded, 300 and 399 change it.
TEST(LutDensity, AppliedOnlyForKindThreeScreens) {
    LutResource res;
    res.n = 2;
    res.ch = 1;
    // Eight points of one channel, so each byte is a point of its own. The correction keeps 0 and
    // 255 and lowers the values between them, for example 128 to 94.
    res.grid = {0, 64, 128, 200, 255, 10, 20, 30};
    res.tone[0] = 250;  // level 0
    res.tone[1] = 100;  // level 255
    const std::vector<std::uint8_t> corrected = {0, 35, 94, 188, 255, 4, 9, 14};
    struct Case {
        std::int32_t kind, variant;
        int halftone;
        bool applied;
    } cases[] = {
        {3, 0, 300, true}, {3, 1, 399, true}, {0, 0, 350, true},  // kind 0 is served as 3
        {3, 2, 300, false}, {1, 0, 300, false}, {3, 0, 400, false}, {3, 0, 299, false},
        {3, 0, 0, false},
    };
    for (const Case& c : cases) {
        CmSetup s;
        s.params.kind = c.kind;
        s.params.variant = c.variant;
        const Done d = run(s, res, c.halftone);
        EXPECT_EQ(grid_of(*d.lut), c.applied ? corrected : res.grid)
            << c.kind << "/" << c.variant << "/" << c.halftone;
        CmDeleteThk(d.obj);
    }
}

// Level 255 keeps the table's own value. Below it, type 0 caps the entries at 254, so a constant
// 255 gives 254, and types 1 and 3 raise them to at least 1, so a constant 0 gives 1.
TEST(LutGrayTable, LastChannelWithWhiteReserved) {
    struct Case {
        std::uint8_t tableType;
        int constant;  // -1: the last channel follows red
        std::uint8_t at0, at128, at254, at255;
    } cases[] = {
        {0, -1, 0, 128, 254, 255}, {3, -1, 1, 128, 254, 255}, {1, -1, 1, 128, 254, 255},
        {0, 255, 254, 254, 254, 255}, {1, 0, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0},
        {3, 255, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        LutResource res = linear_lut(5, 4);
        res.tableType = c.tableType;
        if (c.constant >= 0)
            res.point = [&](int a, int b, int cc, int k) {
                // The other channels vary with the position, at most (4 + 4 + 4) * 20 = 240, which
                // fits a byte; a table taken from the wrong channel would therefore not look
                // constant.
                return static_cast<std::uint8_t>(k == 3 ? c.constant : (a + b + cc) * 20);
            };
        const Done d = run(CmSetup{}, res);
        EXPECT_EQ(d.lut->grayTable[0], c.at0) << int(c.tableType) << "/" << c.constant;
        EXPECT_EQ(d.lut->grayTable[128], c.at128) << int(c.tableType) << "/" << c.constant;
        EXPECT_EQ(d.lut->grayTable[254], c.at254) << int(c.tableType) << "/" << c.constant;
        EXPECT_EQ(d.lut->grayTable[255], c.at255) << int(c.tableType) << "/" << c.constant;
        CmDeleteThk(d.obj);
    }
}

}  // namespace
