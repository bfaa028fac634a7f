// One place per routine where the variant is picked: a faster variant is one
// more branch here, and KAVRIN_PLAIN_KERNELS keeps every object on the
// reference.
#include "halftone_a/routine_choice.h"

#include "base/build_options.h"
#include "halftone_a/band_conversion.h"
#include "halftone_a/band_conversion_fast.h"
#include "halftone_a/band_conversion_simd.h"
#include "halftone_a/halftone_functions.h"
#include "halftone_a/halftone_functions_simd.h"

namespace kavrin {

HalftoneFunction choose_halftone_function(std::int32_t halftoneType) {
    if (kPlainKernels) return halftone_function_for(halftoneType);
    return halftone_function_simd_for(simd_best(), halftoneType);
}

ConversionFunction choose_conversion(const EngineAObject& object) {
    if (kPlainKernels) return &convert_band;
    return conversion_simd_for(simd_best(), object);
}

void choose_routines(EngineAObject& object) {
    object.halftoneFunction = choose_halftone_function(object.entry->halftoneType);
    object.conversion = choose_conversion(object);
    build_conversion_nodes(object);
}

}  // namespace kavrin
