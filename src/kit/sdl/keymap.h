// Maps SDL scancode numbers (USB usage codes) to the DirectInput key codes the engine reads.
#pragma once

#include <cstdint>

namespace tsu {

// Scancodes are passed as plain numbers so that callers need not see SDL's headers.
// 0 when the key has no DirectInput code.
uint8_t DirectInputCode(int sdl_scancode);

}  // namespace tsu
