// Walking Shift-JIS text a character at a time, and the helpers built on that walk.
#include "base/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsu {
namespace {

// An owned copy of one walked character, so that a whole expected list can be compared with one
// ==.
struct Walked {
  std::string bytes;
  bool broken;
  bool operator==(const Walked&) const = default;
};

std::vector<Walked> Walk(std::string_view text) {
  std::vector<Walked> out;
  for (const SjisChar& c : SjisChars(text)) out.push_back({std::string(c.bytes), c.broken});
  return out;
}

// A lead byte joins the next byte only if that byte can be a second byte. Otherwise the lead
// stands alone as broken and the next byte is read afresh, so the quote after 0x82 survives. In 82
// 82 A0 the second 82 is taken as a trail, which leaves A0 as an unbroken single byte.
TEST(SjisChars, SplitsTextIntoCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Walked> chars;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Ab1", {{"A", false}, {"b", false}, {"1", false}}},
      {"half-width katakana are single bytes", "\xA1\xB1\xDF", {{"\xA1", false}, {"\xB1", false}, {"\xDF", false}}},
      {"bytes that start nothing", "\x80\xA0\xFD", {{"\x80", false}, {"\xA0", false}, {"\xFD", false}}},
      {"pairs", "\x93\xFA\x96\x7B", {{"\x93\xFA", false}, {"\x96\x7B", false}}},
      {"a backslash as second byte", "\x95\x5C\\", {{"\x95\x5C", false}, {"\\", false}}},
      {"the last lead row", "\xFC\x40", {{"\xFC\x40", false}}},
      {"a lead at the end is truncated", "A\x82", {{"A", false}, {"\x82", true}}},
      {"a lead before a quote", "\x82\"x", {{"\x82", true}, {"\"", false}, {"x", false}}},
      {"a lead before a NUL", std::string("\x88\0", 2), {{"\x88", true}, {std::string(1, '\0'), false}}},
      {"a lead before 0x7F", "\xE0\x7F", {{"\xE0", true}, {"\x7F", false}}},
      {"a lead before another lead", "\x82\x82\xA0", {{"\x82\x82", false}, {"\xA0", false}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.text), c.chars) << c.what;
}

// NextSjisChar moves pos past what it read, so the calls must run in text order: pos goes 0, 1, 3,
// 4. A pair's code has the lead in the high byte.
TEST(SjisChars, GivesPositionAndCode) {
  const std::string text = "a\x93\xFA\xB1";
  size_t pos = 0;
  const SjisChar a = NextSjisChar(text, pos);
  const SjisChar day = NextSjisChar(text, pos);
  const SjisChar kana = NextSjisChar(text, pos);
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(a.pos, 0u);
  EXPECT_EQ(a.code(), 'a');
  EXPECT_EQ(day.pos, 1u);
  EXPECT_TRUE(day.pair());
  EXPECT_EQ(day.code(), 0x93FA);
  EXPECT_EQ(kana.pos, 3u);
  EXPECT_EQ(kana.code(), 0xB1);
}

// 日本語 takes 6 bytes, so a limit of 5 keeps two pairs (4 bytes) rather than half of the third.
// Half-width katakana cost one byte each: ｱｲ日 at limit 3 stops at 2.
TEST(SjisFit, KeepsWholeCharactersWithinTheLimit) {
  struct Case {
    std::string text;
    size_t max_bytes;
    std::string fitted;
  };
  const std::vector<Case> cases = {
      {Sjis("日本語"), 5, Sjis("日本")},
      {Sjis("日本語"), 6, Sjis("日本語")},
      {Sjis("A日"), 2, "A"},
      {Sjis("ｱｲ日"), 3, Sjis("ｱｲ")},
      {Sjis("ｱｲ日"), 0, ""},
      {"A\x82\"B", 10, "A\"B"},  // a lone lead byte is left out
      {"AB\x82", 10, "AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(SjisFit(c.text, c.max_bytes), c.fitted) << c.text << " " << c.max_bytes;
}

TEST(SjisLastCharStart, FindsWhatABackspaceRemoves) {
  EXPECT_EQ(SjisLastCharStart(""), 0u);
  EXPECT_EQ(SjisLastCharStart("ab"), 1u);
  EXPECT_EQ(SjisLastCharStart(Sjis("A日")), 1u);
  EXPECT_EQ(SjisLastCharStart(Sjis("ｱｲ")), 1u);
  EXPECT_EQ(SjisLastCharStart(Sjis("日") + "\x82"), 2u);
  EXPECT_EQ(SjisLastCharStart("\x95\x5C\x95\x5C"), 2u);  // a trail byte is never a start
  // Lead bytes that are trail bytes of the lead before them: the pairs are counted from the start.
  EXPECT_EQ(SjisLastCharStart("\x81\x81\x81\x81"), 2u);
  EXPECT_EQ(SjisLastCharStart("\x81\x81\x81"
                              "a"),
            2u);                                         // the third lead takes the letter
  EXPECT_EQ(SjisLastCharStart("\x81\x81\x81\x20"), 3u);  // a lead before a blank stands alone
}

TEST(SjisUpper, LeavesSecondBytesAlone) {
  EXPECT_EQ(SjisUpper("a\x83\x61z"), "A\x83\x61Z");
  EXPECT_EQ(SjisUpper("x\x82"), "X\x82");
  // Whether a letter is a second byte depends on the run of lead bytes before it.
  EXPECT_EQ(SjisUpper("\x81\x81"
                      "a\x81\x81\x81"
                      "b"),
            "\x81\x81"
            "A\x81\x81\x81"
            "b");
  EXPECT_EQ(SjisUpper("\x81 a"), "\x81 A");
}

}  // namespace
}  // namespace tsu
