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

CellRun cell_run_at(SimdLevel level, const CellTables& t) {
    if (level == SimdLevel::avx3 && t.wideUsable && cell_run_vbmi() != nullptr) return cell_run_vbmi();
    return t.usable ? cell_run_for(level) : nullptr;
}

CellRun choose_cell_run(const CellTables& t) {
    if (kPlainKernels) return nullptr;
    return cell_run_at(simd_best(), t);
}

}  // namespace kavrin
