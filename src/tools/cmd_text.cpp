// tsumugi-tool text: translation catalogues (gettext PO) of a source tree's texts.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "formats/config_text.h"
#include "tools/command.h"
#include "tools/lib/script_compile.h"
#include "tools/lib/translation.h"

namespace tsu::tool {
namespace {

// The words of a subcommand with its --set NAME=VALUE pairs taken out; nullopt after
// reporting a pair that is not one.
std::optional<std::vector<std::string>> TakeVariables(Args args, Variables& variables) {
  // Keeps the remaining words in their order, so the callers can test fixed positions wherever the
  // --set pairs stood.
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--set" && i + 1 < args.size()) {
      const std::string& pair = args[++i];
      const size_t eq = pair.find('=');
      // An empty name is refused, but an empty value is not: "A=" sets A to an empty text.
      if (eq == std::string::npos || eq == 0) {
        Fail("--set takes NAME=VALUE, not " + pair);
        return std::nullopt;
      }
      // The split is at the first '=', so "A=b=c" gives A the value "b=c". A name set twice keeps
      // the last value.
      variables[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else {
      words.push_back(args[i]);
    }
  }
  return words;
}

// Collects the texts of a source tree or of a built title into one template. Both kinds of input
// are brought to the same form, a list of scripts plus an optional configuration text, and the
// rest of the method does not care which it was.
int Extract(Args all) {
  Variables variables;
  auto words = TakeVariables(all, variables);
  // TakeVariables has already printed what was wrong, so only the exit status is left to give.
  if (!words) return 1;
  const std::vector<std::string>& args = *words;
  if (args.size() != 3 || args[1] != "-o") return Usage("text");
  std::string error;
  // A built title (no manifest, no scripts folder) is read through its decompiled scripts.
  std::error_code ec;
  const fs::path in = args[0];
  // All three tests must hold: a folder with either a manifest.txt or a scripts folder counts as a
  // source tree. The error code keeps a path that cannot be examined from throwing.
  const bool title =
      fs::is_directory(in, ec) && !fs::exists(in / "manifest.txt", ec) && !fs::is_directory(in / "scripts", ec);
  // Stays in force until the method returns, so reading the scripts and picking out their texts
  // both happen under the encoding found for this input. It must therefore stand before the first
  // read.
  const ScopedUtf8Text encoding(title ? TitleIsUnicode(in) : SourceTreeIsUnicode(in));
  int bracket_mode = 0;
  auto scripts = title ? ReadTitleScripts(in, &bracket_mode, &error) : ReadTreeScripts(in, variables, &error);
  if (!scripts) return Fail(error);
  // For a title ReadTitleScripts has filled bracket_mode in; for a tree it is asked for here.
  // Either way it must be known before the first ExtractTexts call.
  if (!title) bracket_mode = TreeNameBracketMode(in, variables);
  std::vector<TextEntry> entries;
  for (const TreeScript& s : *scripts) {
    std::vector<TextEntry> found = ExtractTexts(s.file, s.text, bracket_mode);
    // Entries follow the order of the scripts, and the captions are added after them.
    entries.insert(entries.end(), found.begin(), found.end());
  }
  // The window caption: from the configuration source, or from a title's configuration
  // as `config dump` writes it into the decompiled tree's "config.txt".
  std::optional<TreeScript> config = title ? std::nullopt : ReadTreeConfig(in, variables);
  if (title) {
    if (auto found = FindCaseInsensitive(in, "_CONFIG.TAL")) {
      // A title whose configuration is missing or unreadable simply yields no caption; the
      // template is still written.
      if (auto record = ReadFileBytes(*found)) config = TreeScript{"config.txt", *found, DumpConfigRecord(*record)};
    }
  }
  if (config) {
    std::vector<TextEntry> captions = ExtractConfigTexts(config->file, config->text);
    entries.insert(entries.end(), captions.begin(), captions.end());
  }
  if (!WriteTemplate(entries, args[2], &error)) return Fail(error);
  // The number of texts includes the captions, though the line speaks of texts from scripts.
  std::printf("%s: %zu texts from %zu scripts\n", args[2].c_str(), entries.size(), scripts->size());
  return 0;
}

// Reads the catalogue first, so a broken one ends the run before ApplyCatalogue is given the
// output folder.
int Apply(Args all) {
  Variables variables;
  auto words = TakeVariables(all, variables);
  if (!words) return 1;
  const std::vector<std::string>& args = *words;
  if (args.size() != 4 || args[2] != "-o") return Usage("text");
  std::string error;
  auto catalogue = ReadCatalogue(args[1], &error);
  if (!catalogue) return Fail(error);
  const ScopedUtf8Text encoding(SourceTreeIsUnicode(args[0]));
  ApplyOutcome outcome = ApplyCatalogue(args[0], variables, *catalogue, args[1], args[3]);
  // Printed before the result is tested, so the entries that did not go in are named even when the
  // whole step fails.
  for (const std::string& p : outcome.problems) std::fprintf(stderr, "%s\n", p.c_str());
  if (!outcome.ok) return Fail(outcome.error);
  std::printf("%s: %zu texts translated", args[3].c_str(), outcome.translated);
  // Entries that kept the original are counted here but do not change the exit status, which stays
  // 0.
  if (!outcome.problems.empty()) std::printf(", %zu kept the original (see above)", outcome.problems.size());
  std::printf("\n");
  return 0;
}

// Needs the catalogue alone, so it takes no --set pairs and sets no text encoding.
int Stats(Args args) {
  if (args.size() != 1) return Usage("text");
  std::string error;
  auto catalogue = ReadCatalogue(args[0], &error);
  if (!catalogue) return Fail(error);
  const CatalogueCounts c = CountCatalogue(*catalogue);
  std::printf("%zu translated, %zu fuzzy, %zu untranslated\n", c.translated, c.fuzzy, c.untranslated);
  return 0;
}

int Run(Args args) {
  if (args.empty()) return Usage("text");
  // subspan(1) on an empty span is undefined, so this has to stay below the check for no words.
  const Args rest = args.subspan(1);
  if (args[0] == "extract") return Extract(rest);
  if (args[0] == "apply") return Apply(rest);
  if (args[0] == "stats") return Stats(rest);
  return Usage("text");
}

const Register reg{{"text",
                    "tsumugi-tool text extract SRC -o TITLE.pot [--set NAME=VALUE]...\n"
                    "    writes a gettext template of the texts the scripts of the source tree SRC\n"
                    "    show: message lines, speaker names, choice options, system messages\n"
                    "tsumugi-tool text apply SRC LANG.po -o OUT [--set NAME=VALUE]...\n"
                    "    copies SRC to OUT with the catalogue's translations in its scripts;\n"
                    "    entries that cannot go in are named and keep the original\n"
                    "tsumugi-tool text stats LANG.po\n"
                    "    counts the catalogue's translated, fuzzy and untranslated entries",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
