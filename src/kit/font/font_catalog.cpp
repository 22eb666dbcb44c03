// Japanese faces listed through fontconfig, and the stand-ins for the Windows faces.
#include "kit/font/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "base/sjis.h"
#include "kit/font/kit_font.h"

namespace tsu {

// The installed faces that stand in for one Windows face.
struct StandInRule {
  const char* windows_name;             // UTF-8
  std::array<const char*, 5> families;  // installed families to try, in order
  std::array<const char*, 3> hints;     // then any face whose name holds one of these
};

// Fixed-pitch Windows faces map to fixed-pitch faces, proportional ones to proportional.
constexpr StandInRule kStandIns[] = {
    {"ＭＳ 明朝",
     {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP", "Source Han Serif", "IPAPMincho"},
     {"Mincho", "明朝", "Serif"}},
    {"ＭＳ Ｐ明朝",
     {"IPAPMincho", "IPAexMincho", "IPAMincho", "Noto Serif CJK JP", "Source Han Serif"},
     {"Mincho", "明朝", "Serif"}},
    {"ＭＳ ゴシック",
     {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP", "IPAPGothic"},
     {"Gothic", "ゴシック", "Sans"}},
    {"ＭＳ Ｐゴシック",
     {"IPAPGothic", "IPAexGothic", "IPAGothic", "Noto Sans CJK JP", "Source Han Sans"},
     {"Gothic", "ゴシック", "Sans"}},
    {"メイリオ",
     {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "Source Han Sans", "IPAGothic"},
     {"Gothic", "ゴシック", "Sans"}},
};

namespace {

// Tests decoded characters and not raw bytes, and one double-byte character is enough, so a purely
// ASCII name gives false and the catalog does not offer that face by its own name.
bool HoldsDoubleByte(std::string_view sjis) {
  const SjisChars chars(sjis);
  return std::any_of(chars.begin(), chars.end(), [](const SjisChar& c) { return c.pair(); });
}

// One deleter serves three fontconfig types: the pointer's type picks the overload and so the
// matching destroy call. unique_ptr skips it for null, so a failed fontconfig call can be wrapped
// before it is checked.
struct FcDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  void operator()(FcObjectSet* p) const { FcObjectSetDestroy(p); }
  void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
};
template <typename T>
using FcPtr = std::unique_ptr<T, FcDeleter>;

// How close a face is to the family's plain style; the plainest file stands for the family.
int StyleDistance(FcPattern* font) {
  // These starting values stay in place when the pattern lacks a property, so a face that states
  // no weight or slant counts as plain.
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(font, FC_SLANT, 0, &slant);
  // The 1000 exceeds any difference between fontconfig weights, so an upright face beats a slanted
  // one whatever its weight: upright bold (200 against 80) scores 120, regular italic 1000.
  return std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
}

}  // namespace

// Fills names_ in two passes, Windows names first. StandInFor reads only installed_, which is why
// it can run before names_ is complete.
FontCatalog::FontCatalog(std::vector<FontFace> installed) : installed_(std::move(installed)) {
  // Byte order of the Shift-JIS names fixes both the order of names_ and which face a hint finds
  // first, whatever order the caller passed.
  std::sort(installed_.begin(), installed_.end(), [](const FontFace& a, const FontFace& b) { return a.name < b.name; });
  for (const StandInRule& rule : kStandIns) {
    if (StandInFor(rule)) names_.push_back(Sjis(rule.windows_name));
  }
  for (const FontFace& face : installed_) {
    // The empty test must come before name[0]. Contains looks at the names gathered so far, so an
    // installed face that bears an already listed Windows name is not listed twice.
    if (!face.name.empty() && face.name[0] != '@' && HoldsDoubleByte(face.name) && !Contains(face.name)) {
      names_.push_back(face.name);
    }
  }
}

// Lists the Japanese faces, picks one name and one file per family, and hands the result to the
// constructor. Failure of any fontconfig step gives an empty catalog. The config is shared and not
// owned here, so it is not wrapped in FcPtr.
FontCatalog FontCatalog::Scan() {
  FcConfig* config = SharedFontConfig();
  if (!config) return FontCatalog();
  FcPtr<FcPattern> pattern(FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja")));
  // The listed patterns carry just the properties named here; without weight and slant
  // StyleDistance would see every face as plain. The closing nullptr ends the variadic list.
  FcPtr<FcObjectSet> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr));
  if (!pattern || !objects) return FontCatalog();
  FcPtr<FcFontSet> fonts(FcFontList(config, pattern.get(), objects.get()));
  if (!fonts) return FontCatalog();

  struct Candidate {
    FontFace face;
    int distance;
  };
  // Keyed by the Shift-JIS name, so the regular and bold files of one family compete for a single
  // entry.
  std::map<std::string, Candidate> by_name;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // The Japanese name where the face has one, else its first name.
    std::string name;
    FcChar8* family = nullptr;
    // Entry k of the language list belongs to entry k of the family list. With families
    // "IPAGothic" (en) and "IPAゴシック" (ja), k = 0 stores the first as a fallback and k = 1 replaces
    // it and ends the loop.
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      FcChar8* lang = nullptr;
      if (FcPatternGetString(font, FC_FAMILYLANG, k, &lang) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(lang)).starts_with("ja")) {
        name = reinterpret_cast<const char*>(family);
        break;
      }
      if (k == 0) name = reinterpret_cast<const char*>(family);
    }
    // Names are compared in Shift-JIS throughout the catalog, so a face whose chosen name gives no
    // such text is left out.
    std::optional<std::string> sjis = Utf8ToSjis(name);
    if (!sjis || sjis->empty()) continue;
    FontFace face{*sjis, reinterpret_cast<const char*>(file), 0, {}};
    FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
    // The remaining family names become aliases that Installed can find, which lets an English
    // family name from kStandIns reach a face listed under its Japanese name.
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      if (std::optional<std::string> other = Utf8ToSjis(reinterpret_cast<const char*>(family))) {
        if (*other != face.name) face.other_names.push_back(*other);
      }
    }
    const int distance = StyleDistance(font);
    auto it = by_name.find(face.name);
    // Equal distances keep the smaller path, so the choice does not follow fontconfig's order.
    if (it == by_name.end() || distance < it->second.distance ||
        (distance == it->second.distance && face.file < it->second.face.file)) {
      // The key is a copy of its own because the face, name included, is moved into the candidate
      // in the same call.
      std::string key = face.name;
      by_name.insert_or_assign(std::move(key), Candidate{std::move(face), distance});
    }
  }
  std::vector<FontFace> installed;
  for (auto& [name, candidate] : by_name) installed.push_back(std::move(candidate.face));
  return FontCatalog(std::move(installed));
}

bool FontCatalog::Contains(std::string_view name_sjis) const {
  return std::find(names_.begin(), names_.end(), name_sjis) != names_.end();
}

// Two passes, so a face's main name wins over another face's alias even when the alias comes
// earlier in the list. The pointer refers into installed_ and must not outlive the catalog's list.
const FontFace* FontCatalog::Installed(std::string_view name) const {
  for (const FontFace& face : installed_) {
    if (face.name == name) return &face;
  }
  for (const FontFace& face : installed_) {
    if (std::find(face.other_names.begin(), face.other_names.end(), name) != face.other_names.end()) return &face;
  }
  return nullptr;
}

// Null has two causes: the name is not in the table, or it is but no installed face fits its rule.
const FontFace* FontCatalog::StandIn(std::string_view windows_name_sjis) const {
  for (const StandInRule& rule : kStandIns) {
    if (Sjis(rule.windows_name) == windows_name_sjis) return StandInFor(rule);
  }
  return nullptr;
}

const FontFace* FontCatalog::StandInFor(const StandInRule& rule) const {
  for (const char* family : rule.families) {
    // The family names in the table are plain ASCII, which has the same bytes in UTF-8 and
    // Shift-JIS, so they need no conversion, unlike the hints below.
    if (const FontFace* face = Installed(family)) return face;
  }
  // The order of hints outranks the order of faces: every face is tried against the first hint
  // before the second is looked at.
  for (const char* hint : rule.hints) {
    const std::string hint_sjis = Sjis(hint);
    for (const FontFace& face : installed_) {
      if (face.name.find(hint_sjis) != std::string::npos) return &face;
      for (const std::string& other : face.other_names) {
        if (other.find(hint_sjis) != std::string::npos) return &face;
      }
    }
  }
  return nullptr;
}

// An installed face of exactly that name goes before the table, so a real Windows face is used
// where there is one.
const FontFace* FontCatalog::Resolve(std::string_view name_sjis) const {
  if (name_sjis.empty()) return nullptr;
  if (const FontFace* face = Installed(name_sjis)) return face;
  return StandIn(name_sjis);
}

const FontFace* FontCatalog::Fallback() const {
  // Goes through StandIn and not Resolve, so the rule's own family order decides. Failing that,
  // the first face in byte order of name serves.
  if (const FontFace* face = StandIn(Sjis("ＭＳ ゴシック"))) return face;
  return installed_.empty() ? nullptr : &installed_.front();
}

}  // namespace tsu
