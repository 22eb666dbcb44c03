// The engine state as JSON, for the player's --dump-state and for tests.
#pragma once

#include <string>

namespace tsu {

class Engine;

std::string DumpStateJson(Engine& engine);

}  // namespace tsu
