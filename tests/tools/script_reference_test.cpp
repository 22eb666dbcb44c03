// The authors' documents against the toolchain: every keyword of the command table has an
// entry in docs/script.md (a "### @KEYWORD" heading), every entry names a keyword the table
// has, every example block marked `tsumugi` compiles without a report or a warning, and the
// title docs/authoring.md builds step by step plays headless as the guide says.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/core/values.h"
#include "engine/script/command_table.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "formats/wave_file.h"
#include "kit/headless/headless_kit.h"
#include "support/temp_title.h"
#include "support/tool_run.h"

namespace tsu {
namespace {

const fs::path kDocs = fs::path(TSUMUGI_SOURCE_DIR) / "docs";

// The raw text is kept beside the parsed parts because one test searches the page's prose for a
// list that no heading or block holds.
struct Reference {
  std::string text;
  std::set<std::string> entries;  // the keywords of the "### " headings
  struct Example {
    int line;  // 1-based, of the opening fence
    std::string text;
  };
  std::vector<Example> examples;
};

// Walks the page line by line with `open` as its only state: null outside an example, else the
// block being filled. An unreadable page records a failure and gives back an empty Reference, so
// callers still check for content before they loop.
Reference ReadReference(const std::string& page = "script.md") {
  Reference ref;
  auto bytes = ReadFileBytes(kDocs / page);
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << kDocs / page;
    return ref;
  }
  ref.text.assign(bytes->begin(), bytes->end());
  const std::string& text = ref.text;
  const std::regex keyword("@([A-Z][A-Z0-9_]*)");
  size_t at = 0;
  int number = 0;
  // Points into `ref.examples`. It stays valid because push_back runs only while it is null, so
  // the vector never reallocates under it.
  Reference::Example* open = nullptr;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's size; `at` then lands past it and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    // Tested before the other cases, so a line starting with "### " inside an example is kept as
    // script text and is not taken for a heading.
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
      // One heading may name several keywords: "### @AA, @BB" adds AA and BB, both without the
      // "@".
      for (std::sregex_iterator it(line.begin(), line.end(), keyword), stop; it != stop; ++it) {
        ref.entries.insert((*it)[1]);
      }
    }
  }
  if (open != nullptr) ADD_FAILURE() << page << ":" << open->line << ": the example block is not closed";
  return ref;
}

// Rows with an empty keyword are skipped, and rows that share a name become one entry.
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
  // With an empty table the first loop below would pass without checking a thing.
  ASSERT_FALSE(table.empty());
  for (const std::string& k : table) {
    EXPECT_TRUE(ref.entries.contains(k)) << "the command @" << k << " has no entry (a \"### @" << k
                                         << "\" heading) in docs/script.md";
  }
  for (const std::string& k : ref.entries) {
    EXPECT_TRUE(table.contains(k)) << "docs/script.md has an entry for @" << k << ", which the compiler does not know";
  }
  // The keywords said to need a space before their operands are those the table matches
  // with one.
  const size_t from = ref.text.find("need it, and need operands:");
  // If the opening phrase is missing, `from` is npos and this search gives npos too, so the one
  // assertion on `to` covers both phrases.
  const size_t to = ref.text.find("(`@BG` alone", from);
  ASSERT_NE(to, std::string::npos) << "the list of keywords that need a space is not in docs/script.md";
  const std::string list = ref.text.substr(from, to - from);
  const std::regex word("`([A-Z][A-Z0-9_]*)`");
  std::set<std::string> listed, spaced;
  for (std::sregex_iterator it(list.begin(), list.end(), word), stop; it != stop; ++it) listed.insert((*it)[1]);
  for (const CommandRow& row : CommandRows()) {
    // The table marks such a keyword by a trailing space in the row itself.
    if (row.keyword.ends_with(' ')) spaced.emplace(CommandName(row));
  }
  EXPECT_EQ(listed, spaced);
}

TEST(ScriptReference, ExamplesCompileWithoutAWord) {
  const Reference ref = ReadReference();
  // Guards against a changed fence marker: with no blocks found, the loop would pass untested.
  ASSERT_GT(ref.examples.size(), 20u);
  for (const Reference::Example& example : ref.examples) {
    SCOPED_TRACE("docs/script.md:" + std::to_string(example.line));
    auto sjis = Utf8ToSjis(example.text);
    ASSERT_TRUE(sjis) << "a character with no Shift-JIS form";
    ErrorReporter reporter;
    // Each example is compiled alone against an empty "_DEF", so it cannot lean on definitions
    // made elsewhere in the page.
    CompileResult result = CompileScript("EXAMPLE", *sjis, {{"_DEF", ""}}, {}, reporter);
    EXPECT_TRUE(result.ok());
    // A successful result is not enough: each report and each warning becomes a failure of its
    // own, converted to UTF-8 to be readable.
    for (const std::string& line : reporter.lines()) ADD_FAILURE() << SjisToUtf8(line);
    for (const std::string& line : result.warnings) ADD_FAILURE() << SjisToUtf8(line);
  }
}

// The guide's scripts (each block's first remark is ";; NAME.S: …") with the demo's configuration
// and system pictures, the guide's pictures taken from the demo, a voice and a tune: the
// title builds, plays its title screen, starts the story with S1 set and takes the choice.
TEST(AuthoringGuide, TheGuidesTitlePlays) {
  const Reference guide = ReadReference("authoring.md");
  testing::TempDir dir;
  const fs::path src = dir.path() / "mytitle", out = dir.path() / "out", demo = fs::path(TSUMUGI_SOURCE_DIR) / "demo";
  fs::create_directories(src / "scripts");
  // The captured name cannot hold a path separator, so each block is written directly into the
  // scripts folder.
  const std::regex file_line(";; ([A-Za-z_0-9]+[.]S):.*");
  std::set<std::string> scripts;
  for (const Reference::Example& block : guide.examples) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(block.text, m, file_line)) << "authoring.md:" << block.line << ": no file name";
    ASSERT_TRUE(WriteFileAtomic(src / "scripts" / m[1].str(), block.text));
    scripts.insert(m[1]);
  }
  // Compared as an exact set: a script added to, renamed in or dropped from the guide must be
  // changed here too.
  EXPECT_EQ(scripts, (std::set<std::string>{"_DEF.S", "_bgset.S", "_sprset.S", "_start.S", "stitle.S", "story.S"}));
  fs::copy_file(demo / "config.txt", src / "config.txt");
  // Without the recursive option this copies the files directly in the folder, not its subfolders.
  fs::copy(demo / "loose", src / "loose");
  fs::create_directories(src / "pictures");
  for (const auto& it : fs::directory_iterator(demo / "pictures")) {
    if (it.path().filename().string().starts_with("sys_"))
      fs::copy_file(it.path(), src / "pictures" / it.path().filename());
  }
  for (const char* name : {"_sys_mes.S", "_system.S"}) fs::copy_file(demo / "scripts" / name, src / "scripts" / name);
  fs::copy_file(demo / "pictures/bg_room.png", src / "pictures/bg_room.png");
  fs::copy_file(demo / "pictures/st_mio.png", src / "pictures/st_mio.png");
  fs::copy_file(demo / "pictures/bg_night.png", src / "pictures/bg_title.png");
  WaveSound tone{1, 22050, std::vector<int16_t>(22050)};
  // A sawtooth of 64 steps: the remainder runs from 0 to 63, giving -6400 up to 6200, well inside
  // 16 bits.
  for (size_t i = 0; i < tone.samples.size(); ++i) tone.samples[i] = static_cast<int16_t>((i % 64) * 200 - 6400);
  fs::create_directories(src / "voices");
  fs::create_directories(src / "music");
  ASSERT_TRUE(WriteFileAtomic(src / "voices/mio_001.wav", WriteWaveFile(tone)));
  ASSERT_TRUE(WriteFileAtomic(src / "music/M01.wav", WriteWaveFile(tone)));
  const testing::ToolResult built = testing::RunTool("build '" + src.string() + "' '" + out.string() + "'", true);
  ASSERT_EQ(built.status, 0) << built.out;

  HeadlessKit kit;
  EngineOptions options;
  options.settings_root = dir.path() / "settings";
  // The test sends no input, so the pages and the choice have to advance by themselves.
  options.autoplay = true;
  Engine engine(kit, out, options);
  std::vector<std::string> shown;
  std::vector<int> story_in_progress;
  // Set before Boot so that the first message is seen too. Both vectors grow by one per message,
  // so equal indexes belong together, and the variable is read at the moment the text is shown.
  engine.SetMessageObserver([&](const std::string& text) {
    shown.push_back(SjisToUtf8(text));
    story_in_progress.push_back(engine.vars().S(SystemValue::kGameContext));
  });
  ASSERT_TRUE(engine.Boot());
  // The frame limit ends the run even if the title never stops; LoopOnce returning false ends it
  // sooner.
  while (engine.presented_frames() < 700 && engine.LoopOnce()) {
  }
  const std::vector<std::string> story = {"[cv mio_001]はじめまして。", "これが最初のページです。",
                                          "どちらにしますか？", "お茶ですね。", "おしまい。"};
  // Has to stop the test when it fails: the range below would otherwise run past the end of
  // `shown`, and front() needs an entry. Messages after the story's five are allowed.
  ASSERT_GE(shown.size(), story.size());
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<long>(story.size())), story);
  EXPECT_EQ(story_in_progress.front(), 1) << "the story runs without S1, so nothing can be saved";
  for (const std::string& line : engine.reporter().lines()) ADD_FAILURE() << SjisToUtf8(line);
}

}  // namespace
}  // namespace tsu
