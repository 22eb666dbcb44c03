// The script compiler: every line kind and command encoding, keyword order, choice
// headers with their offsets, blocks, labels, substitutions, implicit waits, rule files,
// limits, the image layout and the compile tool.
#include "engine/script/compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/files.h"
#include "base/sjis.h"
#include "base/utf8.h"
#include "support/temp_title.h"
#include "tools/lib/script_compile.h"

namespace tsu {
namespace {

// Compiles short scripts held in strings and compares the resulting image with expected bytes,
// strings, labels, error reports and warnings. Compile builds a source table with a "_DEF" and a
// "T" script, runs CompileScript, and cuts the code into Record values with Records, so a test can
// name a record by its position. Positions count what the compiler adds: the implicit record after
// a message line and the END at the close. The later tests check the limits and whole images byte
// by byte, and finally run the compile tool as a program.
struct Record {
  int line;
  Bytes payload;
};

std::vector<Record> Records(const Bytes& code) {
  std::vector<Record> out;
  for (size_t pos = 0; pos + 3 <= code.size();) {
    size_t len = code[pos + 2];
    // The length is a single byte, so a payload holds at most 255 bytes.
    out.push_back({code[pos] | (code[pos + 1] << 8), Bytes(code.begin() + static_cast<std::ptrdiff_t>(pos + 3),
                                                           code.begin() + static_cast<std::ptrdiff_t>(pos + 3 + len))});
    pos += 3 + len;
  }
  return out;
}

struct Compiled {
  CompileResult result;
  ErrorReporter reporter;
  std::vector<Record> records;
};

// The default "_DEF" holds a single line, and the first line of that script is not read, so a test
// that passes nothing gets no global substitutions.
std::unique_ptr<Compiled> Compile(std::string_view source, CompileOptions options = {},
                                  std::string_view def = "first line\n") {
  auto c = std::make_unique<Compiled>();
  // Both texts are copied into the table, so a view of a temporary string is good enough for the
  // caller.
  SourceTable table{{"_DEF", std::string(def)}, {"T", std::string(source)}};
  c->result = CompileScript("t", table, options, c->reporter);
  c->records = Records(c->result.image.code);
  return c;
}

// A line the compiler objects to does not fail the compile: it is reported, a substitute record is
// written in its place, and ok() stays true.
TEST(CompilerTest, EncodesEachLineAndCommand) {
  struct Case {
    std::string_view line;
    Bytes payload;
    // Number of error reports the line should cause; most cases leave it at 0.
    size_t reports = 0;
  };
  // Numeric operands are stored low byte first and negative ones in two's complement: -3000
  // becomes 0xF448, written 48 F4, and 100000 takes four bytes, A0 86 01 00. Text operands are
  // stored as 16-bit indexes into the string table, so the first one is 00 00, and an operand left
  // out is FF FF: "@SPR A,,B" gives the indexes 0, FFFF and 1.
  const std::vector<Case> cases = {
      {"!V1=5", {0x06, 0x00, 0x01, 0xF5, 0xEB, 0x05, 0xFF}},
      {"#X", {0x02, 0x00, 0x00}},
      {";c", {0x02, 0x00, 0x00}},
      {"/c", {0x02, 0x00, 0x00}},
      {":L", {0x07, 0x00}},
      {"<Yes", {0x0A, 0x00, 0x00, 0x00, 0x00, 0xF5, 0x00, 0x00, 0xFF}},
      {"<(V1=2)Yes", {0x0A, 0x00, 0x00, 0x00, 0x01, 0xF5, 0xEB, 0x02, 0xFF}},
      {"<", {0x0A, 0xFF, 0xFF, 0x00, 0x00, 0xF5, 0x00, 0x00, 0xFF}},
      {"=", {0x05}},
      {">$2", {0x0C, 0x02}},
      {">name", {0x0D, 0x00, 0x00}},
      {">", {0x0D, 0xFF, 0xFF}},
      {"\\", {0x04}},
      {"\n", {0x03}},
      {"//x", {0x03}},
      {"   \tabc", {0x01, 0x00, 0x00}},
      {"{", {0x08, 0x00, 0x00, 0x00}, 1},  // never closed: the skip offset stays 0
      {"}", {0x00}, 1},
      {"@BG a,3", {0x10, 0x03, 0x00, 0x00}},
      {"@BG a", {0x10, 0x01, 0x00, 0x00}},
      {"@BG a,300", {0x10, 0x82, 0x00, 0x00}},
      {"@BG a,99999", {0x10, 0xFF, 0x00, 0x00}},
      {"@BG ,3", {0x00}, 1},
      {"@BG", {0x0E, 0x00, 0x00}, 1},
      {"@bg a", {0x10, 0x01, 0x00, 0x00}},
      {"*GRA a", {0x10, 0x01, 0x00, 0x00}},
      {"@BGKEEP a,0", {0x11, 0x00, 0x00, 0x00}},
      {"@SPR 2,A,-,B", {0x12, 0x02, 0x03, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"@SPR", {0x12, 0x01, 0x00}},
      {"@SPR A,,B", {0x12, 0x01, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00}},
      {"@CLRS", {0x13, 0x01}},
      {"@CLRB 5", {0x13, 0x05}},
      {"@CV v01", {0x14, 0x00, 0x00}},
      {"@SE a b", {0x15, 0x00, 0x00}},
      {"@SELOOP x,2", {0x16, 0x00, 0x00, 0x02}},
      {"@SEOFF 1", {0x17, 0x01}},
      {"@XFADE ", {0x18}},
      {"@XFADE", {0x0E, 0x00, 0x00}, 1},
      {"@MUSIC -3000", {0x19, 0x48, 0xF4}},
      {"@JMP s:l", {0x1A, 0x00, 0x00, 0x00}},
      {"@CHAIN s", {0x1A, 0x01, 0x00, 0x00}},
      {"@CALL s", {0x1B, 0x00, 0x00}},
      {"@GO L", {0x1C, 0x00, 0x00}},
      {"@IF V1=1", {0x1D, 0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"@ELSE", {0x1E}},
      {"@END", {0x1F}},
      {"@RETURN", {0x1F}},
      {"@STOP", {0x20}},
      {"@SHAKE 1,20,300", {0x23, 0x01, 0x14, 0x00, 0x2C, 0x01}},
      {"@WIN_OPEN 500", {0x24, 0xF4, 0x01}},
      {"@WIN_CLOSE 500", {0x25, 0xF4, 0x01}},
      {"@SLEEP 1000", {0x26, 0xE8, 0x03}},
      {"@UNTIL CV", {0x27, 0x01}},
      {"@UNTIL SE", {0x27, 0x02}},
      {"@UNTIL", {0x27, 0x00}},
      {"@GAMEINIT", {0x28}},
      {"@LOOP", {0x29, 0x00, 0x00, 0xF5, 0x00, 0x00, 0xFF}},
      {"@LOOP V1<3", {0x29, 0x00, 0x01, 0xF9, 0xEB, 0x03, 0xFF}},
      {"@BRING FAST,1,2", {0x2B, 0x00, 0x02, 0x01, 0x02}},
      {"@BRING SLOW", {0x2B, 0x02, 0x00}},
      {"@BRING ", {0x2B, 0x01, 0x00}},
      {"@TITLE Ab", {0x2C, 0x00, 0x00}},
      {"@SAVECTRL 1", {0x2D, 0x01}},
      {"@MASK r", {0x2E, 0x00, 0x00}},
      {"@MASK", {0x2E, 0xFF, 0xFF}},
      {"@MAP m", {0x2F, 0x00, 0x00}},
      {"@DBG_MODE 1", {0x30, 0x01}},
      {"@GAMECLR", {0x31}},
      {"@EXITGAME", {0x32}},
      {"@LOAD 3", {0x33, 0x03}},
      {"@SETNAME t,2", {0x35, 0x00, 0x00, 0x02}},
      {"@CONFIG", {0x36}},
      {"@VIEWER 2", {0x37, 0x02}},
      {"@OVR o,4", {0x38, 0x04, 0x00, 0x00}},
      {"@WATCH ON", {0x39, 0xFF}},
      {"@WATCH OFF", {0x39, 0xFE}},
      {"@WATCH 2,V10", {0x39, 0x02, 0x0A, 0x00}},
      {"@OBJ_SET 1,n,10,20,5", {0x3B, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x05}},
      {"@OBJ_DEL -1", {0x3C, 0xFF}},
      {"@OBJ_IN 1,2,3,4,5", {0x3D, 0x00, 0x01, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00}},
      {"@OBJ_OUT 1", {0x3D, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"@OBJ_MOV 1", {0x3D, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"@ANIM a,1", {0x41, 0x00, 0x00, 0x01}},
      {"@MAINTENANCE 1", {0x42, 0x01}},
      {"@BREAK", {0x43}},
      {"@MAKE_MASK 3", {0x44, 0x03}},
      {"@TW_SET 1", {0x45, 0x01}},
      {"@WEB www.Ex.jp", {0x46, 0x00, 0x00}},
      {"@FACE f", {0x47, 0x01, 0x00, 0x00}},
      {"@FACE", {0x47, 0x01, 0xFF, 0xFF}},
      {"@VSYNC", {0x48}},
      {"@OBJ V1,2,V3", {0x49, 0x03, 0x01, 0x00, 0x3E, 0xD7, 0x03, 0x00}},
      {"@OBJ 1,X,", {0x49, 0x03, 0x3D, 0xD7, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"@SPECIAL 1", {0x4A, 0x01}},
      {"@SCROLL s,2", {0x4B, 0x00, 0x00, 0x02, 0x01}},
      {"@SCROLL ,2,3", {0x4B, 0xFF, 0xFF, 0x02, 0x03}},
      {"@ROLLMODE 1,320,5,0", {0x4C, 0x01, 0x40, 0x01, 0x05, 0x00, 0x28}},
      {"@GRA_ENTRY g", {0x4D, 0x00, 0x00}},
      {"@GAME", {0x4E}},
      {"@UPDATE", {0x4F, 0x00}},
      {"@UPDATE 3", {0x4F, 0x03}},
      {"@IN_SPR 1,500,100", {0x50, 0x01, 0xF4, 0x01, 0x64, 0x00, 0x00, 0x00}},
      {"@OUT_SPR 1,2,3,4", {0x51, 0x01, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}},
      {"@MOV_SPR 1,2,3,4", {0x52, 0x01, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}},
      {"@CLICK", {0x53}},
      {"@CLS", {0x54}},
      {"@POS_SPR 1,2,3,4", {0x55, 0x01, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}},
      {"@MFADE 500,r", {0x56, 0xF4, 0x01, 0x00, 0x00}},
      {"@CHAR 1,c,2,3", {0x57, 0x01, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00}},
      {"@DEL_CHAR -1", {0x58, 0xFF}},
      {"@MEMCLR", {0x59}},
      {"@MULTI m", {0x5A, 0x00, 0x00}},
      {"@CHG_TW w,1,2,3,4,5,6,7,8,9,10", {0x5B, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}},
      {"@TW_MODE 2", {0x5C, 0x02}},
      {"@TRANS_SPR 1,128", {0x5D, 0x01, 0x80}},
      {"@ZOOM_SPR 1,200,0", {0x5E, 0x01, 0xC8, 0x00, 0x00, 0x00}},
      {"@DICT 5", {0x5F, 0x05, 0x00}},
      {"@SAVE_THMB t", {0x60, 0x00, 0x00}},
      {"@LPSEFO 0,1", {0x61, 0x00, 0x00, 0x01}},
      {"@BGZOOM 1,2,3,4", {0x63, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}},
      {"@LPSEFI n,500,2", {0x64, 0x00, 0x00, 0xF4, 0x01, 0x02}},
      {"@LPSEXF n,500", {0x65, 0x00, 0x00, 0xF4, 0x01}},
      {"@READFLAG 1,100000,2", {0x66, 0x01, 0xA0, 0x86, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {"@SEENFLAG 1,a,b", {0x67, 0x01, 0x00, 0x00, 0x01, 0x00}},
      {"@SET_SPR R", {0x68, 0x03}},
      {"@SET_SPR Y,1,,3", {0x68, 0x01, 0x03, 0x01, 0x00, 0xFF, 0x7F, 0x03, 0x00}},
      {"@SET_SPR A,5", {0x68, 0x02, 0x01, 0x05, 0x00}},
      {"@SET_SPR 5,6", {0x68, 0x00, 0x02, 0x05, 0x00, 0x06, 0x00}},
      {"@BG_ANIM !m,3", {0x69, 0x00, 0x00, 0x03, 0x00}},
      {"@BG_ANIM m,3", {0x69, 0x00, 0x00, 0x03, 0x01}},
      {"@BG_ANIM m", {0x69, 0x00, 0x00, 0x00, 0x01}},
      {"@BGCV OFF", {0x6A, 0x00, 0x00}},
      {"@EXIT_KAISO", {0x6B}},
      {"@CALL2 s", {0x6C, 0x00, 0x00}},
      {"@MANPU m,1", {0x6D, 0x00, 0x00, 0x01}},
      {"@SELTREE t", {0x6E, 0x00, 0x00}},
      {"@FLAGSET V,10,12,0", {0x6F, 0x02, 0x0A, 0x00, 0x0C, 0x00, 0x00, 0x00}},
      {"@FLAGSET F,10,12,0", {0x6F, 0x01, 0x0A, 0x00, 0x0C, 0x00, 0x00, 0x00}},
      {"@FLAGSET E,1,2,1", {0x6F, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00}},
      {"@FLAGSET X,1,2,1", {0x6F, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00}},
      {"@FLAGSET2 S,5,1,2,3", {0x70, 0x03, 0x03, 0x05, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}},
      {"@FULLOPEN", {0x71}},
      // Keyword order: earlier entries win; keywords with a space need one.
      {"@OBJ_SET 1,n,2,3,4", {0x3B, 0x01, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}},
      {"@GAMEINIT", {0x28}},
      {"@CALL2 x", {0x6C, 0x00, 0x00}},
      {"@FOO", {0x0E, 0x00, 0x00}, 1},
      {"@BGZOOM 1", {0x63, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"@GO L ;; comment", {0x1C, 0x00, 0x00}},
      {"@OBJ V12000,1,1", {0x49, 0x03, 0xE0, 0x2E, 0x3D, 0xD7, 0x3D, 0xD7}, 1},
  };
  for (const Case& c : cases) {
    auto r = Compile(c.line);
    EXPECT_TRUE(r->result.ok()) << c.line;
    // One source line still gives at least two records, since the compiler closes the script with
    // an END.
    ASSERT_GE(r->records.size(), 2u) << c.line;
    EXPECT_EQ(r->records[0].line, 0) << c.line;
    EXPECT_EQ(r->records[0].payload, c.payload) << c.line;
    EXPECT_EQ(r->reporter.count(), c.reports) << c.line;
  }
}

TEST(CompilerTest, StringOperands) {
  struct Case {
    std::string_view line;
    std::vector<std::string> strings;
  };
  // Strings enter the table in order of first use. Texts that differ only in case share one entry,
  // which keeps the first spelling, so "Hello" followed by "HELLO" leaves just "Hello".
  for (const Case& c : {
           Case{"@SE a b", {"AB"}},
           Case{"@WEB www.Ex.jp/A b", {"www.Ex.jp/Ab"}},
           Case{"@JMP s:l", {"S:L"}},
           Case{"@TITLE Ab", {"AB"}},
           Case{"<(V1=2)Yes", {"YES"}},
           Case{"Hello\nHELLO", {"Hello"}},
           Case{"@FOO x", {"@FOO x"}},
           Case{"#NAME value", {"#NAME VALUE"}},
           Case{"@BG_ANIM !m,3", {"M"}},
           Case{"@SPR 1,-,A", {"-", "A"}},
       }) {
    auto r = Compile(c.line);
    EXPECT_EQ(r->result.image.strings, c.strings) << c.line;
  }
  auto shared = Compile("Hello\nHELLO");
  // Record 1 is the implicit wait after the first message, so the second message is record 2.
  // Equal payloads mean that both point at the same string.
  EXPECT_EQ(shared->records[0].payload, shared->records[2].payload);
  // Full-width forms of the player-name line and the option mark.
  EXPECT_EQ(Compile(Sjis(">＄１"))->records[0].payload, (Bytes{0x0C, 0x01}));
  EXPECT_EQ(Compile(Sjis("●A"))->records[0].payload[0], 0x0A);
}

TEST(CompilerTest, ImplicitWaits) {
  struct Case {
    std::string_view source;
    uint8_t mode;
    std::vector<Bytes> payloads;  // every record, the final END included
  };
  const Bytes end{0x1F};
  // In mode 0 a message line is followed by a wait, 0x04; in mode 1 the added record is 0x00; in
  // mode 2 it is 0x00 too, and an empty line becomes the wait. A closing "\" suppresses the added
  // record. In the last case @SELECT turns the wait before it into 0x00, and its offset 19 is the
  // end of its own record: 6 bytes of message, 4 of the added record and 9 of header.
  for (const Case& c : {
           Case{"a\nb", 0, {{0x01, 0, 0}, {0x04}, {0x01, 1, 0}, {0x04}, end}},
           Case{"a\nb", 1, {{0x01, 0, 0}, {0x00}, {0x01, 1, 0}, {0x00}, end}},
           Case{"a\n\nb", 2, {{0x01, 0, 0}, {0x00}, {0x04}, {0x01, 1, 0}, {0x00}, end}},
           Case{"a\n\nb", 0, {{0x01, 0, 0}, {0x04}, {0x03}, {0x01, 1, 0}, {0x04}, end}},
           Case{"a\\\nb\\", 0, {{0x01, 0, 0}, {0x01, 1, 0}, end}},
           Case{"a\\\n\n", 2, {{0x01, 0, 0}, {0x04}, end}},
           Case{"a\n@SELECT", 0, {{0x01, 0, 0}, {0x00}, {0x21, 0xFF, 0xFF, 0x00, 19, 0x00}, end}},
       }) {
    CompileOptions options;
    options.text_wait_mode = c.mode;
    auto r = Compile(c.source, options);
    std::vector<Bytes> payloads;
    for (const auto& rec : r->records) payloads.push_back(rec.payload);
    EXPECT_EQ(payloads, c.payloads) << c.source << " mode " << int{c.mode};
  }
  // A "\" that ends a two-byte character is not a mark; "￥" is.
  auto r = Compile(Sjis("表\n￥x￥"));
  // In Shift-JIS the second byte of 表 is 0x5C, the code of "\". Taking it for the mark would
  // remove the wait and leave three records; the four expected are message, wait, message and END.
  ASSERT_EQ(r->records.size(), 4u);
  EXPECT_EQ(r->records[1].payload, Bytes{0x04});
  // Only the mark that ends the line is taken off; the one at its start stays in the text.
  EXPECT_EQ(r->result.image.strings[1], Sjis("￥x"));
  // The implicit record carries the line it precedes.
  EXPECT_EQ(r->records[1].line, 1);
}

TEST(CompilerTest, NameBrackets) {
  struct Case {
    uint8_t mode;
    std::string_view line;
    std::string string;
    uint8_t opcode;
  };
  // Mode 0 leaves the line an ordinary message. Mode 1 makes a name of the text between the
  // brackets, even when the closing one is absent, and mode 2 keeps the brackets in the name.
  // Opcode 13 is 0x0D, the one a ">name" line compiles to.
  for (const Case& c : {Case{0, "【湊】こんにちは", "【湊】こんにちは", 1}, Case{1, "【湊】こんにちは", "湊", 13},
                        Case{1, "【湊", "湊", 13}, Case{2, "【湊】", "【湊】", 13}}) {
    for (const bool unicode : {false, true}) {  // a Unicode title's brackets are UTF-8
      const ScopedUtf8Text encoding(unicode);
      // The options are made afresh on each pass, and utf8_text must match the encoding of the
      // text handed to Compile below.
      CompileOptions options;
      options.name_bracket_mode = c.mode;
      options.utf8_text = unicode;
      auto r = Compile(unicode ? std::string(c.line) : Sjis(c.line), options);
      EXPECT_EQ(r->records[0].payload[0], c.opcode) << c.line << " unicode " << unicode;
      EXPECT_EQ(r->result.image.strings[0], unicode ? c.string : Sjis(c.string)) << c.line << " unicode " << unicode;
    }
  }
}

// The full-width spellings of "<" (●), of the no-wait mark (￥) and of a player's name
// (＄０-＄３) compile as their ASCII ones, in Shift-JIS and in a Unicode title's UTF-8.
TEST(CompilerTest, FullWidthMarksInEitherEncoding) {
  // The first text of a pair uses the full-width marks, the second the ASCII ones. In the last
  // pair ＄４ is left as it is on both sides: names run from 0 to 3, so it is compiled as ordinary
  // name text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"@SELECT V1\n{\n\t●はい\n\t{\n\t}\n\t●いいえ\n\t{\n\t}\n}\n",
       "@SELECT V1\n{\n\t<はい\n\t{\n\t}\n\t<いいえ\n\t{\n\t}\n}\n"},
      {"待たない￥\n次", "待たない\\\n次"},
      {">＄０\n>＄３\n>＄４", ">$0\n>$3\n>＄４"},
  };
  for (const bool unicode : {false, true}) {
    const ScopedUtf8Text encoding(unicode);
    const auto text = [&](std::string_view t) { return unicode ? std::string(t) : Sjis(t); };
    for (const auto& [marked, plain] : cases) {
      // Comparing two compiles with each other avoids fixed bytes, which would differ between the
      // two encodings.
      auto a = Compile(text(marked)), b = Compile(text(plain));
      EXPECT_EQ(a->reporter.count(), 0u) << marked;
      EXPECT_EQ(a->result.image.code, b->result.image.code) << marked << " unicode " << unicode;
      EXPECT_EQ(a->result.image.strings, b->result.image.strings) << marked << " unicode " << unicode;
    }
  }
}

TEST(CompilerTest, ChoiceHeadersAndOffsets) {
  // Records: 0 header @0 (13 bytes), 1 "{" @13, 2 "<A" @20, 3 "{" @32, 4 "}" @39,
  // 5 " <C" (space-indented, not an option) @46, 6 "<B" @58, 7 "}" @70, 8 END @77.
  auto r = Compile("@SELECT V2\n{\n\t<A\n\t{\n\t}\n <C\n\t<B\n}");
  ASSERT_EQ(r->records.size(), 9u);
  // The header lists its option count, 2, then the offsets 20 and 58 of those options, then 70,
  // the "}" that closes the block. The space-indented line at 46 is not counted.
  EXPECT_EQ(r->records[0].payload, (Bytes{0x21, 0x02, 0x00, 0x02, 20, 0, 58, 0, 70, 0}));
  // A "{" holds the offset to go to when its block is skipped, just past the matching "}": the
  // outer one ends at 70 + 7 = 77, the inner one at 39 + 7 = 46.
  EXPECT_EQ(r->records[1].payload, (Bytes{0x08, 0x00, 77, 0}));
  EXPECT_EQ(r->records[3].payload, (Bytes{0x08, 0x00, 46, 0}));
  // A "}" of a plain block holds the offset just after its "{". For the inner block that is 32 + 7
  // = 39, which is the "}" itself because the block is empty; for the outer one it is 13 + 7 = 20.
  EXPECT_EQ(r->records[4].payload, (Bytes{0x09, 0x00, 39, 0}));
  EXPECT_EQ(r->records[7].payload, (Bytes{0x09, 0x00, 20, 0}));
  EXPECT_EQ(r->reporter.count(), 0u);

  struct Case {
    std::string_view source;
    Bytes header;
  };
  // The headers differ in length, and the offsets move with them. @CJMP takes 3 + 8 = 11 bytes, so
  // its "{" is at 11, "<A" at 18 and "}" at 30, while @SWITCH has no operand of its own, takes 9
  // bytes, and puts the option at 16. Without a block, @SELECT counts no options and its one
  // offset, 9, is the record that follows.
  for (const Case& c : {
           Case{"@CJMP\n{\n<A\n}", {0x34, 0x0E, 0xCF, 0x01, 18, 0, 30, 0}},
           Case{"@CJMP V3\n{\n<A\n}", {0x34, 0x03, 0x00, 0x01, 18, 0, 30, 0}},
           Case{"@SWITCH\n{\n<A\n}", {0x2A, 0x01, 16, 0, 28, 0}},
           Case{"@CLICKMAP map1\n{\n<A\n}", {0x22, 0x00, 0x00, 0x01, 18, 0, 30, 0}},
           Case{"@SELECT\nnext", {0x21, 0xFF, 0xFF, 0x00, 9, 0}},
       }) {
    auto h = Compile(c.source);
    EXPECT_EQ(h->records[0].payload, c.header) << c.source;
  }
  EXPECT_EQ(Compile("@CLICKMAP map1")->result.image.strings[0], "MAP1");
}

TEST(CompilerTest, Blocks) {
  // IF sets kind 1, LOOP kind 2 with a jump back to the LOOP record.
  auto r = Compile("@IF V1=1\n{\n}\n@LOOP\n{\n}");
  // The IF record takes 10 bytes, so "{" is at 10, "}" at 17 and the next record at 24. That is
  // the skip target here and also the place of the LOOP record.
  EXPECT_EQ(r->records[1].payload, (Bytes{0x08, 0x01, 24, 0}));
  EXPECT_EQ(r->records[2].payload, (Bytes{0x09, 0x01, 17, 0}));
  EXPECT_EQ(r->records[4].payload, (Bytes{0x08, 0x02, 48, 0}));
  // The closing record of a loop goes back to the LOOP record at 24 and not to the start of the
  // body, so that the condition is tested again on each round.
  EXPECT_EQ(r->records[5].payload, (Bytes{0x09, 0x02, 24, 0}));

  std::string nine(9 * 2, '\n');
  // Every other newline is overwritten, which gives nine lines holding one "{" each.
  for (size_t i = 0; i < 9; ++i) nine[2 * i] = '{';
  std::string closes;
  for (int i = 0; i < 9; ++i) closes += "}\n";
  EXPECT_EQ(Compile(nine + closes)->reporter.count(), 0u);
  // The tenth "{" is refused and opens nothing, so nine closing lines still balance the nine open
  // blocks and the depth is the only thing reported.
  auto ten = Compile(nine + "{\n" + closes);
  EXPECT_EQ(ten->reporter.count(), 1u);
  EXPECT_EQ(ten->records[9].payload, Bytes{0x00});
  EXPECT_NE(ten->reporter.lines()[0].find(Sjis("ブロックネストが10段を超えた。")), std::string::npos);
  // A block left open is told at its "{" (line index 1 here), not at the end of the file.
  auto open = Compile("!V1 = 1\n{\n{\n}\n");
  ASSERT_EQ(open->reporter.count(), 1u);
  EXPECT_EQ(open->reporter.lines()[0], "T.S(1):(COMPILE) " + Sjis("ブロック { } がおかしい。"));
}

TEST(CompilerTest, Labels) {
  auto r = Compile(":A\n:b\n:A\n@GO A");
  EXPECT_EQ(r->result.image.label_names, (std::vector<std::string>{"A", "B"}));
  // A label's offset is the end of its own 5-byte record, so a jump lands on the record after it:
  // 5 for A and 10 for B.
  EXPECT_EQ(r->result.image.label_offsets, (std::vector<uint16_t>{5, 10}));
  // The second ":A" keeps its place as a record but carries no index, and A goes on meaning the
  // first one.
  EXPECT_EQ(r->records[2].payload, Bytes{0x07});
  ASSERT_EQ(r->reporter.count(), 1u);
  EXPECT_EQ(r->reporter.lines()[0], "T.S(2):(COMPILE) " + Sjis("重複定義") + "A");

  std::string many;
  for (int i = 0; i < 257; ++i) many += ":L" + std::to_string(i) + "\n";
  auto m = Compile(many);
  EXPECT_TRUE(m->result.ok());
  EXPECT_EQ(m->result.image.label_names.size(), 256u);
  ASSERT_EQ(m->reporter.count(), 1u);
  EXPECT_NE(m->reporter.lines()[0].find(Sjis("ラベル数が256超") + "L256"), std::string::npos);
  // A label record stores its index in one byte, so L255, with the index 0xFF, is the last that
  // fits. The 257th label is reported and left out of the table, and the compile still succeeds.
  EXPECT_EQ(m->records[255].payload, (Bytes{0x07, 0xFF}));
}

TEST(CompilerTest, WarnsWithoutChangingTheCode) {
  struct Case {
    std::string_view source;
    std::vector<std::string> warnings;
  };
  const std::string expression = "T.S(0):(WARNING) " + Sjis("式がおかしい: ");
  const std::string label = "(WARNING) " + Sjis("ラベルが定義されていない: ");
  // Labels are checked against the whole script, so a jump to a label further down gives no
  // warning, and a target with a script name before the colon is not looked up here. An expression
  // warning quotes the faulty expression as written, and in a line with an inline command just the
  // part that is wrong.
  const std::vector<Case> cases = {
      {"!V1 = (3 +", {expression + Sjis("途中で終わっている: V1 = (3 +")}},
      {"@IF V1 =", {expression + Sjis("途中で終わっている: V1 =")}},
      {"!V1 = 3 $ 4", {expression + Sjis("$ のあとに16進の数字がない: V1 = 3 $ 4")}},
      {"@LOOP V1 <", {expression + Sjis("途中で終わっている: V1 <")}},
      {"<(V1 >)yes", {expression + Sjis("途中で終わっている: V1 >")}},
      {"@IF V1 = 1 !V2 = 3 *", {expression + Sjis("途中で終わっている: V2 = 3 *")}},
      {"\n\n@GO NOWHERE", {"T.S(2):" + label + "NOWHERE"}},
      {"@IF V1 = 1 @GO NOWHERE\n!V1 = 3 4",
       {"T.S(0):" + label + "NOWHERE", "T.S(1):(WARNING) " + Sjis("式がおかしい: 値と値の間に演算子がない: V1 = 3 4")}},
      // Well formed: no warning.
      {"!V1 = -3 ;; note", {}},
      {"!V2 = [V1 + 2] * $1F // note", {}},
      {"@IF V1 = 1 && V2 <> 2 @GO LATER\n:later", {}},
      {"@GO L\n:L", {}},
      {"@JMP OTHER:X\n@GO OTHER:X\n@CALL OTHER\n@CALL2 OTHER:Y", {}},
      {"@LOOP\n{\n}\n@LOOP V1 < 10", {}},
      {"<(V1 >= 2)yes\n<no", {}},
  };
  for (const auto& c : cases) {
    auto r = Compile(c.source);
    ASSERT_TRUE(r->result.ok()) << c.source;
    // Warnings travel in the result while errors go to the reporter, so a script that only warns
    // leaves the reporter empty.
    EXPECT_EQ(r->result.warnings, c.warnings) << c.source;
    EXPECT_EQ(r->reporter.count(), 0u) << c.source;
  }
  // The code of a warned line is what it was before warnings existed.
  auto w = Compile("!V1 = (3 +\n@GO NOWHERE");
  // What was read of the unfinished expression is still encoded and closed with its end byte.
  EXPECT_EQ(w->records[0].payload, (Bytes{0x06, 0x00, 0x01, 0xF5, 0xEB, 0x03, 0xEE, 0xFF}));
  EXPECT_EQ(w->result.warnings.size(), 2u);
}

TEST(CompilerTest, Substitutions) {
  // The first line of "_DEF" is not read; globals apply before locals.
  auto r = Compile("#NAME value\nsay #NAME #G #NAME\n!#V = 1", {}, "#V V9\n#V V7\n#G\tglobal\n");
  // The definition line is itself stored as an upper-cased string, yet the value put into later
  // lines keeps its case, as "say value" shows.
  EXPECT_EQ(r->result.image.strings[0], "#NAME VALUE");
  // A name is replaced once per line, so the second #NAME stays. #G shows that a tab may separate
  // a name from its value.
  EXPECT_EQ(r->result.image.strings[1], "say value global #NAME");
  // #V becomes V7 because "#V V9" is on the unread first line of "_DEF". The expression is record
  // 3, after the definition line, the message and its implicit wait.
  EXPECT_EQ(r->records[3].payload, (Bytes{0x06, 0x00, 0x07, 0xF5, 0xEB, 0x01, 0xFF}));
  auto local = Compile("#K\tV3\n!#K=#K+1");
  // Only the first #K is replaced, so the variable's index 3 occurs once in the payload.
  EXPECT_EQ(local->records[1].payload, (Bytes{0x06, 0x00, 0x03, 0xF5, 0xEE, 0xEB, 0x01, 0xFF}));
  // A definition that doubles each line stops the compile instead of growing without bound.
  std::string doubling = "#P0_ ab\n#Q0_ cd\n";
  // Each definition refers to both names of the level before, so its text doubles from level to
  // level, and 39 levels would come to hundreds of billions of characters. The underscore that
  // closes a name keeps #P1_ from matching the start of #P10_.
  for (int i = 1; i < 40; ++i) {
    std::string prev = "#P" + std::to_string(i - 1) + "_#Q" + std::to_string(i - 1) + "_\n";
    doubling += "#P" + std::to_string(i) + "_ " + prev + "#Q" + std::to_string(i) + "_ " + prev;
  }
  auto d = Compile(doubling);
  EXPECT_EQ(d->result.status, CompileResult::Status::kStopped);
}

TEST(CompilerTest, InlineIf) {
  auto r = Compile("@IF V1=1 @GO L\n@IF V1=2 !V2=3");
  // The command after an inline condition becomes a record of its own with the same line index, so
  // two lines give four records, and END makes five.
  ASSERT_EQ(r->records.size(), 5u);
  EXPECT_EQ(r->records[0].payload, (Bytes{0x1D, 0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}));
  EXPECT_EQ(r->records[1].line, 0);
  EXPECT_EQ(r->records[1].payload, (Bytes{0x1C, 0x00, 0x00}));
  EXPECT_EQ(r->records[3].line, 1);
  EXPECT_EQ(r->records[3].payload, (Bytes{0x06, 0x00, 0x02, 0xF5, 0xEB, 0x03, 0xFF}));
}

TEST(CompilerTest, RuleFiles) {
  // A file that opens with this marker gives strings and no code. The marker itself, comments,
  // comment lines and empty lines are dropped, tabs are removed and the rest is upper-cased; the
  // space before ";;" stays, hence "A,B " with its blank. The line count still covers all six
  // source lines.
  auto spr = Compile("#RULE_SPR\nA\t,b ;; c\n;x\n\nfoo//bar\n#RULE_SPR2\n");
  EXPECT_TRUE(spr->result.image.code.empty());
  EXPECT_EQ(spr->result.image.strings, (std::vector<std::string>{"A,B ", "FOO", "#RULE_SPR2"}));
  EXPECT_EQ(spr->result.image.line_count, 6);
  auto dic = Compile("#RULE_DIC\n\nx\nx");
  // With this marker the lines keep their positions: the marker, the empty line and the repeated X
  // each have an entry of their own.
  EXPECT_EQ(dic->result.image.strings, (std::vector<std::string>{"#RULE_DIC", "", "X", "X"}));
  // A marker further down turns the rest into lines, the appended "@end" included.
  auto mixed = Compile("a\\\n#RULE_ETC\nk:1");
  // The single record is the message, whose closing "\" suppresses the wait. There is no END
  // record, because the appended "@end" came after the marker and was stored as a string.
  EXPECT_EQ(mixed->records.size(), 1u);
  EXPECT_EQ(mixed->result.image.strings, (std::vector<std::string>{"a", "#RULE_ETC", "K:1", "@END"}));
}

// Under the single-byte text switch the texts a player reads keep their case; what is
// looked up by name stays upper-cased, and strings are shared only by equal text.
TEST(CompilerTest, SingleByteTextKeepsTheCaseOfShownTexts) {
  struct Case {
    const char* what;
    std::string_view script;
    std::string_view source;
    // The strings expected with the switch off and with it on.
    std::vector<std::string> off, on;
  };
  // The script's name matters as well as its lines: the value after the comma keeps its case in
  // "_sys_mes" but not in "_system", and the key before the comma is upper-cased in both. In the
  // last two pairs the switch also ends the sharing of texts that differ only in case, so one
  // string becomes two.
  const Case cases[] = {
      {"a speaker name", "T", ">Sylvie", {"SYLVIE"}, {"Sylvie"}},
      {"a choice option", "T", "<It's a videogame.", {"IT'S A VIDEOGAME."}, {"It's a videogame."}},
      {"a conditional option", "T", "<(V1=2)Yes", {"YES"}, {"Yes"}},
      {"a panel text",
       "_sys_mes",
       "#RULE_ETC\nconfirm_exit,Are you sure?\\nReally?",
       {"#RULE_ETC", "CONFIRM_EXIT,ARE YOU SURE?\\NREALLY?"},
       {"#RULE_ETC", "CONFIRM_EXIT,Are you sure?\\nReally?"}},
      {"other definition files",
       "_system",
       "#RULE_ETC\nsel_y,Abc",
       {"#RULE_ETC", "SEL_Y,ABC"},
       {"#RULE_ETC", "SEL_Y,ABC"}},
      {"a picture and a script", "T", "@BG bg_Sky\n@JMP s:l", {"BG_SKY", "S:L"}, {"BG_SKY", "S:L"}},
      {"a name and a message line", "T", ">Sylvie\nSYLVIE", {"SYLVIE"}, {"Sylvie", "SYLVIE"}},
      {"message lines in two cases", "T", "Hello\nHELLO", {"Hello"}, {"Hello", "HELLO"}},
  };
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      CompileOptions options;
      options.keep_text_case = keep;
      // The table is keyed by upper-cased names, while CompileScript below gets the name as the
      // case spells it.
      SourceTable table{{"_DEF", "\n"}, {SjisUpper(c.script), std::string(c.source)}};
      ErrorReporter reporter;
      CompileResult r = CompileScript(c.script, table, options, reporter);
      ASSERT_TRUE(r.ok()) << c.what;
      EXPECT_EQ(r.image.strings, keep ? c.on : c.off) << c.what << (keep ? " (kept)" : "");
    }
  }
  // Labels are looked up by name: upper-cased either way.
  CompileOptions keep;
  keep.keep_text_case = true;
  EXPECT_EQ(Compile(":Start\n@GO Start", keep)->result.image.label_names, (std::vector<std::string>{"START"}));
  // A title whose texts hold no lower-case letter compiles to the same bytes either way.
  const std::string_view upper = ">SYLVIE\nHello.\n@SELECT V1\n{\n<YES\n{\n}\n<NO\n{\n}\n}\n";
  // The name and the options are upper-case already, and a message line keeps its case under
  // either setting, so the switch has nothing to change. The whole image is compared, header
  // included.
  EXPECT_EQ(Compile(upper)->result.ImageBytes(), Compile(upper, keep)->result.ImageBytes());
}

// The tools take the switch from the title's configuration.
TEST(CompilerTest, TheConfigurationSwitchesTheKeptCase) {
  testing::TempDir dir;
  for (int on : {0, 1}) {
    // The second pass replaces the file of the first, and both values are tried so that a default
    // of either kind cannot pass by itself.
    ASSERT_TRUE(WriteFileAtomic(dir.path() / "cfg", testing::ConfigRecord({{"single_byte_text", on}})));
    auto options = tool::ReadCompileOptions(dir.path() / "cfg");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->keep_text_case, on == 1);
  }
}

TEST(CompilerTest, LimitsStopTheCompile) {
  std::string options = "@SELECT\n{\n";
  for (int i = 0; i < 100; ++i) options += "<x\n";
  options += "}\n";
  EXPECT_EQ(Compile(options)->result.status, CompileResult::Status::kStopped);
  std::string long_expr = "!V1=0";
  // Each addition takes at least two bytes, so 130 of them need more than the 255 that a record's
  // length byte can express.
  for (int i = 0; i < 130; ++i) long_expr += "+1";
  auto l = Compile(long_expr);
  EXPECT_EQ(l->result.status, CompileResult::Status::kStopped);
  EXPECT_NE(l->reporter.lines()[0].find(Sjis("コマンドが長すぎる")), std::string::npos);
  std::string big;
  // Each of these records takes 3 + 9 = 12 bytes, and 6000 of them make 72000, beyond the 65535
  // that a 16-bit offset can reach.
  for (int i = 0; i < 6000; ++i) big += "@BGZOOM 1,2,3,4\n";
  EXPECT_EQ(Compile(big)->result.status, CompileResult::Status::kStopped);
  // A stopped compile has no image, so a caller must check the result before using the bytes.
  EXPECT_FALSE(Compile(big)->result.ImageBytes());
}

TEST(CompilerTest, ImageLayoutAndTable) {
  auto r = Compile(":L\nhi");
  auto image = r->result.ImageBytes();
  ASSERT_TRUE(image);
  // Code: label (5), message (6), implicit wait (4), END (4) = 19 bytes; one label, two
  // strings ("hi", then nothing else), three lines with the appended "@end".
  Bytes expected{0, 0, 0, 0, 19, 0, 0, 0, 1, 0, 1, 0, 3, 0, 0, 0};
  Bytes code{0, 0, 2, 7, 0, 1, 0, 3, 1, 0, 0, 2, 0, 1, 4, 2, 0, 1, 0x1F};
  expected.insert(expected.end(), code.begin(), code.end());
  // After the code come the label offsets as 16-bit values, here 5, then the strings and then the
  // label names, each closed by a zero byte.
  for (uint8_t b : Bytes{5, 0, 'h', 'i', 0, 'L', 0}) expected.push_back(b);
  // The first field counts what follows the 16-byte header, so it is filled in last: 19 bytes of
  // code and 7 of tables give 26, which fits in the one byte set here.
  expected[0] = static_cast<uint8_t>(expected.size() - 16);
  EXPECT_EQ(*image, expected);

  // A NUL byte ends its line.
  auto nul = Compile(std::string_view("ab\0cd\n", 6));
  // The rest of the line after the NUL, "cd", is dropped and not taken as a line of its own. The
  // view above needs its explicit length, or it would end at the NUL.
  EXPECT_EQ(nul->result.image.strings, std::vector<std::string>{"ab"});
  EXPECT_TRUE(nul->result.ImageBytes());

  SourceTable table{{"A", "x"}};
  ErrorReporter reporter;
  // The script itself exists here, but without a "_DEF" nothing can be compiled. An empty one is
  // enough, as the last check shows.
  EXPECT_EQ(CompileScript("a", table, {}, reporter).status, CompileResult::Status::kNotFound);
  table.emplace("_DEF", "");
  EXPECT_EQ(CompileScript("b", table, {}, reporter).status, CompileResult::Status::kNotFound);
  EXPECT_TRUE(CompileScript("a", table, {}, reporter).ok());
}

// Returns the tool's exit code, or -1 when it did not exit normally. The arguments go through the
// shell unquoted, so the paths must not contain spaces; error output is thrown away.
int RunTool(const std::string& args) {
  std::string command = std::string(TSUMUGI_TOOL) + " compile " + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CompileToolTest, CompilesFoldersAndReportsUnconvertibleText) {
  testing::TempDir dir;
  const std::string demo = std::string(TSUMUGI_SOURCE_DIR) + "/demo/scripts";
  EXPECT_EQ(RunTool(demo + " " + (dir.path() / "out").string()), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "_start.CMP"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "_DEF.CMP"));

  fs::create_directories(dir.path() / "src");
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "src" / "_DEF.S", std::string_view("\n")));
  // The emoji is valid UTF-8 but has no Shift-JIS form, so the run returns 1 and writes no a.CMP.
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "src" / "a.S", std::string_view("ok\n\xF0\x9F\x98\x80\n")));
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "src" / "b.S", std::string_view(Sjis("表示\\\n"))));
  EXPECT_EQ(RunTool((dir.path() / "src").string() + " " + (dir.path() / "o1").string()), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "o1" / "a.CMP"));
  // Told that the sources are Shift-JIS already, the tool compiles the same folder without an
  // error.
  EXPECT_EQ(RunTool("--encoding sjis " + (dir.path() / "src").string() + " " + (dir.path() / "o2").string()), 0);
  auto b = ReadFileBytes(dir.path() / "o2" / "b.CMP");
  ASSERT_TRUE(b);
  // TextWaitMode from the configuration: a message line followed by an END.
  const Bytes config = testing::ConfigRecord({{"text_wait_mode", 1}});
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "cfg", config));
  // This replaces the unconvertible text, and b.S is removed below, so the next run fails only if
  // the configuration is at fault.
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "src" / "a.S", std::string_view("ok\n")));
  fs::remove(dir.path() / "src" / "b.S");
  EXPECT_EQ(RunTool("--config " + (dir.path() / "cfg").string() + " " + (dir.path() / "src").string() + " " +
                    (dir.path() / "o3").string()),
            0);
  auto a = ReadFileBytes(dir.path() / "o3" / "a.CMP");
  ASSERT_TRUE(a);
  // The index skips the 16-byte image header, the message record of 3 + 3 bytes and the 3 leading
  // bytes of the next record, and so lands on that record's opcode.
  EXPECT_EQ((*a)[16 + 6 + 3], 0x00);  // the implicit record does nothing in mode 1
  EXPECT_EQ(RunTool("missing-folder " + (dir.path() / "o4").string()), 1);

  // Warnings print but leave the status alone unless --werror is given.
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "src" / "a.S", std::string_view("@GO NOWHERE\n")));
  const std::string folders = (dir.path() / "src").string() + " " + (dir.path() / "o5").string();
  const fs::path errors = dir.path() / "errors.txt";
  // Like RunTool, but it keeps the error output in a file so that the printed warnings can be
  // read.
  auto run = [&](const std::string& args) {
    std::string command = std::string(TSUMUGI_TOOL) + " compile " + args + " 2>" + errors.string();
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(folders), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "o5" / "a.CMP"));
  auto text = ReadFileBytes(errors);
  ASSERT_TRUE(text);
  // The tool prints the source file's own name and UTF-8 text, where the library's warnings in the
  // tests above are Shift-JIS and name the script T.S.
  EXPECT_EQ(std::string(text->begin(), text->end()), "a.S(0):(WARNING) ラベルが定義されていない: NOWHERE\n");
  EXPECT_EQ(run("--werror " + folders), 1);
  // The demo scripts must stay free of warnings for this run to return 0.
  EXPECT_EQ(run("--werror " + demo + " " + (dir.path() / "o6").string()), 0);
  // An unknown encoding is refused with 2, which sets a wrong command line apart from a compile
  // that failed with 1.
  EXPECT_EQ(RunTool("--encoding latin1 a b"), 2);
}

}  // namespace
}  // namespace tsu
