// Definition-file fields, number parsing, cleaned lines and sections; report formats.
#include "engine/script/definition_text.h"

#include <gtest/gtest.h>

#include "base/sjis.h"
#include "engine/script/error_reporter.h"

namespace tsu {
namespace {

// Checks how raw text becomes cleaned lines, named sections, fields and integers, and how the
// error reporter words and caps its messages. DefinitionLines yields upper-cased lines, and
// DefinitionSection then picks those under one header. Field, FieldOrEol and FieldInt split a
// single line, and FieldInt reads signs, '$' and trailing letters as ParseInt does.
TEST(DefinitionTextTest, Fields) {
  struct Case {
    std::string_view line;
    int n;
    std::string_view field, or_eol;
  };
  // Both ':' and ',' end a field, and leading blanks are dropped while trailing ones stay. "_EOL_"
  // marks an index with no field, whereas the gap in "A,,B" is a real field that happens to be
  // empty.
  for (const Case& c : {
           Case{"  TYPE:1,2", 0, "TYPE", "TYPE"},
           Case{"  TYPE:1,2", 2, "2", "2"},
           Case{"  TYPE:1,2", 3, "", "_EOL_"},
           Case{"A,,B", 1, "", ""},
           Case{"A,,B", 2, "B", "B"},
           Case{"", 0, "", "_EOL_"},
           Case{"   ", 0, "", ""},
           Case{"\tX Y ,Z", 0, "X Y ", "X Y "},
           Case{"A,B", -1, "", "_EOL_"},
       }) {
    EXPECT_EQ(Field(c.line, c.n), c.field) << c.line << " " << c.n;
    EXPECT_EQ(FieldOrEol(c.line, c.n), c.or_eol) << c.line << " " << c.n;
  }
  EXPECT_EQ(FieldInt("X:-$1F,12AB", 1), -31);
  EXPECT_EQ(FieldInt("X:-$1F,12AB", 2), 12);
  EXPECT_EQ(FieldInt("X", 5), 0);
}

TEST(DefinitionTextTest, ParseInt) {
  struct Case {
    std::string_view text;
    int32_t value;
  };
  // The sign must come before '$', so "$-1F" gives 0. Larger values keep their low 32 bits:
  // 99999999999 - 23 * 4294967296 = 1215752191.
  for (const Case& c : {Case{"-$1F", -31}, Case{"$-1F", 0}, Case{" 42x", 42}, Case{"x42", 0}, Case{"", 0},
                        Case{"\t 7", 7}, Case{"$ff", 255}, Case{"12AB", 12}, Case{"-", 0}, Case{"$", 0},
                        Case{"4294967295", -1}, Case{"-2147483648", INT32_MIN}, Case{"99999999999", 1215752191},
                        Case{"-99999999999", -1215752191}, Case{"$FFFFFFFFFF", -1}, Case{"-$80000000", INT32_MIN}}) {
    EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  }
}

TEST(DefinitionTextTest, SourceLinesAndCleaning) {
  EXPECT_EQ(SplitSourceLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A final line break adds no empty line, though an empty line in the middle stays.
  EXPECT_EQ(SplitSourceLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitSourceLines("").empty());
  // The tab after ':' goes too, but the space before the comment mark stays.
  EXPECT_EQ(CleanDefinitionLine("\tsel_y:\t10 ;; note"), "SEL_Y:10 ");
  EXPECT_EQ(CleanDefinitionLine("a//b;;c"), "A");
  // A "\" second byte is left alone by the upper-casing.
  EXPECT_EQ(CleanDefinitionLine(Sjis("表x")), Sjis("表X"));

  std::string text = ";comment\n:VIEW_0\nkey:1\n\n\t\n//gone\n:view_1\nother,2\n";
  EXPECT_EQ(DefinitionLines(text), (std::vector<std::string>{":VIEW_0", "KEY:1", ":VIEW_1", "OTHER,2"}));
  EXPECT_EQ(DefinitionLines("a\n\nb", true), (std::vector<std::string>{"A", "", "B"}));
  auto lines = DefinitionLines(text);
  // The name matches in either letter case. The header is left out, and the next ':' line ends the
  // section.
  auto section = DefinitionSection(lines, "view_0");
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0], "KEY:1");
  EXPECT_EQ(DefinitionSection(lines, "VIEW_1").size(), 1u);
  EXPECT_TRUE(DefinitionSection(lines, "NONE").empty());
}

TEST(ErrorReporterTest, FormatsPerKind) {
  struct Case {
    ErrorKind kind;
    std::string_view expected;
  };
  for (const Case& c : {Case{ErrorKind::kRuntime, "AB.S(3): msg"}, Case{ErrorKind::kCompile, "AB(3):(COMPILE) msg"},
                        Case{ErrorKind::kDefine, "AB(3):(DEFINE) msg"}, Case{ErrorKind::kOther4, "AB(3): msg"},
                        Case{ErrorKind::kOther5, "AB(3): msg"}}) {
    ErrorReporter reporter;
    reporter.SetLocation("AB", 3);
    reporter.Report(c.kind, "msg");
    ASSERT_EQ(reporter.lines().size(), 1u);
    EXPECT_EQ(reporter.lines()[0], c.expected);
  }
  ErrorReporter reporter;
  for (size_t i = 0; i < ErrorReporter::kMaxCollected + 5; ++i) reporter.Report(ErrorKind::kRuntime, "x");
  // Past the cap the text is dropped, but count() still rises.
  EXPECT_EQ(reporter.lines().size(), ErrorReporter::kMaxCollected);
  EXPECT_EQ(reporter.count(), ErrorReporter::kMaxCollected + 5);
}

}  // namespace
}  // namespace tsu
