// docs/script.md against the compiler: every keyword of the command table has an entry
// (a "### @KEYWORD" heading), every entry names a keyword the table has, and every example
// block marked `tsumugi` compiles without a report or a warning.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/script/command_table.h"
#include "engine/script/compiler.h"

namespace tsu {
namespace {

const fs::path kReference = fs::path(TSUMUGI_SOURCE_DIR) / "docs/script.md";

struct Reference {
  std::set<std::string> entries;  // the keywords of the "### " headings
  struct Example {
    int line;  // 1-based, of the opening fence
    std::string text;
  };
  std::vector<Example> examples;
};

Reference ReadReference() {
  Reference ref;
  auto bytes = ReadFileBytes(kReference);
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << kReference;
    return ref;
  }
  const std::string text(bytes->begin(), bytes->end());
  const std::regex keyword("@([A-Z][A-Z0-9_]*)");
  size_t at = 0;
  int number = 0;
  Reference::Example* open = nullptr;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (open != nullptr) {
      if (line.starts_with("```")) {
        open = nullptr;
      } else {
        open->text += line + "\n";
      }
    } else if (line == "```tsumugi") {
      ref.examples.push_back({number, {}});
      open = &ref.examples.back();
    } else if (line.starts_with("### ")) {
      for (std::sregex_iterator it(line.begin(), line.end(), keyword), stop; it != stop; ++it) {
        ref.entries.insert((*it)[1]);
      }
    }
  }
  if (open != nullptr) ADD_FAILURE() << "docs/script.md:" << open->line << ": the example block is not closed";
  return ref;
}

std::set<std::string> TableKeywords() {
  std::set<std::string> keywords;
  for (const CommandRow& row : CommandRows()) {
    if (!row.keyword.empty()) keywords.emplace(CommandName(row));
  }
  return keywords;
}

TEST(ScriptReference, EveryKeywordOfTheTableHasAnEntryAndNoOther) {
  const Reference ref = ReadReference();
  const std::set<std::string> table = TableKeywords();
  ASSERT_FALSE(table.empty());
  for (const std::string& k : table) {
    EXPECT_TRUE(ref.entries.contains(k)) << "the command @" << k << " has no entry (a \"### @" << k
                                         << "\" heading) in docs/script.md";
  }
  for (const std::string& k : ref.entries) {
    EXPECT_TRUE(table.contains(k)) << "docs/script.md has an entry for @" << k << ", which the compiler does not know";
  }
}

TEST(ScriptReference, ExamplesCompileWithoutAWord) {
  const Reference ref = ReadReference();
  ASSERT_GT(ref.examples.size(), 20u);
  for (const Reference::Example& example : ref.examples) {
    SCOPED_TRACE("docs/script.md:" + std::to_string(example.line));
    auto sjis = Utf8ToSjis(example.text);
    ASSERT_TRUE(sjis) << "a character with no Shift-JIS form";
    ErrorReporter reporter;
    CompileResult result = CompileScript("EXAMPLE", *sjis, {{"_DEF", ""}}, {}, reporter);
    EXPECT_TRUE(result.ok());
    for (const std::string& line : reporter.lines()) ADD_FAILURE() << SjisToUtf8(line);
    for (const std::string& line : result.warnings) ADD_FAILURE() << SjisToUtf8(line);
  }
}

}  // namespace
}  // namespace tsu
