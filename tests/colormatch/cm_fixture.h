// Small resources and objects for the colour-matching tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kavrin32.h"

namespace cmtest {

// Fields of a lookup-table resource; build() lays them out in the
// resource's byte format.
struct LutResource {
    std::uint8_t diagonalKey = 0;
    std::uint8_t tableType = 0;
    std::uint8_t dominant[3] = {0, 0, 0};
    std::int8_t hue[3] = {0, 0, 0};
    std::int8_t saturationBoost = 0;
    std::int8_t pair[3] = {0, 0, 0};
    std::int16_t tone[5] = {0, 0, 0, 0, 0};
    std::int16_t engine[4] = {0, 0, 0, 0};
    int n = 3;            // grid size on every axis
    int n1 = -1, n2 = -1; // other axes' sizes when they differ
    int ch = 4;
    std::vector<std::uint8_t> axis0, axis1, axis2;  // empty: evenly spaced 0..255
    std::vector<std::uint8_t> grid;                 // empty: filled by point()
    std::vector<std::uint8_t> blackOnly;            // n bytes, appended when not empty
    std::vector<std::uint8_t> composite;            // n * ch bytes, appended when not empty
    // Value of channel k at grid indices (a, b, c) when grid is empty.
    std::function<std::uint8_t(int a, int b, int c, int k)> point;

    std::vector<std::uint8_t> axis(int which) const;
    std::vector<std::uint8_t> build() const;
};

// Evenly spaced levels 0..255, rounded (0, 128, 255 for three).
std::vector<std::uint8_t> even_axis(int n);

// A grid whose channel k is the level of axis k % 3 at that point, so that
// translation is (nearly) the identity on every channel.
LutResource linear_lut(int n, int ch);

// Grid point (a, b, c) of a record.
const std::uint8_t* lut_point(const CmLut& lut, int a, int b, int c);

// An index text: a preamble, the given entry lines, the terminator and the
// three name lists (kinds K0..K3, variants V0..V2, classes C0..C4).
std::string index_text(const std::vector<std::string>& entries);

// A fitting entry line for the default settings of make_object().
inline const char* kDefaultEntry = "10 0 K3 V0 720 720 C0 1";

struct CmSetup {
    ColorSettings settings{};
    HalftoneParams params{};
    CmSetup();
};

// Creates an object; fails the test on a non-zero code.
CmObject* make_object(const CmSetup& setup);

// Runs stage 1 (index) and stage 2 (table) with sized calls; returns the
// stage-2 code.
ResultCode complete(CmObject* obj, const std::string& index, const std::vector<std::uint8_t>& lut);

ResultCode set_text(CmObject* obj, const std::string& text, std::int32_t* next);
ResultCode set_bytes(CmObject* obj, const std::vector<std::uint8_t>& bytes, std::int32_t* next);

}  // namespace cmtest
