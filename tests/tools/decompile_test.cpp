// The decompiler: every script the project has comes back to a source that compiles to the
// same bytes, and damaged images are refused with the offset of the damage.
#include "tools/lib/decompile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/script/compiler.h"
#include "support/temp_title.h"
#include "tools/lib/translation.h"

namespace tsu::tool {
namespace {

const fs::path kSource = TSUMUGI_SOURCE_DIR;

// Every keyword row with operands of its kind, the choice headers, every line kind, and the
// marks that leave a message's wait out (Shift-JIS).
const std::string kEveryCommand = Sjis(
    ";; every command\n"
    "@BG BG01,3\n@GRA BG02\n@BGKEEP BG03,200\n@SPR 1,A,B\n@SPR\n@CLRS 2\n@CLRB\n@CV VOICE1\n@SE SE01,3\n"
    "@SELOOP SE02,1\n@SEOFF 1\n@XFADE \n@MUSIC 3\n@JMP NEXT\n@CHAIN NEXT2\n@CALL SUB\n@GO LBL\n@GO OTHER:LBL\n"
    "@IF V1 = 2 @BG X,1\n@IF V1 > 2 !V3 = V3 + 1\n@IF V1 < 2 && F3 <> $10 @IF E2 >= 1 @SLEEP 3\n@IF V1 <= -5\n{\n}\n"
    "@ELSE\n{\n}\n@RETURN\n@STOP\n@SHAKE 1,2,3\n@WIN_OPEN 10\n@WIN_CLOSE 10\n@SLEEP 100\n@UNTIL CV\n"
    "@UNTIL SE\n@UNTIL\n@GAMEINIT\n@LOOP V1 < [V2 + 3] * 2\n{\n@BREAK\n}\n@LOOP\n{\n}\n@BRING FAST,1,2\n"
    "@BRING 4\n@TITLE CHAPTER\n@SAVECTRL 1\n@MASK M1\n@MAP M2\n@DBG_MODE 1\n@GAMECLR\n@EXITGAME\n@LOAD 1\n"
    "@SETNAME NAME,2\n@CONFIG\n@VIEWER 1\n@OVR O1,150\n@WATCH ON\n@WATCH OFF\n@WATCH 3,V5\n"
    "@OBJ_SET 1,OBJ,10,20,1\n@OBJ_DEL -1\n@OBJ_IN 1,2,3,4,5\n@OBJ_OUT 1,2,3,4,5\n@OBJ_MOV 1,2,3,4,5\n"
    "@ANIM A1,2\n@MAINTENANCE 1\n@MAKE_MASK 2\n@TW_SET 1\n@WEB https://example.org/Page\n@FACE F1,2\n@VSYNC\n"
    "@OBJ V1,2,B3\n@SPECIAL 4\n@SCROLL S1,2\n@SCROLL S2,2,7\n@ROLLMODE 1,2,3\n@GRA_ENTRY G1\n@GAME\n"
    "@UPDATE 5\n@IN_SPR 1,2,3,4\n@OUT_SPR 1,2,3,4\n@MOV_SPR 1,2,3,4\n@CLICK\n@CLS\n@POS_SPR 1,2,3,4\n"
    "@MFADE 10,M\n@CHAR 1,C,2,3\n@DEL_CHAR 2\n@MEMCLR\n@MULTI X\n@CHG_TW W,1,2,3,4,5,6,7,8,9,10\n@TW_MODE 1\n"
    "@TRANS_SPR 1,2\n@ZOOM_SPR 1,2,3\n@DICT 2\n@SAVE_THMB T\n@LPSEFO 1,2\n@BGZOOM 1,2,3,4\n@LPSEFI L,1,2\n"
    "@LPSEXF L,3\n@READFLAG 1,100000,-1\n@SEENFLAG 1,A,B\n@SET_SPR Y,1,,3\n@SET_SPR 4,5\n@SET_SPR R\n"
    "@BG_ANIM !MOV,3\n@BG_ANIM MOV2\n@BGCV B\n@EXIT_KAISO\n@CALL2 X\n@MANPU M,1\n@SELTREE T\n@FLAGSET F,1,2,3\n"
    "@FLAGSET2 V,1,2,3,4\n@FULLOPEN\n"
    ":LBL\n文章です。\n@SELECT V5\n{\n\t<いち\n\t{\n\t}\n\t<(V1 = 2)に\n\t{\n\t}\n\t●さん\n\t{\n\t}\n}\n"
    "@SWITCH\n{\n<X\n{\n}\n}\n@CLICKMAP MAP ONE\n{\n<1\n{\n}\n}\n@CJMP\n{\n}\n@CJMP V7\n{\n}\n"
    ">$1\n>＄０\n>Name\n=\n\\\n; a remark\n/ another\n#DEFX\tvalue\nDEFX here\ntext line\\\n"
    "text yen￥\n\t  spaced text\n【湊】「はい」\n!V9 = $FFFFFFFF - 70000\n\n// comment\nlast words");

struct Case {
  std::string name;  // shown in the test name
  std::string def;   // "_DEF" (Shift-JIS, or UTF-8 in a Unicode title)
  std::string source;
  bool unicode = false;  // a Unicode title's script (unicode_text): its text stays UTF-8
};

// A Unicode title's script: Hangul messages with a Latin word and tags, a speaker, bracketed
// dialogue, choices and a label outside ASCII (UTF-8 throughout).
const std::string kKorean =
    ">미오\n안녕하세요, [r]Tsumugi 입니다.\n【아오이】「네, 반가워요」\n@SELECT V1\n{\n\t<왼쪽 길\n\t{\n\t}\n"
    "\t<(V1 = 2)오른쪽 — 끝\n\t{\n\t}\n}\n:다음\n@GO 다음\n쉼 없이\\\n你好。Привет\n";

std::vector<Case> EveryScript() {
  std::vector<Case> cases;
  std::string demo_def;
  std::vector<fs::path> demo;
  for (const auto& e : fs::directory_iterator(kSource / "demo" / "scripts")) demo.push_back(e.path());
  std::sort(demo.begin(), demo.end());
  auto read = [](const fs::path& p) {
    Bytes b = ReadFileBytes(p).value_or(Bytes{});
    return std::string(b.begin(), b.end());
  };
  for (const fs::path& p : demo) {
    if (p.stem() == "_DEF") demo_def = Sjis(read(p));
  }
  for (const fs::path& p : demo) cases.push_back({"demo_" + p.stem().string(), demo_def, Sjis(read(p))});
  std::vector<fs::path> corpus;
  for (const auto& e : fs::directory_iterator(kSource / "fuzz" / "corpus" / "compiler_fuzz"))
    corpus.push_back(e.path());
  std::sort(corpus.begin(), corpus.end());
  for (const fs::path& p : corpus) {
    // The fuzzer's input: the "_DEF" up to the first NUL, then the source.
    std::string input = read(p);
    size_t split = input.find('\0');
    std::string def = split == std::string::npos ? "" : input.substr(0, split);
    cases.push_back({"corpus_" + p.stem().string(), def, split == std::string::npos ? input : input.substr(split + 1)});
  }
  cases.push_back({"every_command", "", kEveryCommand});
  // Rule mode: a dictionary with its empty lines, and a script that turns into rule lines
  // part way (the "@end" the compiler adds is then a rule line too).
  cases.push_back({"dictionary", "", Sjis("#RULE_DIC\nA,1\n\n;drop\n\t;kept\nB//cut\n#RULE_SPR\nC\n\n")});
  cases.push_back({"rule_switch", "", Sjis("text\n@BG X,1\n#RULE_ETC\nKEY:1,2\n#RULE_BG\t\n")});
  cases.push_back({"unicode_korean", "", kKorean, true});
  cases.push_back({"unicode_messages", "", "#RULE_ETC\nconfirm_exit,종료할까요?\n", true});
  return cases;
}

class DecompileRoundTrip : public ::testing::TestWithParam<Case> {};

// compile -> decompile -> compile gives the same bytes under every text-wait and name-bracket
// mode the script compiles cleanly in, with and without the single-byte text switch (a
// Unicode title's script with its switch set); the number of modes that compiled cleanly.
int ExpectRoundTrip(const Case& c) {
  const ScopedUtf8Text encoding(c.unicode);
  int compiled = 0;
  for (uint8_t wait = 0; wait < 3; ++wait) {
    for (uint8_t bracket = 0; bracket < 6; ++bracket) {
      // Brackets 3-5: modes 0-2 with the single-byte text switch (texts keep their case).
      CompileOptions options;
      options.text_wait_mode = wait;
      options.name_bracket_mode = bracket % 3;
      options.keep_text_case = bracket >= 3;
      options.utf8_text = c.unicode;
      SourceTable table{{"_DEF", c.def}, {"F", c.source}};
      ErrorReporter reporter(ErrorReporter::Sink::kCollect);
      CompileResult first = CompileScript("F", table, options, reporter);
      if (!first.ok() || reporter.count() > 0) continue;  // reported scripts are not what titles ship
      ++compiled;
      const Bytes image = *first.ImageBytes();
      std::string error;
      auto source = DecompileImage(image, options, &error);
      EXPECT_TRUE(source) << c.name << " modes " << int(wait) << "/" << int(bracket) << ": " << error;
      if (!source) return compiled;
      SourceTable back{{"_DEF", ""}, {"F", *source}};
      ErrorReporter again(ErrorReporter::Sink::kCollect);
      CompileResult second = CompileScript("F", back, options, again);
      EXPECT_EQ(again.count(), 0u) << c.name;
      EXPECT_TRUE(second.ok()) << c.name;
      if (!second.ok()) return compiled;
      EXPECT_EQ(*second.ImageBytes(), image) << c.name << " modes " << int(wait) << "/" << int(bracket) << "\n"
                                             << SjisToUtf8(*source);
    }
  }
  return compiled;
}

TEST_P(DecompileRoundTrip, CompilesBackToTheSameBytes) {
  const Case& c = GetParam();
  const int compiled = ExpectRoundTrip(c);
  if (!c.name.starts_with("corpus_")) {
    EXPECT_GT(compiled, 0) << "no mode compiled cleanly";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScript, DecompileRoundTrip, ::testing::ValuesIn(EveryScript()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// A title with the single-byte text switch: its system messages keep their case after the
// key and come back as written; without the title's configuration the decompiler says why
// it cannot.
TEST(DecompileTest, SystemMessagesKeepTheirCaseWithTheSwitch) {
  CompileOptions keep;
  keep.keep_text_case = true;
  SourceTable table{{"_DEF", ""}, {"_SYS_MES", "#RULE_ETC\nconfirm_exit,Quit the Demo?\n"}};
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  CompileResult compiled = CompileScript("_SYS_MES", table, keep, reporter);
  ASSERT_TRUE(compiled.ok());
  const Bytes image = *compiled.ImageBytes();
  std::string error;
  auto source = DecompileImage(image, keep, &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(*source, "#RULE_ETC\r\nCONFIRM_EXIT,Quit the Demo?\r\n");
  EXPECT_FALSE(CheckRoundTrip("_SYS_MES", *source, "", image, keep));
  EXPECT_FALSE(DecompileImage(image, {}, &error));
  EXPECT_NE(error.find("single_byte_text"), std::string::npos) << error;
}

// The demo as a title: its scripts come back from their images with their own "_DEF", each
// checked against the compiler, none left out.
TEST(DecompileTest, TitleScriptsComeBackTogether) {
  std::vector<Bytes> images;
  std::vector<CompiledScriptInput> inputs;
  SourceTable table;
  for (const Case& c : EveryScript()) {
    if (c.name.starts_with("demo_")) table.emplace(SjisUpper(c.name.substr(5)), c.source);
  }
  images.reserve(table.size());
  for (const auto& [name, text] : table) {
    ErrorReporter reporter(ErrorReporter::Sink::kCollect);
    CompileResult r = CompileScript(name, table, {}, reporter);
    ASSERT_TRUE(r.ok()) << name;
    images.push_back(*r.ImageBytes());
    inputs.push_back({name, name, images.back()});
  }
  DecompileOutcome out = DecompileScripts(inputs, {});
  EXPECT_EQ(out.errors, std::vector<std::string>{});
  EXPECT_EQ(out.scripts.size(), inputs.size());
}

// The demo's Korean translation, a Unicode title: every script comes back from its image
// with the set's own "_DEF", its Hangul written as UTF-8, and compiles to the same bytes in
// every mode.
TEST(DecompileTest, KoreanDemoComesBackAsUtf8) {
  tsu::testing::TempDir dir;
  const ScopedUtf8Text encoding(true);
  std::string error;
  auto catalogue = ReadCatalogue(kSource / "demo" / "po" / "ko.po", &error);
  ASSERT_TRUE(catalogue) << error;
  const ApplyOutcome applied =
      ApplyCatalogue(kSource / "demo", {{"gen", "gen"}}, *catalogue, "ko.po", dir.path() / "ko");
  ASSERT_TRUE(applied.ok) << applied.error;
  ASSERT_GT(applied.translated, 0u);
  SourceTable table;
  for (const auto& e : fs::directory_iterator(dir.path() / "ko" / "scripts")) {
    const Bytes b = ReadFileBytes(e.path()).value_or(Bytes{});
    table.emplace(SjisUpper(e.path().stem().string()), std::string(b.begin(), b.end()));
  }
  CompileOptions options;
  options.utf8_text = true;
  std::vector<Bytes> images;
  std::vector<CompiledScriptInput> inputs;
  images.reserve(table.size());
  for (const auto& [name, text] : table) {
    ErrorReporter reporter(ErrorReporter::Sink::kCollect);
    CompileResult r = CompileScript(name, table, options, reporter);
    ASSERT_TRUE(r.ok()) << name;
    images.push_back(*r.ImageBytes());
    inputs.push_back({name, name, images.back()});
    if (name != "_DEF") ExpectRoundTrip({"ko_" + name, table.at("_DEF"), text, true});
  }
  const ScopedUtf8Text shift_jis(false);  // the set's switch decides, not the caller's scope
  DecompileOutcome out = DecompileScripts(inputs, options);
  EXPECT_EQ(out.errors, std::vector<std::string>{});
  ASSERT_EQ(out.scripts.size(), inputs.size());
  bool korean = false;
  for (const DecompiledScript& script : out.scripts) {
    korean |= script.source.find("에 오신 것을 환영합니다.") != std::string::npos;
    const ScopedUtf8Text unicode(true);
    EXPECT_EQ(SjisToUtf8Exact(script.source), script.source) << script.name;
    EXPECT_EQ(SourceFileName(script.name), script.name + ".S");
  }
  EXPECT_TRUE(korean) << "the greeting did not come back in Hangul";
}

// A Unicode title's text that is not UTF-8 (a damaged or hostile image) is named by its line.
TEST(DecompileTest, IllFormedUtf8NamesTheLine) {
  const ScopedUtf8Text encoding(true);
  size_t line = 0;
  EXPECT_EQ(SjisToUtf8Exact("한\r\n\xED\x9F\xBF ok\r\nbad \xC0\xAF\r\n", &line), std::nullopt);
  EXPECT_EQ(line, 3u);
  EXPECT_EQ(SjisToUtf8Exact("한국어\r\nLatin"), "한국어\r\nLatin");
}

Bytes SmallImage() {
  SourceTable table{{"_DEF", ""}, {"F", Sjis("文章\n@BG A,1\n!V1 = 2\n:L\n")}};
  ErrorReporter reporter;
  return *CompileScript("F", table, {}, reporter).ImageBytes();
}

void SetU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void SetU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Damaged images: each is refused with the offset and what is wrong there.
TEST(DecompileTest, DamagedImagesNameTheOffset) {
  // The code of SmallImage: records at 16 (message), 22 (page wait), 26 (BG), 33
  // (statement), 43 (label), 48 (@end).
  struct Hostile {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* error;
  };
  const Hostile cases[] = {
      {"cut inside the header", [](Bytes& b) { b.resize(10); }, "offset 0: the header needs 16 bytes"},
      {"length that lies", [](Bytes& b) { SetU32(b, 0, LoadU32(b.data()) + 5); }, "offset 0: the header gives"},
      {"cut file", [](Bytes& b) { b.resize(b.size() - 3); }, "offset 0: the header gives"},
      {"code longer than the file", [](Bytes& b) { SetU32(b, 4, 59000); }, "offset 4: the code length 59000"},
      {"too many labels", [](Bytes& b) { SetU16(b, 10, 300); }, "offset 10: 300 labels"},
      {"huge string count", [](Bytes& b) { SetU16(b, 8, 65535); }, "65535 strings cannot fit"},
      {"record running past the code", [](Bytes& b) { b[16 + 2] = 200; }, "offset 18: a record of 200 bytes"},
      {"empty record", [](Bytes& b) { b[16 + 2] = 0; }, "offset 18: a record without an opcode"},
      {"string index past the table", [](Bytes& b) { SetU16(b, 16 + 4, 40); }, "string 40 of a table of"},
      {"line numbers that jump", [](Bytes& b) { SetU16(b, 22, 7); }, "offset 22: line 7 follows line 0"},
      {"opcode of no command", [](Bytes& b) { b[16 + 3] = 0x0B; }, "offset 19: opcode 11 is not a command"},
      {"expression without its end", [](Bytes& b) { b[33 + 3 + 6] = 0xF5; }, "an expression without its end token"},
      {"label index past the table", [](Bytes& b) { b[43 + 4] = 9; }, "label 9 of a table of 1"},
      {"string without its NUL", [](Bytes& b) { b.back() = 'X'; }, "has no final NUL byte"},
  };
  const Bytes good = SmallImage();
  ASSERT_TRUE(DecompileImage(good, {}, nullptr));
  for (const Hostile& h : cases) {
    Bytes b = good;
    h.damage(b);
    std::string error;
    EXPECT_FALSE(DecompileImage(b, {}, &error)) << h.what;
    EXPECT_NE(error.find(h.error), std::string::npos) << h.what << ": " << error;
  }
}

// Entry names come from the archive: none can point a write outside the output folder.
TEST(DecompileTest, ScriptNamesStayInsideTheFolder) {
  EXPECT_EQ(SourceFileName("START"), "START.S");
  EXPECT_EQ(SourceFileName(Sjis("湊")), std::optional<std::string>("湊.S"));
  for (const char* bad : {"", ".", "..", "../EVIL", "A/B", "/ETC", "A\nB"}) {
    EXPECT_EQ(SourceFileName(bad), std::nullopt) << bad;
  }
}

// Sources are written in UTF-8 only when every character comes back to the same bytes.
TEST(DecompileTest, Utf8FormIsExactOrNamesTheLine) {
  const std::string good = Sjis("ASCII 行\r\n漢字とかな、ｶﾀｶﾅ\n\tタブ ~\\");
  EXPECT_EQ(SjisToUtf8Exact(good), SjisToUtf8(good));
  struct Bad {
    std::string text;
    size_t line;
  };
  const Bad cases[] = {
      {"ok\n\x80", 2},         // no character
      {"a\nb\n\x87\x90", 3},   // NEC's "≒", which converts back to 0x81E0
      {"\xED\x40", 1},         // an NEC-selected IBM code, back as 0xFA5C
      {"line\r\nend\x82", 2},  // a lead byte without its trail
      {"x\x81\x20", 1},        // a lead byte with a bad trail
  };
  for (const Bad& c : cases) {
    size_t line = 0;
    EXPECT_EQ(SjisToUtf8Exact(c.text, &line), std::nullopt) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

}  // namespace
}  // namespace tsu::tool
