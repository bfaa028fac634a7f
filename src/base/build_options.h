// Build choices the library's code reads as constants, so that every branch
// compiles in every build.
#pragma once

namespace kavrin {

// KAVRIN_PLAIN_KERNELS: every object chooses the plain reference routines
// instead of their fast twins, so that whole outputs can be compared.
#if defined(KAVRIN_PLAIN_KERNELS)
inline constexpr bool kPlainKernels = true;
#else
inline constexpr bool kPlainKernels = false;
#endif

}  // namespace kavrin
