// The player's own settings, shared by every title: how the window shows the picture,
// the gamepad, where message text goes, self-voicing and the recently played titles.
// One INI-style file, `player.ini` beside the titles' settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/window_fit.h"

namespace tsu {

struct PlayerSettings {
  // [window]
  ScaleFilter scaling = ScaleFilter::kAuto;
  // Resizable whatever the title's size policy says (the title's policy otherwise).
  bool free_resize = false;
  // A window of the game size in logical pixels on a high-density display.
  bool hidpi = true;
  // A window-menu entry that switches `scaling`.
  bool scaling_menu = false;
  // At a window scale that is not whole, text drawn at the window's resolution.
  bool sharp_text = true;
  // [gamepad]
  bool gamepad = true;
  // [keys]: F1 shows the keys and mouse actions; `help_menu`, a window-menu entry too.
  bool key_help = true;
  bool help_menu = false;
  // [story]: the wheel and the page keys go back and forward through the pages seen.
  bool rollback = false;
  // [text]: each message line as it appears, also to these.
  bool clipboard = false;
  std::string text_file;    // appended to, one line each (UTF-8)
  std::string text_socket;  // a local (Unix) socket a reader listens on
  // [speech]
  bool speech = false;
  // [recent]: title folders, most recent first.
  std::vector<std::string> recent;

  bool operator==(const PlayerSettings&) const = default;
};

inline constexpr size_t kMaxRecentTitles = 8;

// Unknown sections, names and values keep their defaults: a newer player's file still
// reads. Lines: `[section]`, `name=value`, `#` or `;` comments.
PlayerSettings ParsePlayerSettings(std::string_view text);
std::string FormatPlayerSettings(const PlayerSettings& settings);

// $XDG_CONFIG_HOME/tsumugi/player.ini (~/.config/tsumugi/player.ini when unset or empty).
std::filesystem::path PlayerSettingsPath();
// Defaults when the file is missing or unreadable.
PlayerSettings LoadPlayerSettings(const std::filesystem::path& path);
// Written atomically; false when it cannot be.
bool SavePlayerSettings(const std::filesystem::path& path, const PlayerSettings& settings);

// Puts `folder` first in the recent list (once), keeping at most kMaxRecentTitles.
void RememberTitle(PlayerSettings& settings, const std::string& folder);

}  // namespace tsu
