// Lookup tables made from an ICC profile: accuracy of the library's
// translation against LittleCMS, and acceptance by the print chain.
#include <gtest/gtest.h>

#include "support/chain_fixture.h"
#include "commands.h"
#include "icc_lut.h"

using namespace kavrin::tool;
using namespace kavrin::driver::test;

TEST(MakeLut, TranslationStaysCloseToLittleCms) {
    // Tolerances in ink units of 255, measured over 4096 random colours;
    // the finer grid must do better on both.
    struct Case {
        int grid;
        double largest, mean;
    };
    // The starting mean of 1e9 lets the first compensated table pass the comparison below. After
    // that the 32-point grid has to beat the mean of the 17-point one.
    LutCheck previous{1e9, 1e9, 0};
    for (const Case c : {Case{17, 24.0, 1.0}, Case{32, 14.0, 0.6}}) {
        for (bool compensate : {true, false}) {
            MakeLutCommand how;
            how.profile = KAVRIN_TEST_CMYK_PROFILE;
            how.grid = c.grid;
            how.compensate = compensate;
            IccLutOptions o;
            o.outputProfile = how.profile;
            o.gridSize = c.grid;
            o.compensate = compensate;
            // The table and the check are set up separately, from o and from how, so profile, grid
            // and compensation must agree in both. Otherwise the check would measure the table
            // against a different translation.
            const LutCheck r = check_lut(encode_lut(make_icc_lut(o)), how);
            SCOPED_TRACE("grid " + std::to_string(c.grid) + (compensate ? " compensated" : ""));
            EXPECT_EQ(r.colours, 4096);
            EXPECT_LT(r.largest, c.largest);
            EXPECT_LT(r.mean, c.mean);
            // Just the compensated runs are chained, so the two grids are compared under the same
            // setting.
            if (compensate) {
                EXPECT_LT(r.mean, previous.mean);
                previous = r;
            }
        }
    }
}

TEST(MakeLut, MonochromeTablePrintsBlackOnly) {
    IccLutOptions o;
    o.outputProfile = KAVRIN_TEST_CMYK_PROFILE;
    o.monochrome = true;
    const LutResource lut = make_icc_lut(o);
    for (std::size_t i = 0; i < lut.grid.size(); i += 4) {
        EXPECT_EQ(lut.grid[i] + lut.grid[i + 1] + lut.grid[i + 2], 0);
    }
    // A node holds four values in the order cyan, magenta, yellow, black. Index 3 is therefore the
    // black of the first node, and the last value is the black of the final one, which is white.
    EXPECT_GT(lut.grid[3], 200) << "black takes nearly full black ink";
    EXPECT_EQ(lut.grid.back(), 0) << "white takes none";
    MakeLutCommand how;
    how.profile = o.outputProfile;
    how.mono = true;
    EXPECT_LT(check_lut(encode_lut(lut), how).mean, 1.5);
}

TEST(MakeLut, FadedFacesHoldNoDroppedInkAndStillCheck) {
    IccLutOptions o;
    o.outputProfile = KAVRIN_TEST_CMYK_PROFILE;
    o.fadeDroppedInks = true;
    const LutResource lut = make_icc_lut(o);
    const int n = lut.gridSize;
    int face = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // Red varies slowest and blue fastest, with four inks a node. With n = 17, i = 16,
                // j = 0 and k = 16 give node 4640, so cyan sits at 18560.
                const std::size_t at = static_cast<std::size_t>((i * n + j) * n + k) * 4;
                if (lut.axis[i] == 255) {
                    EXPECT_EQ(lut.grid[at], 0) << "cyan at red 255, green " << int(lut.axis[j]);
                }
                if (lut.axis[j] == 255) {
                    EXPECT_EQ(lut.grid[at + 1], 0) << "magenta at green 255, red " << int(lut.axis[i]);
                }
                face += lut.axis[i] == 255 || lut.axis[j] == 255;
            }
    // Without this count the loop would pass untested if no axis value were 255.
    EXPECT_GT(face, 0);
    // The profile asks for cyan on the red face: the plain table keeps it.
    o.fadeDroppedInks = false;
    // The index is the loop's own formula with i = n - 1, j = 0 and k = n - 1. It shows that the
    // zeros above come from the fading, not from the profile.
    EXPECT_GT(make_icc_lut(o).grid[static_cast<std::size_t>(((n - 1) * n * n + n - 1) * 4)], 20)
        << "cyan at (255, 0, 255)";
    MakeLutCommand how;
    how.profile = o.outputProfile;
    how.fadeFaces = true;
    const LutCheck r = check_lut(encode_lut(lut), how);
    EXPECT_LT(r.largest, 24.0);
    EXPECT_LT(r.mean, 1.0);
}

TEST(MakeLut, ChainAcceptsAMadeTable) {
    TempDir dir("made");
    // The dump comes first, so the table written below replaces the dumped 100.bin while the chain
    // finds its other resources beside it.
    dump_builtin(dir.path);
    IccLutOptions o;
    o.outputProfile = KAVRIN_TEST_CMYK_PROFILE;
    o.gridSize = 9;
    write_binary_file(dir.path / "100.bin", encode_lut(make_icc_lut(o)));
    const RgbImage img = grey_patches({255, 160, 0}, 2, 4);
    for (int kind : {0, 1, 3}) {
        PrintSettings s;
        s.kind = kind;
        s.ppi = 60;
        const PrintResult r = print_image(img, s, ResourceSource(dir.path));
        const int w = r.width / 3;
        // The patches lie side by side as white, grey 160 and black, each a third of the width.
        // White must stay free of dots and black must get more than the grey.
        EXPECT_EQ(dots_in(r, 0, w), 0u) << kind;
        EXPECT_GT(dots_in(r, 2 * w, 3 * w), dots_in(r, w, 2 * w)) << kind;
    }
    EXPECT_THROW(make_icc_lut(IccLutOptions{"/nonexistent.icc", "", 17, true, false, true, 250, 100, {}}),
                 std::runtime_error);
}
