// Key names as the headless input and the player's key map write them, and the scan codes
// (DirectInput numbering) they stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsu {

// The scan code for a key name, or nullopt: a named key ("esc", "pageup", "f1"), a letter
// or digit, or a code written "0x1D". Names are lower case; KeyCodeFromAnyName takes any case.
std::optional<int> KeyCodeFromName(std::string_view name);
std::optional<int> KeyCodeFromAnyName(std::string_view name);

// The name of a scan code as KeyCodeFromName reads it ("0x57" for a key without a name).
std::string KeyName(int code);

}  // namespace tsu
