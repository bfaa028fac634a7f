// Ramps through the built-in tables into the faces of full red and full
// green, where engine B's error diffusion lays no cyan (red 255) or no
// magenta (green 255) whatever the table holds: the print must step evenly
// up to the face instead of jumping at the last step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "lab_measure.h"
#include "print_job.h"
#include "resource_source.h"
#include "resource_set.h"
#include "simulate.h"

using namespace kavrin::driver;

namespace {

struct Ramp {
    const char* name;
    std::array<int, 3> from, to;
};

constexpr int kSteps = 17;  // 4 input levels apart: the face's grid cell holds two steps
constexpr int kPatch = 16;  // pixels a side
constexpr int kMargin = 4;  // pixels of each side left unread

// The print of each step of a ramp, laid out as one strip of patches.
std::vector<Lab> print_ramp(const Ramp& ramp, int kind, const Resolution& res, std::vector<Lab>& input) {
    RgbImage img(kSteps * kPatch, kPatch);
    const LabConverter lab;
    input.clear();
    for (int i = 0; i < kSteps; ++i) {
        std::uint8_t c[3];
        for (int q = 0; q < 3; ++q)
            c[q] = static_cast<std::uint8_t>(ramp.from[q] + (ramp.to[q] - ramp.from[q]) * i / (kSteps - 1));
        input.push_back(lab.lab(c));
        for (int y = 0; y < kPatch; ++y)
            for (int x = 0; x < kPatch; ++x) std::copy_n(c, 3, img.at(i * kPatch + x, y));
    }
    PrintSettings s;
    s.kind = kind;
    s.xResolution = res.x;
    s.yResolution = res.y;
    const RgbImage sim = simulate_print(print_image(img, s, ResourceSource()), img.width, img.height);
    std::vector<Lab> out;
    for (int i = 0; i < kSteps; ++i)
        out.push_back(lab.patch_lab(sim, i * kPatch + kMargin, kMargin, (i + 1) * kPatch - kMargin, kPatch - kMargin));
    return out;
}

}  // namespace

TEST(BuiltinRamps, StepEvenlyIntoTheFacesOfFullRedAndGreen) {
    // The last 64 levels before each face, where the profile asks for the
    // ink the engine drops there: the violets want cyan up to full red, the
    // green-yellow and the pale green want it up to the edge where both drop.
    const Ramp ramps[] = {
        {"violet to magenta", {191, 0, 255}, {255, 0, 255}},
        {"dark violet to magenta", {191, 0, 191}, {255, 0, 255}},
        {"green-yellow to yellow", {191, 255, 0}, {255, 255, 0}},
        {"pale green to pale yellow", {191, 255, 191}, {255, 255, 191}},
    };
    const Resolution resolutions[] = {{720, 720}, {1440, 720}};
    for (int kind : {1, 2, 3})
        for (const Resolution& res : resolutions)
            for (const Ramp& ramp : ramps) {
                std::vector<Lab> input;
                const std::vector<Lab> print = print_ramp(ramp, kind, res, input);
                std::ostringstream what;
                what << ramp.name << ", kind " << kind << " at " << res.x << "x" << res.y;
                double sum = 0, largest = 0;
                for (int i = 1; i < kSteps; ++i) {
                    ASSERT_LT(delta_e_2000(input[i], input[i - 1]), 1.5) << what.str();
                    const double step = delta_e_2000(print[i], print[i - 1]);
                    EXPECT_LT(step, 3.5) << what.str() << ", step " << i;
                    sum += step;
                    largest = std::max(largest, step);
                }
                // Even: a table that leaves the cut to the engine's last step
                // has that step four to nine times the ramp's mean.
                EXPECT_LT(largest, 3 * sum / (kSteps - 1)) << what.str();
            }
}
