// Fuzzes the whole print chain: every resource comes from the input, which
// is cut into pieces at the four-byte marker "#RES".  The last two bytes
// choose the job.
#include <cstring>

#include "band_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sample::Tail tail{data, size};
    const std::uint8_t opt = tail.take();
    const std::uint8_t opt2 = tail.take();
    std::vector<sample::Bytes> pieces;
    std::size_t begin = 0;
    // Splits at each marker and drops its four bytes: "AB#RESCD" gives "AB" and "CD", and two
    // markers in a row give an empty piece between them.
    for (std::size_t i = 0; i + 4 <= tail.size; ++i) {
        if (std::memcmp(tail.data + i, "#RES", 4) == 0) {
            pieces.emplace_back(tail.data + begin, tail.data + i);
            begin = i + 4;
            i += 3;
        }
    }
    // The rest after the last marker is a piece even when empty, so there is at least one.
    pieces.emplace_back(tail.data + begin, tail.data + tail.size);

    static const std::int32_t kinds[] = {0, 1, 2, 3};
    static const std::int32_t xs[] = {720, 720, 1440, 360};
    static const std::int32_t ys[] = {720, 360, 720, 360};
    HalftoneParams p = sample::params(kinds[opt & 3], (opt >> 2) & 1, xs[(opt >> 3) & 3],
                                     ys[(opt >> 3) & 3], 1 + opt2 % 64);
    p.variant = (opt >> 5) & 3;
    p.inputRatio = static_cast<std::int32_t>((opt >> 7) & 1);

    std::size_t next = 0;
    // The number asked for is ignored. Both objects draw on the same counter, so the halftone
    // object starts with the piece after the last one the colour object took.
    auto source = [&](std::int32_t) -> sample::Bytes {
        return next < pieces.size() ? pieces[next++] : sample::Bytes{};
    };
    CmObject* cm = nullptr;
    if (sample::make_cm(p, source, &cm)) {
        HalftoneObject* ht = nullptr;
        if (sample::make_halftone(p, CmGetLutThk(cm), source, &ht)) sample::run_bands(ht, p, opt2);
        // Goes before cm, whose table it was made from.
        if (ht != nullptr) HalftoneDeleteThk(ht);
    }
    if (cm != nullptr) CmDeleteThk(cm);
    return 0;
}
