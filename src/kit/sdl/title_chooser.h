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

// A message before any window of the player's exists (UTF-8): a box of the desktop, and
// the same words on standard error.
void ShowStartMessage(const std::string& title, const std::string& text);

}  // namespace tsu
