// The window a player started outside any title sees: the titles played recently, one
// button each, in a message box of the desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tsu {

// The folder chosen among `recent` (UTF-8 paths, most recent first; folders that no
// longer exist are left out), or nullopt when the player declined or none is left.
std::optional<std::string> ChooseTitleFolder(const std::vector<std::string>& recent);

}  // namespace tsu
