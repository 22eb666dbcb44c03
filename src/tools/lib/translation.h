// Translation catalogues: the texts a player reads, taken out of a source tree's scripts
// into a gettext template (POT), and a translated catalogue (PO) put back into a copy of
// the tree. PO files come from outside and are read as untrusted input.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace tsu::tool {

enum class TextKind { kMessage, kSpeaker, kOption, kSystem, kCaption };

std::string_view TextKindName(TextKind kind);

// One translatable text of a script source (UTF-8).
struct TextEntry {
  std::string file;  // the source, relative to the tree, with "/"
  int line = 0;      // 1-based
  TextKind kind = TextKind::kMessage;
  std::string text;      // what is translated
  std::string speaker;   // messages: the name the last ">" line gave, if any
  int page = 0;          // 1-based page of the script the text is on
  size_t start = 0;      // where `text` sits in its source, in bytes
  bool bracket = false;  // a speaker written "【name】" (the title's name bracket mode)
};

// "file:line", the catalogue's msgctxt for the entry.
std::string EntryContext(const TextEntry& entry);

// The translatable texts of one UTF-8 source (a byte order mark is skipped): message
// lines, speaker names, choice options and, in the system-message file "_sys_mes", the
// texts after each key. With the configuration's name bracket mode 1 a line that begins
// with "【" names a speaker up to "】" (what follows is dropped, as the compiler drops it),
// with mode 2 the whole line is the speaker's name.
std::vector<TextEntry> ExtractTexts(const std::string& file, std::string_view utf8, int name_bracket_mode = 0);

// A script source of a tree: where it is and its text.
struct TreeScript {
  std::string file;  // relative to the tree, with "/"
  fs::path path;
  std::string text;  // UTF-8 as on disk
};

// The script sources the tree's manifest (or the default "scripts" folder) puts into its
// script archives (`variables` expand its ${NAME}s); nullopt with `error` when the tree or a
// source cannot be read.
using Variables = std::map<std::string, std::string>;
std::optional<std::vector<TreeScript>> ReadTreeScripts(const fs::path& tree, const Variables& variables,
                                                       std::string* error);

// The scripts of a built title folder (its script archives, no sources), decompiled and
// named as `tsumugi-tool decompile TITLE TREE/scripts` writes them ("scripts/NAME.S"), so a
// catalogue made from the title applies to that tree; `name_bracket_mode` from the title's
// configuration. nullopt with `error` naming every script that does not come back.
std::optional<std::vector<TreeScript>> ReadTitleScripts(const fs::path& title, int* name_bracket_mode,
                                                        std::string* error);

// The captions of a configuration source (UTF-8 text): the window caption, between its
// quotes as written.
std::vector<TextEntry> ExtractConfigTexts(const std::string& file, std::string_view utf8);
// The tree's configuration source ("config.txt" or the manifest's), if it has one.
std::optional<TreeScript> ReadTreeConfig(const fs::path& tree, const Variables& variables);

// The name bracket mode of the tree's configuration source (0 when it has none or it does
// not build).
int TreeNameBracketMode(const fs::path& tree, const Variables& variables);

struct CatalogueEntry {
  std::string context;  // msgctxt ("" when there is none)
  std::string msgid;
  std::string msgstr;
  bool fuzzy = false;
  size_t line = 0;  // where the entry starts in the PO file
};

struct Catalogue {
  std::vector<CatalogueEntry> entries;  // the header entry left out
};

// Reads a PO file's bytes. nullopt with `error` ("SHOWN:LINE: ...", naming the entry where
// there is one) for anything gettext does not read, plural forms, a charset other than
// UTF-8, or an entry longer than kMaxEntryBytes.
constexpr size_t kMaxEntryBytes = 64 * 1024;
constexpr size_t kMaxCatalogueBytes = 32 * 1024 * 1024;
std::optional<Catalogue> ParseCatalogue(std::string_view bytes, const std::string& shown, std::string* error);
std::optional<Catalogue> ReadCatalogue(const fs::path& path, std::string* error);

// Writes the template of `entries` (empty translations) to `path`.
bool WriteTemplate(const std::vector<TextEntry>& entries, const fs::path& path, std::string* error);

struct CatalogueCounts {
  size_t translated = 0;
  size_t fuzzy = 0;
  size_t untranslated = 0;
};
CatalogueCounts CountCatalogue(const Catalogue& catalogue);

// Why a translation cannot go into the line it belongs to (its tags differ from the
// original's, it would change what kind of line it is, Shift-JIS cannot hold it...);
// nullopt when it can.
std::optional<std::string> RefuseTranslation(const TextEntry& entry, std::string_view translation);

struct ApplyOutcome {
  bool ok = false;  // false: `error` says why, nothing usable in OUT
  std::string error;
  std::vector<std::string> problems;  // entries that kept the original, each named
  size_t translated = 0;              // entries whose translation went in
};

// Copies the tree `src` to `out` (which must not exist yet, or be an empty folder, and must
// not lie inside `src`) with the catalogue's translations in its scripts. Fuzzy and empty
// translations keep the original. `shown` names the catalogue in problems.
ApplyOutcome ApplyCatalogue(const fs::path& src, const Variables& variables, const Catalogue& catalogue,
                            const std::string& shown, const fs::path& out);

// Sets the single-byte text switch in the configuration source of a tree (the line of the
// key, or a line added at the end); false with `error` when a source cannot be rewritten.
bool SetSingleByteText(const fs::path& tree, const Variables& variables, std::string* error);

// A translated copy of a tree in a temporary folder, removed when this goes away; its
// configuration has the single-byte text switch set.
class TranslatedTree {
 public:
  TranslatedTree() = default;
  TranslatedTree(const TranslatedTree&) = delete;
  TranslatedTree& operator=(const TranslatedTree&) = delete;
  ~TranslatedTree();
  // Applies the PO file to a copy of `src`; problems go to standard error. False with
  // `error` when the copy could not be made.
  bool Make(const fs::path& src, const Variables& variables, const fs::path& po, std::string* error);
  const fs::path& tree() const { return tree_; }

 private:
  fs::path temp_;
  fs::path tree_;
};

}  // namespace tsu::tool
