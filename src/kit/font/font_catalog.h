// The installed faces that cover Japanese, by the names titles know them by, and the
// Windows face names titles were made with, mapped to installed Mincho and Gothic faces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsu {

struct StandInRule;

struct FontFace {
  std::string name;                      // Shift-JIS: the Japanese family name where the face has one
  std::string file;                      // font file, for FreeType
  int index = 0;                         // face index inside a collection file
  std::vector<std::string> other_names;  // its names in other languages, Shift-JIS
};

class FontCatalog {
 public:
  FontCatalog() = default;
  // A catalog of the given installed faces (tests; Scan builds it from fontconfig).
  explicit FontCatalog(std::vector<FontFace> installed);

  // Every installed face fontconfig knows that covers Japanese.
  static FontCatalog Scan();

  // The face names a title may choose from, in order: the Windows names whose stand-in is
  // installed, then the installed faces whose name does not begin with "@" and holds at
  // least one double-byte character.
  const std::vector<std::string>& Names() const { return names_; }
  bool Contains(std::string_view name_sjis) const;
  bool empty() const { return installed_.empty(); }

  // The face a name stands for: an installed face of that name, or for "ＭＳ 明朝",
  // "ＭＳ Ｐ明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック" and "メイリオ" the installed Mincho or
  // Gothic face that stands in for it. Null when nothing matches.
  const FontFace* Resolve(std::string_view name_sjis) const;
  // The face for names that match nothing: a Gothic face, else any Japanese face. Null
  // only when no Japanese face is installed.
  const FontFace* Fallback() const;

 private:
  const FontFace* Installed(std::string_view name_utf8_or_sjis) const;
  const FontFace* StandIn(std::string_view windows_name_sjis) const;
  const FontFace* StandInFor(const StandInRule& rule) const;

  std::vector<FontFace> installed_;
  std::vector<std::string> names_;
};

// The Debian packages that provide the default faces, for the error shown when none is there.
inline constexpr const char* kJapaneseFontPackages = "fonts-ipafont-gothic fonts-ipafont-mincho";

}  // namespace tsu
