// The per-user settings store: one INI-style file per key path under a base folder
// (by default $XDG_CONFIG_HOME/tsumugi), standing in for the Windows registry.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tsu {

// "Software\Hollowpine" and its section for the developer switches shared by every title.
inline constexpr std::string_view kMakerKey = "Software\\Hollowpine";
inline constexpr std::string_view kMakerSection = "TALO";

// Key path K ("Software\Title", Shift-JIS) is the file base/Software/Title.ini, one
// [section] per registry section, `name=value` lines in UTF-8; strings are quoted so a
// value keeps its type. Every call opens and closes the file; writes replace it
// atomically. A key path with an empty, "." or ".." component is refused (reads give the
// default, writes fail); "/" and "%" inside a component are kept as name characters
// (written %2F and %25 in the file name).
class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path base);

  // $XDG_CONFIG_HOME/tsumugi, or ~/.config/tsumugi when the variable is unset or empty.
  static std::filesystem::path DefaultBase();

  const std::filesystem::path& base() const { return base_; }

  // Texts (key, section, name and string values) are Shift-JIS.
  int ReadInt(std::string_view key, std::string_view section, std::string_view name, int fallback) const;
  std::string ReadString(std::string_view key, std::string_view section, std::string_view name,
                         std::string_view fallback) const;
  bool WriteInt(std::string_view key, std::string_view section, std::string_view name, int value) const;
  bool WriteString(std::string_view key, std::string_view section, std::string_view name, std::string_view value) const;

  // The file that holds key path `key`, or nullopt when the key is refused.
  std::optional<std::filesystem::path> FileOf(std::string_view key) const;

  // A write stopped by a kill between its temporary file and the rename leaves "K.ini.tmp";
  // the first read or write of a file in a run mends it: the temporary file is taken when
  // it is whole (complete lines holding every value of the file) and newer than the file,
  // and removed otherwise. Each mending is told on standard error and kept as a note
  // (Shift-JIS) for the engine's error log; taking the notes empties the list.
  std::vector<std::string> TakeRecoveryNotes() const;

 private:
  void RecoverOnce(const std::filesystem::path& file) const;
  std::optional<std::string> ReadRaw(std::string_view key, std::string_view section, std::string_view name) const;
  bool WriteRaw(std::string_view key, std::string_view section, std::string_view name,
                const std::string& encoded) const;

  std::filesystem::path base_;
  mutable std::set<std::filesystem::path> checked_;
  mutable std::vector<std::string> notes_;
};

}  // namespace tsu
