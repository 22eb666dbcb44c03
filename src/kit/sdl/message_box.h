// A message box of the player's own: a small window with the text drawn by the kit's font
// and an OK button. The desktop toolkit's box depends on the fonts the toolkit finds and
// shows Japanese as unreadable marks where it has none; this one draws what the player
// draws with.
#pragma once

#include <string>

namespace tsu {

// Shows `text` (UTF-8; "\n" breaks lines, long lines wrap) under `title` until OK, Enter,
// Esc or the window's close. False when no window can be opened (the caller says it
// another way).
bool ShowOwnMessageBox(const std::string& title, const std::string& text);

}  // namespace tsu
