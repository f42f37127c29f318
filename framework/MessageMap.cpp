/*
 * An empty root table ends every chain. FindEntry walks from the most derived map through each
 * base function pointer and returns the first match, so a derived entry hides a base entry for the
 * same message.
 */
#include "framework/MessageMap.h"

namespace {
const MessageMapEntry kNoEntries[] = {{0, 0, 0, nullptr}};
const MessageMap kRootMap = {nullptr, kNoEntries};

bool Matches(const MessageMapEntry& entry, UINT message, UINT code, UINT id) {
    if (entry.message != message) return false;
    if (message != WM_COMMAND) return true;
    if (entry.id != id) return false;
    // Menus send code 0 and accelerators code 1; both reach a command entry.
    if (entry.code == 0) return code == 0 || code == 1;
    return entry.code == code;
}
}  // namespace

const MessageMap* CCmdTarget::GetThisMessageMap() {
    return &kRootMap;
}

const MessageMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const MessageMapEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
    // The root map's base is null, which ends the walk.
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->message != 0; ++entry) {
            if (Matches(*entry, message, code, id)) return entry;
        }
    }
    return nullptr;
}
