// Fuzzes one halftone resource (chosen at build time by FUZZ_RESOURCE) on an
// otherwise valid chain, then runs bands if the object completes.
//   FUZZ_RESOURCE 1: engine B list     2: engine B grid    3: engine B matrix
//                 4: engine A header   5: engine A matrices
#include "band_runner.h"

#ifndef FUZZ_RESOURCE
#error "FUZZ_RESOURCE must name the resource to fuzz"
#endif

namespace {

struct Resolution {
    std::int32_t x, y;
};
constexpr Resolution kResolutions[] = {{720, 720}, {720, 360}, {1440, 720}, {360, 360}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sample::Tail tail{data, size};
    const std::uint8_t opt = tail.take();
    const std::uint8_t opt2 = tail.take();
    const bool engineA = FUZZ_RESOURCE >= 4;
    static const std::int32_t engineBKinds[] = {1, 3, 0, 1};
    const std::int32_t kind = engineA ? 2 : engineBKinds[opt & 3];
    const Resolution r = kResolutions[(opt >> 2) & 3];
    HalftoneParams p = sample::params(kind, (opt >> 4) & 1, r.x, r.y, 1 + opt2 % 96);
    p.variant = (opt >> 5) & 1 ? 2 : 1;
    p.inputRatio = static_cast<std::int32_t>((opt >> 6) & 3) - 1;
    if (engineA) p.pixelFormat = p.colorMode != 0 ? 1 + ((opt >> 5) & 3) : 0;

    const sample::Bytes fuzzed(tail.data, tail.data + tail.size);
    auto source = [&](std::int32_t number) -> sample::Bytes {
        switch (FUZZ_RESOURCE) {
            case 1: if (number == sample::kEngineBList) return fuzzed; break;
            case 2: if (number == sample::kEngineBGrid) return fuzzed; break;
            case 3:
                if (number == sample::kEngineBMatrixSquare || number == sample::kEngineBMatrixWide)
                    return fuzzed;
                break;
            case 4: if (number == sample::kEngineAHeader) return fuzzed; break;
            case 5:
                if (number == sample::kEngineAThinning || number == sample::kEngineAConversion ||
                    number == sample::kEngineAScreen)
                    return fuzzed;
                break;
        }
        return sample::resource(number);
    };

    // The colour-matching object only feeds the halftone object's creation;
    // it is made once per job and kept.
    CmObject* cm = sample::cached_cm(p);
    if (cm == nullptr) return 0;
    HalftoneObject* ht = nullptr;
    if (sample::make_halftone(p, CmGetLutThk(cm), source, &ht)) sample::run_bands(ht, p, opt2);
    if (ht != nullptr) HalftoneDeleteThk(ht);
    return 0;
}
