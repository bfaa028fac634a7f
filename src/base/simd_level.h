// The SIMD levels a kernel is chosen at.  Every level is compiled into the
// library; an object asks once, when it completes, for the best level the
// processor runs within the build's cap (KAVRIN_SIMD), and keeps the kernel
// of that level.  Scalar is the portable C++ of the fast routines, always
// available; it is not the plain reference routines KAVRIN_PLAIN_KERNELS
// picks.  A level counts only where its Highway target was compiled in:
// KAVRIN_SIMD=scalar compiles Highway's portable target alone, as on a
// processor without x86 levels.
#pragma once

#include <hwy/targets.h>

#include <cstdint>

namespace kavrin {

enum class SimdLevel : std::int32_t { scalar = 0, sse4 = 1, avx2 = 2, avx3 = 3 };

inline constexpr SimdLevel kSimdLevels[] = {SimdLevel::scalar, SimdLevel::sse4, SimdLevel::avx2,
                                            SimdLevel::avx3};

inline const char* simd_level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::sse4: return "sse4";
        case SimdLevel::avx2: return "avx2";
        case SimdLevel::avx3: return "avx3";
        default: return "scalar";
    }
}

// The Highway target that implements a level; 0 for scalar and for levels of
// other architectures.
constexpr std::int64_t simd_target(SimdLevel level) {
#if HWY_ARCH_X86
    switch (level) {
        case SimdLevel::sse4: return HWY_SSE4;
        case SimdLevel::avx2: return HWY_AVX2;
        case SimdLevel::avx3: return HWY_AVX3;
        default: return 0;
    }
#else
    (void)level;
    return 0;
#endif
}

// The per-target functions of a Highway source file by level, scalar first:
// KAVRIN_SIMD_BY_LEVEL(fn)[level] is null where no target implements it.
// Expands to Highway's HWY_CHOOSE_* macros: use it after foreach_target.h.
#define KAVRIN_SIMD_BY_LEVEL(FN) {nullptr, HWY_CHOOSE_SSE4(FN), HWY_CHOOSE_AVX2(FN), HWY_CHOOSE_AVX3(FN)}

// Whether this processor runs the level.  Highway's probe reads the CPU's
// feature flags and the operating system's register-state support.
inline bool simd_supported(SimdLevel level) {
    const std::int64_t target = simd_target(level);
    return level == SimdLevel::scalar ||
           (target != 0 && (hwy::SupportedTargets() & HWY_TARGETS & target) != 0);
}

// The best level the processor runs, at most the build's cap.
inline SimdLevel simd_best() {
#ifndef KAVRIN_SIMD_CAP
#define KAVRIN_SIMD_CAP 4
#endif
    constexpr std::int32_t cap = KAVRIN_SIMD_CAP > 3 ? 3 : KAVRIN_SIMD_CAP;
    for (std::int32_t l = cap; l > 0; --l)
        if (simd_supported(static_cast<SimdLevel>(l))) return static_cast<SimdLevel>(l);
    return SimdLevel::scalar;
}

}  // namespace kavrin
