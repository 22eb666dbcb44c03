// Translation catalogues: what extract finds in a script, how malformed PO files are
// refused, and which translations cannot go into their line.
#include "tools/lib/translation.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_title.h"

namespace tsu::tool {
namespace {

// Mixes shown and unshown lines in one script and compares what ExtractTexts returns field by
// field, then does the same for bracketed names, the configuration caption and system messages.
TEST(TranslationTest, ExtractFindsEveryShownText) {
  const std::string source =
      ";; a remark\n"
      ">ハル\n"
      "  最初の行\\\n"
      "続きの行 ;; comment\n"
      ">$0\n"
      "@SELECT\n"
      "{\n"
      "\t<(V1=1)はい\n"
      "\t●いいえ\n"
      "\t<CANCEL\n"
      "}\n"
      "!V2 = 1\n"
      ":LABEL\n"
      "@SWITCH\n"
      "{\n"
      "\t<(V1=1)never shown\n"
      "\t{\n"
      "\t\t>ミオ\n"
      "\t}\n"
      "}\n";
  const std::vector<TextEntry> entries = ExtractTexts("scripts/a.S", source);
  struct Want {
    int line;
    TextKind kind;
    std::string text;
    std::string speaker;
    int page;
  };
  const std::vector<Want> want = {
      {2, TextKind::kSpeaker, "ハル", "", 1},          {3, TextKind::kMessage, "最初の行", "ハル", 1},
      {4, TextKind::kMessage, "続きの行 ", "ハル", 1}, {8, TextKind::kOption, "はい", "", 2},
      {9, TextKind::kOption, "いいえ", "", 2},         {18, TextKind::kSpeaker, "ミオ", "", 2}};
  // A wrong count ends the test here, because the loop indexes entries by the positions of want.
  ASSERT_EQ(entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(entries[i].line, want[i].line) << i;
    EXPECT_EQ(entries[i].kind, want[i].kind) << i;
    EXPECT_EQ(entries[i].text, want[i].text) << i;
    EXPECT_EQ(entries[i].speaker, want[i].speaker) << i;
    EXPECT_EQ(entries[i].page, want[i].page) << i;
    // start is a byte offset into the source, and the text must stand there byte for byte, so that
    // start and size together mark the exact range to replace.
    EXPECT_EQ(source.substr(entries[i].start, entries[i].text.size()), want[i].text) << i;
  }
  // Under the name bracket modes a "【name】" line names the speaker of what follows.
  const std::string bracketed = ";; b\n【ハル】ほら\nおはよう\n";
  // Mode 0 takes the first line as a plain message and leaves the next line without a speaker.
  // Mode 1 keeps only the name inside the brackets, and ほら gives no entry of its own. Mode 2 makes
  // the whole line the speaker.
  for (int mode : {0, 1, 2}) {
    const std::vector<TextEntry> found = ExtractTexts("scripts/b.S", bracketed, mode);
    ASSERT_EQ(found.size(), 2u) << mode;
    const std::string name = mode == 1 ? "ハル" : "【ハル】ほら";
    EXPECT_EQ(found[0].kind, mode == 0 ? TextKind::kMessage : TextKind::kSpeaker) << mode;
    EXPECT_EQ(found[0].text, mode == 0 ? "【ハル】ほら" : name) << mode;
    // The remark line takes 5 bytes and 【 takes 3 in UTF-8, so start must be 8 in mode 1 and 5 in
    // the other two.
    EXPECT_EQ(bracketed.substr(found[0].start, found[0].text.size()), found[0].text) << mode;
    EXPECT_EQ(found[1].speaker, mode == 0 ? "" : name) << mode;
  }
  // The window caption of a configuration source, as written between its quotes.
  const std::string config =
      "title_id = \"T\"\n  window_caption = \"A \\\"quoted\\\" title\"  # c\nwindow_caption_x = \"no\"\n";
  // The key has to match as a whole: the indented window_caption is found, window_caption_x is
  // not.
  const auto captions = ExtractConfigTexts("config.txt", config);
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0].kind, TextKind::kCaption);
  EXPECT_EQ(captions[0].line, 2);
  // Escapes stay as written, backslashes included. Decoding them would make the text shorter than
  // its source range and break the offset check below.
  EXPECT_EQ(captions[0].text, "A \\\"quoted\\\" title");
  EXPECT_EQ(config.substr(captions[0].start, captions[0].text.size()), captions[0].text);
  // In a system message only the part after the comma is text, and it ends at `;;`. The rule line
  // and the remark give no entry but still count as lines, hence the 3 in the context.
  const auto system = ExtractTexts("scripts/_sys_mes.S", "#RULE_ETC\n;; x\nCONFIRM_QS,保存しました;; note\n");
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0].kind, TextKind::kSystem);
  EXPECT_EQ(system[0].text, "保存しました");
  EXPECT_EQ(EntryContext(system[0]), "scripts/_sys_mes.S:3");
}

// An error starts with the catalogue's name, followed by a line number or by the msgctxt of the
// entry at fault.
TEST(TranslationTest, MalformedCataloguesAreRefusedByFileAndEntry) {
  // Far over the 65536 byte limit, this one is reported by line, while the 70000 byte entry below
  // is reported by its context.
  const std::string big(11 * 1024 * 1024, 'a');
  struct Case {
    std::string name;
    std::string po;
    std::string error;
  };
  // The zero byte case passes its length, 21, because a std::string made from the bare literal
  // would end at the zero.
  const std::vector<Case> cases = {
      {"bad escape", "msgid \"a\\q\"\nmsgstr \"b\"\n", "t.po:1: invalid control sequence"},
      {"missing msgstr", "msgctxt \"x\"\nmsgid \"a\"\n", "t.po:2: missing 'msgstr' section"},
      {"plural forms", "msgctxt \"s:1\"\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n",
       "t.po: entry \"s:1\" has plural forms"},
      {"10 MB entry", "msgctxt \"s:2\"\nmsgid \"a\"\nmsgstr \"" + big + "\"\n",
       "t.po:3: the entry is longer than 65536 bytes"},
      {"entry over 64 KB", "msgctxt \"s:3\"\nmsgid \"a\"\nmsgstr \"" + std::string(70000, 'b') + "\"\n",
       "t.po: entry \"s:3\" is longer than 65536 bytes"},
      {"other charset", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
       "t.po: the catalogue is in ISO-8859-1"},
      {"zero byte", std::string("msgid \"a\0\"\nmsgstr \"\"\n", 21), "t.po: holds a zero byte"},
      {"unterminated string", "msgid \"a\nmsgstr \"b\"\n", "t.po:2: end-of-line within string"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCatalogue(c.po, "t.po", &error)) << c.name;
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
  }
  std::string error;
  // One entry for each count. The fuzzy one has a msgstr too but must not count as translated, and
  // entries without a msgctxt are still accepted.
  auto ok = ParseCatalogue(
      "msgctxt \"s:1\"\nmsgid \"a\"\nmsgstr \"b\"\n\n#, fuzzy\nmsgid \"c\"\nmsgstr \"d\"\n\n"
      "msgid \"e\"\nmsgstr \"\"\n",
      "t.po", &error);
  ASSERT_TRUE(ok) << error;
  const CatalogueCounts counts = CountCatalogue(*ok);
  EXPECT_EQ(counts.translated, 1u);
  EXPECT_EQ(counts.fuzzy, 1u);
  EXPECT_EQ(counts.untranslated, 1u);
}

// RefuseTranslation returns nothing when a translation may go in, and otherwise the reason it may
// not.
TEST(TranslationTest, TranslationsThatWouldChangeTheLineAreRefused) {
  // Three tags to keep: a translation may change their letter case and the reading after `~`, as
  // the first case does, but not drop one.
  const TextEntry message{"s.S", 1, TextKind::kMessage, "[CV a01][~かな]仮名[W 100]です", "", 1, 0};
  const TextEntry option{"s.S", 2, TextKind::kOption, "はい", "", 1, 0};
  // Speakers of "【name】" lines: the name inside (bracket mode 1), the whole line (mode 2).
  const TextEntry bracketed{"s.S", 3, TextKind::kSpeaker, "ハル", "", 1, 0, true};
  const TextEntry bracket_line{"s.S", 3, TextKind::kSpeaker, "【ハル】", "", 1, 0, true};
  const TextEntry caption{"config.txt", 4, TextKind::kCaption, "デモ", "", 0, 0};
  struct Case {
    const TextEntry* entry;
    std::string translation;
    std::string why;  // empty: goes in
  };
  // The cases point at the entries above, which therefore have to outlive this table. The last
  // caption is 64 bytes, one over the limit of 63.
  const std::vector<Case> cases = {
      {&message, "[cv a01][~kana]Kana[W 100] it is", ""},
      {&message, "[CV a01][~kana]Kana it is", "has the tags [CV A01][~] where the original has [CV A01][~][W 100]"},
      {&message, "[CV a01][~kana]Kana[W 100] [it", "has the tags"},
      {&message, "@END", "begins with a character"},
      {&message, "[CV a01][~kana]Kana[W 100] see http://x", "holds \";;\" or \"//\""},
      {&message, "[CV a01][~kana]Kana[W 100]\nmore", "holds a line break"},
      {&message, "[CV a01][~kana]Kana[W 100]\\", "ends with a no-wait mark"},
      {&message, "[CV a01][~kana]Kana[W 100] 한국어", "holds \"한\", which Shift-JIS cannot hold"},
      {&option, "(V1=1)Yes", "would be read as an option's condition"},
      {&option, "Yes", ""},
      {&bracketed, "Haru", ""},
      {&bracketed, "Ha】ru", "holds \"】\""},
      {&bracket_line, "【Haru】", ""},
      {&bracket_line, "Haru", "no longer begins with \"【\""},
      {&caption, "The Demo", ""},
      {&caption, "The \"Demo\"", "holds \" or \\"},
      {&caption, std::string(64, 'x'), "is longer than the 63 bytes"},
  };
  for (const Case& c : cases) {
    const auto why = RefuseTranslation(*c.entry, c.translation);
    if (c.why.empty()) {
      // `*why` is read only when the check fails, which is just when it holds a reason.
      EXPECT_FALSE(why) << c.translation << ": " << *why;
    } else {
      ASSERT_TRUE(why) << c.translation;
      // Only the start is compared, so a case may give a shortened reason such as "has the tags".
      EXPECT_TRUE(why->starts_with(c.why)) << c.translation << ": " << *why;
    }
  }
}

TEST(TranslationTest, ApplyWritesOnlyIntoItsOwnFolder) {
  testing::TempDir dir;
  const fs::path src = dir.path() / "src";
  fs::create_directories(src / "scripts");
  ASSERT_TRUE(WriteFileAtomic(src / "scripts/_start.S", std::string_view(";; s\nこんにちは\n")));
  std::string error;
  auto catalogue = ParseCatalogue(
      "msgctxt \"scripts/_start.S:2\"\nmsgid \"こんにちは\"\nmsgstr \"Hello\"\n\n"
      "msgctxt \"../../etc/passwd:1\"\nmsgid \"x\"\nmsgstr \"y\"\n",
      "t.po", &error);
  ASSERT_TRUE(catalogue) << error;
  // An output folder within the source tree is refused as a whole, before the valid call below.
  const ApplyOutcome inside = ApplyCatalogue(src, {}, *catalogue, "t.po", src / "out");
  EXPECT_FALSE(inside.ok);
  EXPECT_NE(inside.error.find("must lie outside the source tree"), std::string::npos) << inside.error;

  const ApplyOutcome applied = ApplyCatalogue(src, {}, *catalogue, "t.po", dir.path() / "en");
  ASSERT_TRUE(applied.ok) << applied.error;
  // An entry that matches nothing does not fail the run: it is listed as a problem, and the other
  // translation is still applied.
  EXPECT_EQ(applied.translated, 1u);
  ASSERT_EQ(applied.problems.size(), 1u);
  EXPECT_EQ(applied.problems[0],
            "t.po: entry \"../../etc/passwd:1\" names no text of the tree (was the template made from another "
            "version?); the original is kept");
  auto bytes = ReadFileBytes(dir.path() / "en/scripts/_start.S");
  ASSERT_TRUE(bytes);
  // The remark and the line ends come through unchanged; only the message is replaced.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), ";; s\nHello\n");

  // Relies on the call above having made the `en` folder: a second run must refuse it instead of
  // writing over it.
  const ApplyOutcome again = ApplyCatalogue(src, {}, *catalogue, "t.po", dir.path() / "en");
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error.find("exists already"), std::string::npos) << again.error;
}

}  // namespace
}  // namespace tsu::tool

namespace tsu::tool {
namespace {

// A translated tree's configuration source gets the single-byte text switch: its own line
// set to 1, or a line added; the rest of the file as it was.
TEST(TranslationTest, TranslatedTreesSetTheSingleByteTextSwitch) {
  // The three cases are a missing switch, added at the end; a switch set to 0, whose line is
  // replaced where it stands; and a longer key with the same beginning, which must not be taken
  // for the switch.
  const struct {
    const char* config;
    const char* expected;
  } cases[] = {
      {"title_id = \"T\"\n",
       "title_id = \"T\"\nsingle_byte_text = 1  # set by build --po: a translation is single-byte text\n"},
      {"single_byte_text = 0\nfont_face = 1\n",
       "single_byte_text = 1  # set by build --po: a translation is single-byte text\nfont_face = 1\n"},
      {"  single_byte_text_x = 2\n",
       "  single_byte_text_x = 2\nsingle_byte_text = 1  # set by build --po: a translation is single-byte text\n"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no config.txt is left over from the one before.
    testing::TempDir dir;
    ASSERT_TRUE(WriteFileAtomic(dir.path() / "config.txt", std::string_view(c.config)));
    std::string error;
    ASSERT_TRUE(SetSingleByteText(dir.path(), {}, &error)) << error;
    auto bytes = ReadFileBytes(dir.path() / "config.txt");
    ASSERT_TRUE(bytes);
    // Comparing the whole file also shows that the other lines kept their text and order.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected) << c.config;
  }
}

}  // namespace
}  // namespace tsu::tool
