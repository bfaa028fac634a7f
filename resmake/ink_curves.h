// Per-ink calibration curves: for each ink, the level to store in a lookup
// table for each ink amount the profile asks for, measured through an
// engine (linearisation and grey balance together).  Kept as text, one
// line per engine set-up and ink, so the measured set can be committed.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace kavrin::driver {

inline constexpr int kCurvePoints = 33;  // amounts 0, 8, ..., 248, 255

// The amount at curve point i.
double curve_amount(int i);

struct InkCurves {
    // level[ink][i]: the level stored for amount curve_amount(i); C, M, Y, K.
    std::array<std::array<double, kCurvePoints>, 4> level{};
    // The levels the greys (red = green = blue = input level) print neutral
    // with, rising input levels below 255; empty: the curves alone.
    std::vector<std::pair<int, std::array<double, 4>>> grey;

    // Level changes (C, M, Y, K) measured at the colours of a coarse RGB
    // grid, fieldSize points a side (red slowest), interpolated in between
    // and added to every colour that is not a grey; empty: none.
    int fieldSize = 0;
    std::vector<std::array<double, 4>> field;

    // L* of the darkest print the engine makes (every ink solid), measured;
    // tables made with it render colour for that black (IccLutOptions::
    // engineBlack).  0: not measured, the profile's own rendering.
    double black = 0;

    static InkCurves identity();
    // Piecewise linear between the points; amount 0 stays 0.
    double apply(int ink, double amount) const;
    // The grey's levels at an input level, interpolated; false where none is known.
    bool grey_at(int input, std::array<double, 4>& levels) const;
    // The field's change at a colour (zero without a field).
    std::array<double, 4> field_at(int r, int g, int b) const;
    // The input level of field point i.
    int field_level(int i) const { return (i * 255 + (fieldSize - 1) / 2) / (fieldSize - 1); }
};

// What a set of curves was measured for.
struct CurveKey {
    int kind = 1;  // 1, 2 or 3 (kind 0 prints with the kind-3 tables)
    bool mono = false;
    int xResolution = 720, yResolution = 720;
    int tableVariant = 0;  // ColorSettings.tableVariant of the table (kDitheredTables: kind 3 only)
    auto operator<=>(const CurveKey&) const = default;
};
// "kind 3 colour 720x720", with the table variant's name after it where not standard.
std::string describe(const CurveKey& key);

using CurveSet = std::map<CurveKey, InkCurves>;

std::string format_curves(const CurveSet& set, const std::string& header);
// Throws std::runtime_error naming the line of a malformed text.
CurveSet parse_curves(const std::string& text);

}  // namespace kavrin::driver
