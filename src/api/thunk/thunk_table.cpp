// The module's own entry points in thunk position order.
#include "api/thunk/thunk_adapter.h"

namespace kavrin {

const ThunkEntryTable& real_entry_table() {
    static const ThunkEntryTable table = {
        &HalftoneDeleteThk,
        &HalftoneThk,
        &HalftoneSetResourceThk,
        &HalftoneNewThk,
        &CmGetLutThk,
        &CmTranslateColorsThk,
        &CmDeleteThk,
        &CmSetResourceThk,
        &CmNewThk,
        &PreviewTranslateColorsThk,
        &PreviewDeleteThk,
        &PreviewNewThk,
    };
    return table;
}

}  // namespace kavrin
