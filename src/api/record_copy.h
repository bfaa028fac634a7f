// Record copies made by the entry points: the pointer fields of a record are
// always replaced by the pointers passed beside it.
#pragma once

#include "kavrin32.h"

namespace kavrin {

inline ColorSettings copy_settings(const ColorSettings& in, void* p1, void* p2, void* p3) {
    ColorSettings out = in;
    out.linkPointer1 = p1;
    out.linkPointer2 = p2;
    out.linkPointer3 = p3;
    return out;
}

inline PreviewOptions copy_options(const PreviewOptions& in, void* p4) {
    PreviewOptions out = in;
    out.optionPointer = p4;
    return out;
}

inline HalftoneParams copy_params(const HalftoneParams& in, void* extra) {
    HalftoneParams out = in;
    out.extraPointer = extra;
    return out;
}

}  // namespace kavrin
