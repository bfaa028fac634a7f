// Fuzzes the lookup-table resource: loading, building, the corrections and
// translation through whatever table is accepted.
#include "support/sample_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sample::Tail tail{data, size};
    const std::uint8_t opt = tail.take();
    static const std::int32_t kinds[] = {1, 2, 3, 0};
    // For example, opt 0x42 picks kinds[2] = 3, pixelFormat 0, variant 0, no gray option and
    // classOverride 1.
    HalftoneParams p = sample::params(kinds[opt & 3], 1, 720, 720, 64);
    p.pixelFormat = (opt >> 2) & 3;
    p.variant = (opt >> 4) & 1;
    ColorSettings s = sample::settings();
    s.grayOption = (opt & 0x20) ? 50 : 0;
    s.classOverride = (opt & 0x40) ? 1 : 0;
    std::int32_t next = -1;
    CmObject* cm = nullptr;
    if (CmNewThk(&s, nullptr, nullptr, nullptr, &p, nullptr, nullptr, &next, &cm) != RC_OK) return 0;
    const sample::Bytes index = sample::index_text();
    // The valid index has to go in first, because the object asks for the table only after it. The
    // fuzzed bytes then stand in as that table.
    if (CmSetResourceSizedThk(cm, index.data(), index.size(), &next) == RC_OK &&
        CmSetResourceSizedThk(cm, tail.data, tail.size, &next) == RC_OK) {
        std::uint8_t src[256 * 4];
        for (int i = 0; i < 256 * 4; ++i) src[i] = static_cast<std::uint8_t>(i * 7 + (i >> 4));
        std::uint8_t dst[256 * 32];
        const CmLut* lut = CmGetLutThk(cm);
        // dst has room for 32 bytes for each of the 256 pixels, so a table with more channels must
        // not be used for translation.
        if (lut != nullptr && lut->channelCount <= 32) CmTranslateColorsThk(cm, 256, src, dst, 0, nullptr);
    }
    CmDeleteThk(cm);
    return 0;
}
