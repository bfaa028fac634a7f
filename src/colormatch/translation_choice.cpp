// The translation routines of a colour-matching object: a faster variant is
// one more branch here, and KAVRIN_PLAIN_KERNELS keeps every object on the
// reference.
#include "base/build_options.h"
#include "colormatch/cell_tables.h"
#include "colormatch/tetrahedral.h"
#include "colormatch/tetrahedral_simd.h"

namespace kavrin {

TetraRun choose_translation() {
    if (kPlainKernels) return &tetra_run;
    return tetra_run_for(simd_best());
}

CellRun choose_cell_run() {
    if (kPlainKernels) return nullptr;
    return cell_run_for(simd_best());
}

}  // namespace kavrin
