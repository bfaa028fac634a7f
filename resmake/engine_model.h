// What an engine set-up prints for any four ink levels, from a measured
// grid of its prints (steps levels a side of each ink): the model that
// tables rendered through the engine solve against, where the CMYK
// profile's model knows nothing of how the engine stacks its inks.
// Kept as text, one line per (C, M, Y) of the grid, so the measured set
// can be committed and the build needs no engine run.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ink_curves.h"

namespace kavrin::driver {

struct EngineModel {
    int steps = 0;
    // Inks (bit 0 cyan, 1 magenta, 2 yellow) whose dots a dither stacks
    // against black's from the other end of one matrix: where the two
    // coverages (dot_coverage) together overflow it they overlap, so the
    // prints crease along coverage(ink) + coverage(K) = 1, across grid
    // cells, which a cell's multilinear blend smooths over (kind 3's greys
    // at L* 22 to 28, there, printed a* -1.5 to -2.6 where it said neutral).
    // At levels near a crease the corners of their cell across it are
    // extrapolated from those on the levels' side.
    unsigned creasesWithBlack = 0;
    // CIELAB (D50) of the print of levels grid_step(c), ..(m), ..(y), ..(k)
    // at ((c * steps + m) * steps + y) * steps + k.
    std::vector<std::array<double, 3>> lab;

    // The level of grid step i.
    double grid_step(int i) const { return 255.0 * i / (steps - 1); }
    // The print of four levels 0..255 (clamped), interpolated over the
    // grid's sixteen nearest points.
    std::array<double, 3> at(const std::array<double, 4>& levels) const;
    // Every ink at 255.
    const std::array<double, 3>& darkest() const { return lab.back(); }
};

// The share of the matrix engine B covers at level 0..255 of an ink: the
// level over its dot value, dot values falling from 255 * toneAtZero / 100
// to 255 * toneAtFull / 100 (the tables' tone parameters).
double dot_coverage(double level, int toneAtZero = 250, int toneAtFull = 100);

// The creases of a set-up's prints (EngineModel::creasesWithBlack): kind
// 3's dither places cyan above black and yellow from the matrix's top,
// its all-dither kernel (the dithered tables) magenta from the top too;
// its standard kernel diffuses magenta.  Other set-ups: none.
unsigned dither_creases(const CurveKey& key);

using EngineModelSet = std::map<CurveKey, EngineModel>;

std::string format_engine_models(const EngineModelSet& set, const std::string& header);
// Throws std::runtime_error naming the line of a malformed text or a set-up
// whose grid is not whole.  Each model creases as dither_creases says.
EngineModelSet parse_engine_models(const std::string& text);

}  // namespace kavrin::driver
