// Reading and writing the player's own settings file.
#include "kit/player_settings.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/files.h"
#include "base/trim.h"

namespace tsu {
namespace {

// Turns the player's settings from INI text into a PlayerSettings value and back. Loading reads
// the bytes, and the parser walks them line by line, handing each name and value with the current
// section to one dispatcher that overwrites the defaults. Saving formats every field and replaces
// the file in one atomic write. The names the formatter writes must match those the dispatcher
// compares, or a setting is lost on the next load.
std::optional<bool> ParseSwitch(std::string_view v) {
  if (v == "1" || v == "on" || v == "true" || v == "yes") return true;
  if (v == "0" || v == "off" || v == "false" || v == "no") return false;
  return std::nullopt;
}

// An unrecognised word leaves `out` as it was, so the default stands.
void SetSwitch(bool& out, std::string_view v) {
  if (auto b = ParseSwitch(v)) out = *b;
}

void Apply(PlayerSettings& s, std::string_view section, std::string_view name, std::string_view value) {
  if (section == "window") {
    if (name == "scaling") {
      if (auto f = ScaleFilterFromName(value)) s.scaling = *f;
    } else if (name == "free_resize") {
      SetSwitch(s.free_resize, value);
    } else if (name == "hidpi") {
      SetSwitch(s.hidpi, value);
    } else if (name == "scaling_menu") {
      SetSwitch(s.scaling_menu, value);
    } else if (name == "sharp_text") {
      SetSwitch(s.sharp_text, value);
    }
  } else if (section == "gamepad") {
    if (name == "enabled") SetSwitch(s.gamepad, value);
  } else if (section == "keys") {
    if (name == "help") SetSwitch(s.key_help, value);
    if (name == "help_menu") SetSwitch(s.help_menu, value);
  } else if (section == "story" || section.empty()) {
    // (Also before any section: "rollback = on" alone is the whole file.)
    if (name == "rollback") SetSwitch(s.rollback, value);
  } else if (section == "text") {
    if (name == "clipboard") SetSwitch(s.clipboard, value);
    if (name == "file") s.text_file = value;
    if (name == "socket") s.text_socket = value;
  } else if (section == "speech") {
    if (name == "enabled") SetSwitch(s.speech, value);
  } else if (section == "recent") {
    // The number before the sign is ignored: the order of lines is the order of recency. Empty
    // values, repeats and entries past the limit are dropped, so the first mention wins.
    if (!value.empty() && s.recent.size() < kMaxRecentTitles &&
        std::find(s.recent.begin(), s.recent.end(), value) == s.recent.end()) {
      s.recent.emplace_back(value);
    }
  }
}

const char* OnOff(bool b) { return b ? "on" : "off"; }

}  // namespace

PlayerSettings ParsePlayerSettings(std::string_view text) {
  PlayerSettings s;
  std::string section;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    // A last line without a newline takes all the remaining text; end + 1 would wrap to 0 there,
    // remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // For "[text]" close is 5, so four characters from index 1 are the name. A header without
      // its bracket goes back to the empty section.
      section = close == std::string_view::npos ? std::string() : std::string(TrimBlanks(line.substr(1, close - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first sign splits the line, so "file=a=b" gives the value "a=b".
    Apply(s, section, TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)));
  }
  return s;
}

std::string FormatPlayerSettings(const PlayerSettings& s) {
  std::ostringstream out;
  out << "# The player's own settings (every title); see docs/cli.md.\n"
      << "[window]\nscaling=" << ScaleFilterName(s.scaling) << "\nfree_resize=" << OnOff(s.free_resize)
      << "\nhidpi=" << OnOff(s.hidpi) << "\nscaling_menu=" << OnOff(s.scaling_menu)
      << "\nsharp_text=" << OnOff(s.sharp_text) << "\n\n"
      << "[gamepad]\nenabled=" << OnOff(s.gamepad) << "\n\n"
      << "[keys]\nhelp=" << OnOff(s.key_help) << "\nhelp_menu=" << OnOff(s.help_menu) << "\n\n"
      << "[story]\nrollback=" << OnOff(s.rollback) << "\n\n"
      << "[text]\nclipboard=" << OnOff(s.clipboard) << "\nfile=" << s.text_file << "\nsocket=" << s.text_socket
      << "\n\n"
      << "[speech]\nenabled=" << OnOff(s.speech) << "\n\n[recent]\n";
  for (size_t i = 0; i < s.recent.size(); ++i) out << (i + 1) << '=' << s.recent[i] << '\n';
  return out.str();
}

std::filesystem::path PlayerSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::filesystem::path(xdg) / "tsumugi" / "player.ini";
  const char* home = std::getenv("HOME");
  // Without HOME the path is relative to the working directory.
  return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "tsumugi" / "player.ini";
}

PlayerSettings LoadPlayerSettings(const std::filesystem::path& path) {
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return {};
  return ParsePlayerSettings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool SavePlayerSettings(const std::filesystem::path& path, const PlayerSettings& settings) {
  std::error_code ec;
  // Passing ec keeps a failure here from throwing; the result comes from the write alone.
  std::filesystem::create_directories(path.parent_path(), ec);
  return WriteFileAtomic(path, FormatPlayerSettings(settings));
}

void RememberTitle(PlayerSettings& settings, const std::string& folder) {
  auto& r = settings.recent;
  // Erasing before inserting moves a known title instead of doubling it: a, b, c with c remembered
  // becomes c, a, b. The resize then drops the oldest.
  r.erase(std::remove(r.begin(), r.end(), folder), r.end());
  r.insert(r.begin(), folder);
  if (r.size() > kMaxRecentTitles) r.resize(kMaxRecentTitles);
}

}  // namespace tsu
