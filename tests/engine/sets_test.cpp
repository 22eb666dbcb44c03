// Sprite and background sets: expansion, limits, malformed lines, look-ups and variant substitution.
#include "engine/sets/sets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/script/compiler.h"
#include "engine/script/error_reporter.h"
#include "kit/quit_signal.h"
#include "support/script_title.h"

namespace tsu {
namespace {

using Lines = std::vector<std::string>;

// The stored lines of a set file: the reader skips the first one.
Lines File(Lines body) {
  body.insert(body.begin(), "#SKIPPED");
  return body;
}

// Each call builds its own SpriteSets with the default line bound, so no key, body or prefix
// carries over from one table row to the next. The flag picks both the pass to run and the list to
// read back.
Lines Expand(const Lines& body, bool background = false) {
  SpriteSets sets;
  sets.ReadSets(File(body), background);
  return sets.List(background);
}

TEST(SetsTest, ExpansionTable) {
  struct Case {
    const char* what;
    Lines in;
    Lines out;
  };
  const Case cases[] = {
      {"two faces",
       {"PREFIX:A,CH_", "{", "BODY:1,B1,0,0", "FACE:X,F1,10,20", "FACE:Y,F2", "}"},
       {"#A1X", "CH_B1", "CH_F1,10,20", "#A1Y", "CH_B1", "CH_F2"}},
      {"bodies outer",
       {"PREFIX:A,C_", "{", "BODY:1,B1", "BODY:2,B2,0,5", "FACE:X,FX", "FACE:Y,FY", "}"},
       {"#A1X", "C_B1", "C_FX", "#A1Y", "C_B1", "C_FY", "#A2X", "C_B2,0,5", "C_FX", "#A2Y", "C_B2,0,5", "C_FY"}},
      {"empty part picture",
       {"PREFIX:A,C_", "{", "BODY:1,B", "FACE:X,F", "PARTS:P,PP,-1,2", "PARTS:Q,", "}"},
       {"#A1XP", "C_B", "C_F", "C_PP,-1,2", "#A1XQ", "C_B", "C_F"}},
      {"second parts",
       {"PREFIX:A,C_", "{", "BODY:1,B", "FACE:X,F", "PARTS:P,PP", "PARTS2:Q,", "PARTS2:R,RR", "}"},
       {"#A1XPQ", "C_B", "C_F", "C_PP", "#A1XPR", "C_B", "C_F", "C_PP", "C_RR"}},
      {"second parts without parts",
       {"PREFIX:A,C_", "{", "BODY:1,B", "FACE:X,F", "PARTS2:Q,QQ", "}"},
       {"#A1X", "C_B", "C_F"}},
      {"parts without faces",
       {"PREFIX:A,C_", "{", "BODY:1,B", "PARTS:P,", "PARTS:Q,QQ,3,0", "}"},
       {"#A1P", "C_B", "C_", "#A1Q", "C_B", "C_QQ,3,0"}},
      {"hand-written lines in place",
       {"#RULE_SPR2", "#MINE", "PIC1", "PREFIX:A,C_", "{", "BODY:1,B", "FACE:X,F", "}", "#OTHER", "PIC2,4,4", "#END"},
       {"#RULE_SPR2", "#MINE", "PIC1", "#A1X", "C_B", "C_F", "#OTHER", "PIC2,4,4", "#END"}},
      {"other lines inside a block dropped",
       {"PREFIX:A,C_", "{", "STRAY", "BODY:1,B", "FACE:X,F", "}"},
       {"#A1X", "C_B", "C_F"}},
      {"no bodies", {"PREFIX:A,C_", "{", "FACE:X,F", "PARTS:P,P", "}"}, {}},
      {"bodies only", {"PREFIX:A,C_", "{", "BODY:1,B", "PARTS2:Q,Q", "}"}, {}},
      {"block clears pieces",
       {"PREFIX:A,C_", "{", "BODY:1,B", "FACE:X,F", "}", "{", "BODY:2,B2", "FACE:Y,G", "}"},
       {"#A1X", "C_B", "C_F", "#A2Y", "C_B2", "C_G"}},
      {"lower case, comments, semicolons",
       {"prefix:a,c_", "{", "body:1,b", "; FACE:Z,Z", "FACE:Y,Y // x", "face:x,f", "}"},
       {"#A1X", "C_B", "C_F"}},
      {"no prefix", {"{", "BODY:1,B", "FACE:X,F", "}"}, {"#1X", "B", "F"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.what;
}

// The first line goes even when it looks like a set name. The second read, with no lines at all,
// is valid and leaves an empty list, so a pass replaces its list and does not add to it.
TEST(SetsTest, FirstLineIsSkipped) {
  SpriteSets sets;
  sets.ReadSets(Lines{"#KEEP?", "#KEPT"}, false);
  EXPECT_EQ(sets.List(false), Lines{"#KEPT"});
  sets.ReadSets(Lines{}, false);
  EXPECT_TRUE(sets.List(false).empty());
}

TEST(SetsTest, ShiftJisNames) {
  // The second byte of this character in Shift-JIS is 0x5C, the code of a backslash, so the reader
  // has to carry the pair through as one character.
  std::string name = Sjis("表");
  EXPECT_EQ(Expand({"PREFIX:A,C_", "{", "BODY:1,B", "FACE:" + name + ",F", "}"}), (Lines{"#A1" + name, "C_B", "C_F"}));
}

TEST(SetsTest, PiecesPastTheLimitsAreRejected) {
  Lines in = {"PREFIX:A,C_", "{"};
  for (int i = 0; i < 102; ++i) in.push_back("BODY:B" + std::to_string(i) + ",P" + std::to_string(i));
  for (int i = 0; i < 301; ++i) in.push_back("PARTS:Q" + std::to_string(i) + ",X");
  in.push_back("}");
  SpriteSets sets;
  SetsReport report = sets.ReadSets(File(in), false);
  EXPECT_EQ(report.rejected_pieces, 3);
  EXPECT_FALSE(report.truncated);
  EXPECT_EQ(sets.List(false).size(), 100u * 300u * 3u);
  ASSERT_EQ(sets.Bodies().size(), 1u);
  EXPECT_EQ(sets.Bodies()[0].size(), 100u);
  EXPECT_EQ(sets.Bodies()[0].back(), "B99");
  EXPECT_FALSE(sets.FindSet("#AB100Q0", false));
  EXPECT_FALSE(sets.FindSet("#AB0Q300", false));
  EXPECT_TRUE(sets.FindSet("#AB99Q299", false));
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_EQ(SjisToUtf8(report.problems[0]),
            "PREFIX 「A」のブロックの BODY は 100 個までなので、「BODY:B100,P100」から 2 行を読みません");
  EXPECT_EQ(SjisToUtf8(report.problems[1]),
            "PREFIX 「A」のブロックの PARTS は 300 個までなので、「PARTS:Q300,X」から 1 行を読みません");
}

// Past the bound nothing more is added, but what is left out is counted and named, and the
// prefixes and bodies after it still reach the variant tables.
TEST(SetsTest, WhatTheLineBoundLeavesOutIsCountedAndNamed) {
  SpriteSets sets(10);
  SetsReport report =
      sets.ReadSets(File({"{", "BODY:1,B", "FACE:X,F", "FACE:Y,G", "FACE:Z,H", "FACE:W,I", "}", "#AFTER", "PREFIX:K,K_",
                          "{", "BODY:2,B", "BODY:3,B", "FACE:X,F", "PARTS:P,", "PARTS:Q,", "}"}),
                    false);
  EXPECT_TRUE(report.truncated);
  EXPECT_EQ(sets.List(false).size(), 9u);
  EXPECT_EQ(sets.Keys(), Lines{"K"});
  EXPECT_EQ(sets.Bodies(), (std::vector<Lines>{{"2", "3"}}));
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(SjisToUtf8(report.problems[0]),
            "組を展開した行が上限の 10 行に達したので、「#1W」から後の 5 組と手書きの 1 行を読みません");
}

// One block of 1 body x 300 faces x 300 parts x 30 second parts: 2.7 million sets from a
// file of 9 KB.
Lines HugeBlock() {
  Lines in = {"PREFIX:A,CH_", "{", "BODY:1,B1"};
  for (int i = 0; i < 300; ++i) in.push_back("FACE:F" + std::to_string(i) + ",F" + std::to_string(i));
  for (int i = 0; i < 300; ++i) in.push_back("PARTS:P" + std::to_string(i) + ",P" + std::to_string(i));
  for (int i = 0; i < 30; ++i) in.push_back("PARTS2:Q" + std::to_string(i) + ",Q" + std::to_string(i));
  in.push_back("}");
  in.push_back("#END");
  return in;
}

TEST(SetsTest, AStopTestEndsALongExpansion) {
  int asked = 0;
  SpriteSets sets;
  SetsReport report = sets.ReadSets(File(HugeBlock()), false, [&] { return ++asked == 2; });
  EXPECT_TRUE(report.stopped);
  EXPECT_FALSE(report.truncated);
  EXPECT_EQ(asked, 2);
  ASSERT_FALSE(sets.List(false).empty());
  EXPECT_LT(sets.List(false).size(), 5u * 2 * 4096);
  EXPECT_EQ(sets.FindSet("#A1F0P0Q1", false), (Lines{"CH_B1", "CH_F0", "CH_P0", "CH_Q1"}));
}

// Sets are written whole or not at all. Three sets of three lines fill 9 of the 10 lines, and the
// fourth would need 12, so expansion stops there. "#AFTER" would still fit as the tenth line but
// is dropped too, since nothing is added once the bound has been hit.
TEST(SetsTest, LineBoundStopsExpansion) {
  SpriteSets sets(10);
  SetsReport report =
      sets.ReadSets(File({"{", "BODY:1,B", "FACE:X,F", "FACE:Y,G", "FACE:Z,H", "FACE:W,I", "}", "#AFTER"}), false);
  EXPECT_TRUE(report.truncated);
  EXPECT_EQ(sets.List(false), (Lines{"#1X", "B", "F", "#1Y", "B", "G", "#1Z", "B", "H"}));
}

TEST(SetsTest, LinesWithoutFields) {
  // Keys without fields give empty names and pictures; nothing fails.
  EXPECT_EQ(Expand({"PREFIX:", "{", "BODY:", "FACE:", "PARTS:", "}"}), (Lines{"#", "", ""}));
  EXPECT_EQ(Expand({"PREFIX:A", "{", "BODY:1", "FACE:X", "}"}), (Lines{"#A1X", "", ""}));
  // A "}" with no open block and a "{" that is never closed both pass without output.
  EXPECT_EQ(Expand({"{", "}", "}", "{"}), Lines{});
  SpriteSets sets;
  sets.ReadSets(File({"PREFIX:", "{", "BODY:", "FACE:X,F", "}"}), false);
  // A prefix with an empty name still counts as a key, and a body with an empty name is still
  // listed under it, so the positions in Keys and Bodies keep matching.
  EXPECT_EQ(sets.Keys(), Lines{""});
  EXPECT_EQ(sets.Bodies(), std::vector<Lines>{Lines{""}});
}

// Keys and Bodies run in parallel: entry i of Bodies holds the body names read under key i. Both
// blocks under prefix A add to the same entry, giving 1, 2, 3, while K has no block of its own in
// the sprite pass.
TEST(SetsTest, KeysAndBodiesAcrossPasses) {
  SpriteSets sets;
  sets.ReadSets(File({"PREFIX:A,C_", "{", "BODY:1,B", "BODY:2,B", "FACE:X,F", "}", "{", "BODY:3,B", "FACE:X,F", "}",
                      "PREFIX:K,K_"}),
                false);
  sets.ReadSets(File({"{", "BODY:7,R", "PARTS:P,P", "}", "PREFIX:R,BG_", "{", "BODY:DAY,D", "PARTS:A,", "}"}), true);
  EXPECT_EQ(sets.Keys(), (Lines{"A", "K", "R"}));
  // A background block before its own prefix gives its bodies to the last key, the sprite prefix K.
  EXPECT_EQ(sets.Bodies(), (std::vector<Lines>{{"1", "2", "3"}, {"7"}, {"DAY"}}));
  // The first background block is named "#7P" with bare pictures, so the sprite prefix K does not
  // reach its text, although its body is filed under K.
  EXPECT_EQ(sets.List(true), (Lines{"#7P", "R", "P", "#RDAYA", "BG_D", "BG_"}));
  // Another sprite pass starts the keys anew; the background list stays.
  sets.ReadSets(File({"PREFIX:Z,Z_"}), false);
  EXPECT_EQ(sets.Keys(), Lines{"Z"});
  EXPECT_EQ(sets.List(true).size(), 6u);
}

TEST(SetsTest, BackgroundWithoutSpritePass) {
  SpriteSets sets;
  // The part with neither name nor picture is what lets these bodies expand, as a body alone makes
  // no set. It adds nothing to the name but leaves the line "BG_".
  sets.ReadSets(File({"PREFIX:R,BG_", "{", "BODY:DAY,D", "BODY:EVE,E", "PARTS:,", "}"}), true);
  EXPECT_EQ(sets.Keys(), Lines{"R"});
  EXPECT_EQ(sets.Bodies(), std::vector<Lines>{(Lines{"DAY", "EVE"})});
  EXPECT_TRUE(sets.List(false).empty());
  EXPECT_EQ(sets.List(true), (Lines{"#RDAY", "BG_D", "BG_", "#REVE", "BG_E", "BG_"}));
}

TEST(SetsTest, LookUps) {
  SpriteSets sets;
  sets.ReadSets(File({"PREFIX:A,CH_", "{", "BODY:1,B1,0,0", "FACE:X,F1,10,20", "FACE:Y,F2", "}", "#EMPTY", "#END"}),
                false);
  sets.ReadSets(File({"#ROOM", "BG_ROOM", "BG_SKY,-4,$10", "#END"}), true);
  // The last argument caps the number of pictures returned: 7 gives both, 1 in the next check
  // gives the body alone. The name is matched without regard to case, and a picture with no
  // coordinates is placed at 0, 0.
  EXPECT_EQ(sets.SetPictures("#a1x", false, 7), (std::vector<SetPicture>{{"CH_B1", 0, 0}, {"CH_F1", 10, 20}}));
  EXPECT_EQ(sets.SetPictures("#A1X", false, 1), (std::vector<SetPicture>{{"CH_B1", 0, 0}}));
  EXPECT_EQ(sets.FindSet("#A1Y", false), (Lines{"CH_B1", "CH_F2"}));
  // A set that exists but has no pictures gives an empty list, while an unknown name gives no
  // value. Callers can tell the two apart.
  EXPECT_EQ(sets.FindSet("#EMPTY", false), Lines{});
  EXPECT_FALSE(sets.FindSet("#A1Z", false));
  EXPECT_FALSE(sets.FindSet("#ROOM", false));
  // Coordinates may be negative or hexadecimal: "$10" reads as 16.
  EXPECT_EQ(sets.SetPictures("#ROOM", true, 10), (std::vector<SetPicture>{{"BG_ROOM", 0, 0}, {"BG_SKY", -4, 16}}));
  // This look-up covers both lists, with "#ROOM" in the background one and "#A1Y" in the sprite
  // one, and needs the whole line to match: "#A1" is only the start of a name.
  EXPECT_TRUE(sets.HasLine("#room"));
  EXPECT_TRUE(sets.HasLine("#A1Y"));
  EXPECT_FALSE(sets.HasLine("#A1"));
}

// A prefix ending in half a two-byte character takes the next byte as its second half, so
// a body whose own line kept a lower-case second byte is a single letter in the set's name.
TEST(SetsTest, ANameBrokenAcrossPiecesIsFoundAsALookUpSpellsIt) {
  SpriteSets sets;
  // In the body's own line, E2 and "g" form one character, so "g" is not upper-cased. Joined to
  // the prefix, 8F takes E2 as its second byte and "g" stands alone, so the finished name has to
  // be upper-cased again to give "G".
  sets.ReadSets(File({"PREFIX:A\x8F,CH_", "{", "BODY:\xE2g,B1", "FACE:X,F1", "}"}), false);
  ASSERT_EQ(sets.List(false).size(), 3u);
  const std::string name = sets.List(false)[0];
  EXPECT_EQ(name, "#A\x8F\xE2GX");
  EXPECT_EQ(sets.FindSet(name, false), (Lines{"CH_B1", "CH_F1"}));
}

TEST(SetsTest, VariantSubstitution) {
  SpriteSets sets;
  sets.ReadSets(File({"PREFIX:A,CH_", "{", "BODY:1,B", "BODY:2,B", "FACE:X,F", "}", "PREFIX:K,K_", "{", "BODY:SM,S",
                      "BODY:LG,L", "FACE:X,F", "}"}),
                false);
  struct Case {
    const char* name;
    std::vector<int32_t> variants;  // S700, S701, ...
    const char* out;
  };
  const Case cases[] = {
      {"CH_A1", {2}, "CH_A2"},         // the body name is replaced, not the prefix
      {"CH_A1", {0}, "CH_A1"},         // variant 0 leaves it
      {"CH_A1", {}, "CH_A1"},          // no values: 0
      {"ch_a2", {1}, "CH_A1"},         // upper-cased first
      {"CH_A1", {3}, "CH_A1"},         // no body 3
      {"CH_A1", {-1}, "CH_A1"},        // no body -1
      {"CH_A9", {2}, "CH_A9"},         // no body name occurs: unchanged
      {"K_SM_A", {0, 2}, "K_LG_A"},    // second key
      {"K_SM_A1", {2, 2}, "K_SM_A2"},  // first matching key wins
      {"K_SM_1", {2, 2}, "K_LG_1"},    // the first key does not occur
      {"X_SM_K", {0, 1}, "X_SM_K"},    // "SM" is body 1 of K: replaced by itself
      {"X_LG_K", {0, 1}, "X_SM_K"},
  };
  for (const Case& c : cases) EXPECT_EQ(sets.ApplyVariant(c.name, c.variants), c.out) << c.name;
}

// The demo's set files, compiled as the build step does, give the sets the demo's pictures make.
TEST(SetsTest, DemoFiles) {
  // Returns the strings of the compiled script, which are the lines ReadSets takes. A set file
  // must compile to strings only, hence the check for empty code. A file that can't be read gives
  // no lines, so the comparisons below fail without a null access.
  auto stored = [](const char* file) {
    auto bytes = ReadFileBytes(std::string(TSUMUGI_SOURCE_DIR) + "/demo/scripts/" + file + ".S");
    EXPECT_TRUE(bytes);
    if (!bytes) return Lines{};
    auto source = Utf8ToSjis(std::string(bytes->begin(), bytes->end()));
    EXPECT_TRUE(source);
    SourceTable table{{"_DEF", ""}};
    ErrorReporter reporter;
    CompileResult result = CompileScript(file, source.value_or(""), table, CompileOptions{}, reporter);
    EXPECT_TRUE(result.ok()) << file;
    EXPECT_EQ(reporter.count(), 0u) << file;
    EXPECT_TRUE(result.image.code.empty()) << file;
    return result.image.strings;
  };
  SpriteSets sets;
  // Sprites have to be read first: a sprite pass starts the keys anew, so the other order would
  // lose ROOM from Keys.
  sets.ReadSets(stored("_sprset"), false);
  sets.ReadSets(stored("_bgset"), true);
  EXPECT_EQ(sets.List(false),
            (Lines{"#D1N", "ST_DEMO", "ST_DEMO", "#D1S", "ST_DEMO", "ST_DEMO,0,-8", "#D2NA", "ST_DEMO,0,16", "ST_DEMO",
                   "#D2NB", "ST_DEMO,0,16", "ST_DEMO", "ST_DEMO,40,0", "#DEMO_PLAIN", "ST_DEMO", "#END"}));
  EXPECT_EQ(sets.List(true),
            (Lines{"#ROOM1SKY", "BG_ROOM", "BG_SKY,640,0", "#SKYROOM", "BG_SKY", "BG_ROOM,320,180", "#END"}));
  EXPECT_EQ(sets.Keys(), (Lines{"D", "ROOM"}));
  EXPECT_EQ(sets.Bodies(), (std::vector<Lines>{{"1", "2"}, {"1"}}));
}

// The source of a set file: the marker line, which is not stored, then the stored lines.
std::string SetSource(const Lines& lines) {
  std::string text = "#RULE_SPR\nSPRSET_HUGE\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The whole huge block in a title: the start reaches its first frame with the sets up to the
// bound, and the error log says what the bound left out.
TEST(SetsStartupTest, AHugeSetFileStartsAndReportsTheBound) {
  testing::ScriptRun run({{"_start", ":TOP\n@CLICK\n@GO TOP\n"}, {"_sprset", SetSource(HugeBlock())}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  const SpriteSets& sets = run.engine->sets();
  EXPECT_EQ(sets.List(false).size(), kSetLineLimit - 2);
  EXPECT_EQ(sets.FindSet("#A1F0P0Q0", false), (Lines{"CH_B1", "CH_F0", "CH_P0", "CH_Q0"}));
  EXPECT_TRUE(sets.FindSet("#A1F46P180Q29", false));
  EXPECT_FALSE(sets.FindSet("#A1F46P181Q0", false));
  const std::string expected =
      "_SPRSET: 組を展開した行が上限の 2097152 行に達したので、「#A1F46P181Q0」から後の 2280570 組と手書きの 1 "
      "行を読みません";
  bool reported = false;
  for (const std::string& line : run.engine->reporter().lines()) reported |= SjisToUtf8(line).ends_with(expected);
  EXPECT_TRUE(reported);
}

// SIGTERM at a long stage of the start (the glyph atlas rendered anew, the sets expanded): the
// stage ends early, the start ends there (no later stage, no frame) and the run ends through the
// shut-down; an atlas cut short is not written as the font-set file.
TEST(SetsStartupTest, SigtermDuringALongStageEndsTheStart) {
  for (const std::string stage : {"フォント2", " _SPRSET"}) {
    testing::TempDir dir;
    WriteFileAtomic(dir.path() / "_CONFIG.TAL", testing::ConfigRecord());
    testing::WriteScriptArchives(dir.path(), {{"_start", ":TOP\n@CLICK\n@GO TOP\n"},
                                              {"_sprset", SetSource(HugeBlock())},
                                              {"_bgset", "#RULE_BG\nBGSET\n#ROOM\nBG_ROOM\n"}});
    std::vector<std::string> stages;
    EngineOptions options;
    options.settings_root = dir.path() / "settings";
    options.on_startup_stage = [&](std::string_view reached) {
      stages.emplace_back(reached);
      if (reached == stage) std::raise(SIGTERM);
    };
    HeadlessKit kit;
    Engine engine(kit, dir.path(), options);
    CatchQuitSignals();
    const int status = engine.Run();
    const int signal = QuitSignal();
    ClearQuitSignal();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    EXPECT_EQ(signal, SIGTERM) << stage;
    EXPECT_EQ(status, 0) << stage;
    EXPECT_EQ(stages.back(), stage);
    EXPECT_EQ(engine.presented_frames(), 0) << stage;
    EXPECT_LT(engine.sets().List(false).size(), 5u * 4096) << stage;
    EXPECT_TRUE(engine.sets().List(true).empty()) << stage;
    EXPECT_EQ(fs::exists(dir.path() / "_FONTSET.TAL"), stage == " _SPRSET") << stage;
  }
}

}  // namespace
}  // namespace tsu
