// What the benchmark measured: the processor, the SIMD level the objects
// choose, and the build (type, compiler, flags), in the output's context.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "base/simd_level.h"

namespace {

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown processor";
}

const bool kRegistered = [] {
    benchmark::AddCustomContext("kavrin_cpu", cpu_model());
    benchmark::AddCustomContext("kavrin_simd", kavrin::simd_level_name(kavrin::simd_best()));
    benchmark::AddCustomContext("kavrin_build", KAVRIN_BENCH_BUILD);
    return true;
}();

}  // namespace
