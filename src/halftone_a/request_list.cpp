/*
 * Keeps a fixed array of numbered handlers and a cursor that steps through them in the order they
 * were added. Dispatch looks a number up by itself and neither reads nor moves the cursor.
 */
#include "halftone_a/request_list.h"

namespace kavrin {

bool requests_add(RequestList& list, std::int32_t number, ResourceHandler handler) {
    if (list.count < 0 || list.count >= kRequestSlots) return false;
    list.entries[list.count] = RequestEntry{number, handler};
    ++list.count;
    return true;
}

std::int32_t requests_current(const RequestList& list) {
    if (list.cursor < 0 || list.cursor >= list.count) return -1;
    return list.entries[list.cursor].number;
}

std::int32_t requests_rewind(RequestList& list) {
    list.cursor = 0;
    return requests_current(list);
}

std::int32_t requests_advance(RequestList& list) {
    // Stopping at kRequestSlots lets calls past the end go on returning -1 without the cursor
    // growing further.
    if (list.cursor < kRequestSlots) ++list.cursor;
    return requests_current(list);
}

ResultCode requests_dispatch(const RequestList& list, EngineAObject& object, std::int32_t number,
                             ByteSpan bytes) {
    for (std::int32_t i = 0; i < list.count && i < kRequestSlots; ++i) {
        const RequestEntry& entry = list.entries[i];
        if (entry.number != number) continue;
        if (entry.handler == nullptr) return RC_OK;
        return entry.handler(object, number, bytes);
    }
    return RC_FAILED;
}

}  // namespace kavrin
