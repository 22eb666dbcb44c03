// The list of keys and mouse actions shown to the player (F1, the window menu's entry).
#pragma once

#include <string>

#include "engine/core/keys.h"

namespace tsu {

class EngineContext;

// The keys and mouse actions as this title has them, in Shift-JIS: keys it switches off and
// actions the player left without a key are left out; an action keeps its own words while
// it has its default keys, else it names the keys bound; with `rollback` the wheel and the
// page keys as rollback has them.
std::string KeyListText(EngineContext& ctx, const KeyMap& keys, bool rollback);

}  // namespace tsu
