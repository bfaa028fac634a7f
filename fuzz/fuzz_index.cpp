// Fuzzes the resource index text of the colour-matching object.
#include "support/sample_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sample::Tail tail{data, size};
    const std::uint8_t opt = tail.take();
    const HalftoneParams p = sample::params(opt & 3, (opt >> 2) & 1, 720, 720, 64);
    ColorSettings s = sample::settings();
    s.tableVariant = (opt >> 3) & 1;
    // Takes 0 to 7 from bits 4 to 6; opt 0x12 gives kind 2, tableVariant 0 and classOverride 1.
    s.classOverride = (opt >> 4) & 7;
    std::int32_t next = -1;
    CmObject* cm = nullptr;
    if (CmNewThk(&s, nullptr, nullptr, nullptr, &p, nullptr, nullptr, &next, &cm) != RC_OK) return 0;
    // The result is not checked: accepted or refused, the object is deleted next.
    CmSetResourceSizedThk(cm, tail.data, tail.size, &next);
    CmDeleteThk(cm);
    return 0;
}
