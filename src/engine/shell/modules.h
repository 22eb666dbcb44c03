// The table of the engine's modules (core/module.h), which the Engine walks once.
#pragma once

#include <array>

#include "engine/core/module.h"

namespace tsu {

extern const std::array<Module, 15> kModules;

}  // namespace tsu
