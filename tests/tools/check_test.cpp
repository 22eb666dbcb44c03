// tsumugi-tool check, run as a program on a small source tree: each mistake an author makes
// is told once, at its file and 1-based line; build refuses to write a title check faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/tool_run.h"

namespace tsu {
namespace {

// Builds a small source tree in a temporary folder, runs the tool on it through the shell, and
// compares the exit status and printed text with what is expected. The fixture writes a tree
// without faults before a test body starts; a test then spoils one thing and checks again, so what
// is printed can be traced to that change. Expected positions depend on the fixed text of the
// start script, whose first seven lines stay the same while a test supplies the rest. Paths are
// put in single quotes so that one with spaces stays a single shell argument.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The helper functions are public because the table's lambdas call them through a CheckTest
// reference, which protected access would not allow from a class derived by TEST_F.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("tsumugi_check_" + std::to_string(getpid()) + "_" +
                                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A process id can come round again, so leftovers of an earlier run are cleared; a folder that
    // does not exist is no error here.
    fs::remove_all(dir_);
    src_ = dir_ / "src";
    MakeSources();
  }
  void TearDown() override { fs::remove_all(dir_); }

 public:
  // Replaces a file that already exists, which is how a case spoils one. A failed ASSERT leaves
  // only this function, and the calling test goes on.
  void File(const std::string& name, const std::string& text) const {
    fs::create_directories((src_ / name).parent_path());
    ASSERT_TRUE(WriteFileAtomic(src_ / name, text));
  }
  // The start script: a line of each kind that looks something up, then `tail`.
  void Start(const std::string& tail) const {
    File("scripts/_start.S",
         ";; start\n@BG bg_a,0\n@CV aoi_001\n@SE se_bell\n@MUSIC 1\n@CALL other:TOP\nこんにちは。\n" + tail);
  }
  // check reads names only, so the media files need not decode.
  void MakeSources() {
    fs::create_directories(src_);
    fs::copy_file(fs::path(TSUMUGI_SOURCE_DIR) / "demo/config.txt", src_ / "config.txt");
    File("scripts/_DEF.S", ";; definitions\n");
    Start("");
    File("scripts/other.S", ":TOP\n>ミオ\nまたね。\n");
    File("pictures/bg_a.png", "png");
    File("voices/aoi_001.wav", "wav");
    File("effects/se_bell.ogg", "ogg");
    // "@MUSIC 1" is looked up as M01, so this name satisfies the start script.
    File("music/M01.wav", "wav");
  }
  // The flags follow the quoted path directly, so they must begin with a space. Standard error is
  // dropped, leaving only the report in the output.
  testing::ToolResult Check(const std::string& flags = "") const {
    return testing::RunTool("check " + Quote(src_) + flags, false);
  }

  // The copies and outputs of the tests also go under dir_, beside src_, so one removal clears
  // them and checking src_ does not see them.
  fs::path dir_, src_;
};

// The tree as made checks clean; each spoiled copy gives exactly the one line expected.
TEST_F(CheckTest, EachMistakeIsToldAtItsLine) {
  // Fifty full-width characters, eight more than the 42 the window's line holds.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "あ";
  struct Case {
    std::string what;
    std::function<void(CheckTest&)> spoil;
    std::string line;  // the start of the one line check prints
    std::string says;  // what it says
    // The exit status: 1 when the line is an error, 0 when it is only a warning.
    int status;
  };
  // Columns count characters, not bytes: in "またね😀" the emoji is at column 4, though three
  // multi-byte characters precede it. In "@JMP other:BOTTOM" the command and its space take five
  // columns, the script name and colon six more, so the label starts at 12.
  const std::vector<Case> cases = {
      {"a typo in a command", [](CheckTest& t) { t.Start("@BGX bg_a\n"); },
       "scripts/_start.S:8:1: error:", "Syntax: BGX BG_A", 1},
      {"an undefined label", [](CheckTest& t) { t.Start("@GO NOWHERE\n"); },
       "scripts/_start.S:8:5: error:", "label NOWHERE is not defined in this script", 1},
      {"a jump to a script that does not exist", [](CheckTest& t) { t.Start("\n@JMP gone\n"); },
       "scripts/_start.S:9:6: error:", "there is no script GONE", 1},
      {"a label of another script", [](CheckTest& t) { t.Start("@JMP other:BOTTOM\n"); },
       "scripts/_start.S:8:12: error:", "label BOTTOM is not defined in OTHER", 1},
      {"a scene of the selection tree at a label that is not there",
       [](CheckTest& t) { t.File("scripts/seltree.S", "#RULE_ETC\n・,1,0,0,はじめ,OTHER.END\n"); },
       "scripts/seltree.S:2:19: error:", "label END is not defined in OTHER", 1},
      {"a missing picture", [](CheckTest& t) { t.Start("@BG bg_b\n"); },
       "scripts/_start.S:8:5: error:", "background BG_B is not in the title", 1},
      {"a missing set", [](CheckTest& t) { t.Start("@SPR #AOI1A\n"); },
       "scripts/_start.S:8:6: error:", "sprite #AOI1A is not a set", 1},
      {"a missing voice in a message tag", [](CheckTest& t) { t.Start("[CV aoi_002]「はい」\n"); },
       "scripts/_start.S:8:5: error:", "voice AOI_002 is not in the title", 1},
      {"a missing music number", [](CheckTest& t) { t.Start("@MUSIC 2\n"); },
       "scripts/_start.S:8:8: error:", "music 2 is looked up as M02 in tl_bgm.tal, which does not hold it", 1},
      {"an option indented with spaces", [](CheckTest& t) { t.Start("@SELECT\n{\n\t<はい\n  <いいえ\n}\n"); },
       "scripts/_start.S:11:1: error:", "this option is indented with spaces", 1},
      {"a block left open", [](CheckTest& t) { t.Start("@IF V1 = 1\n{\nはい。\n"); },
       "scripts/_start.S:9:1: error:", "ブロック { } がおかしい。", 1},
      {"a file name with a space", [](CheckTest& t) { t.File("pictures/bg b.png", "png"); },
       "pictures/bg b.png:1:1: error:", "the name has a space", 1},
      {"an .opus music file", [](CheckTest& t) { t.File("music/theme.opus", "opus"); },
       "music/theme.opus:1:1: warning:", "the build leaves this file out", 0},
      {"a line wider than the window", [wide](CheckTest& t) { t.Start(wide + "\n"); },
       "scripts/_start.S:8:1: warning:", "50 characters wide; the window's line holds 42", 0},
      {"font size 0",
       [](CheckTest& t) {
         const Bytes bytes = ReadFileBytes(t.src_ / "config.txt").value();
         std::string config(bytes.begin(), bytes.end());
         // 14 is the length of "font_size = 24". The demo configuration must contain that text, or
         // find gives npos and replace throws.
         config.replace(config.find("font_size = 24"), 14, "font_size = 0");
         t.File("config.txt", config);
       },
       "config.txt:20:1: warning:", "font_size is 0", 0},
      {"an emoji", [](CheckTest& t) { t.Start("またね😀\n"); }, "scripts/_start.S:8:4: error:", "has no Shift-JIS form",
       1},
  };
  // The unspoiled tree must print nothing, or a line of its own would be counted against the cases
  // below.
  testing::ToolResult clean = Check();
  ASSERT_EQ(clean.status, 0) << clean.out;
  ASSERT_EQ(clean.out, "");
  const fs::path pristine = dir_ / "pristine";
  fs::copy(src_, pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole tree is replaced, not just overwritten, because some cases add files, such as "bg
    // b.png", that would otherwise be reported again in the next case.
    fs::remove_all(src_);
    fs::copy(pristine, src_, fs::copy_options::recursive);
    c.spoil(*this);
    testing::ToolResult r = Check();
    EXPECT_EQ(r.status, c.status);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // One newline means one line: a mistake that also set off a second report would fail here.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

// Editors read the JSON form; --allow-missing turns a missing name into a warning.
TEST_F(CheckTest, JsonAndAllowMissing) {
  Start("@CV aoi_009\n");
  testing::ToolResult json = Check(" --format json");
  EXPECT_EQ(json.status, 1);
  // The text stops before the message, so the test fixes the position and severity but not the
  // wording.
  EXPECT_NE(json.out.find(R"({"file": "scripts/_start.S", "line": 8, "column": 5, "severity": "error", )"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"("errors": 1, "warnings": 0})"), std::string::npos) << json.out;
  testing::ToolResult allowed = Check(" --allow-missing");
  EXPECT_EQ(allowed.status, 0);
  EXPECT_EQ(allowed.out.rfind("scripts/_start.S:8:5: warning: voice AOI_009", 0), 0u) << allowed.out;
}

// build runs check before it writes anything: an error leaves OUT unmade.
TEST_F(CheckTest, BuildRefusesWhatCheckFaults) {
  fs::remove(src_ / "pictures/bg_a.png");
  const fs::path out = dir_ / "out";
  // Standard error is merged in, so the report is found whichever stream build writes it to.
  testing::ToolResult refused = testing::RunTool("build " + Quote(src_) + " " + Quote(out), true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("scripts/_start.S:2:5: error: background BG_A is not in the title"), std::string::npos)
      << refused.out;
  EXPECT_FALSE(fs::exists(out));
}

// A built title folder is checked from its compiled scripts and archive indexes, with the
// lines the records carry.
TEST_F(CheckTest, ABuiltTitleIsChecked) {
  const fs::path title = dir_ / "title";
  fs::create_directories(title);
  auto tool = [](const std::string& args) { return testing::RunTool(args, true); };
  // These steps assert instead of expect, since the later ones need the files they leave.
  ASSERT_EQ(tool("config build " + Quote(src_ / "config.txt") + " " + Quote(title / "_CONFIG.TAL")).status, 0);
  ASSERT_EQ(tool("compile " + Quote(src_ / "scripts") + " " + Quote(dir_ / "cmp")).status, 0);
  // Only the scripts are packed and no media archives are made, so the names the start script
  // looks up have nothing to be found in.
  ASSERT_EQ(tool("pack-scripts " + Quote(title / "tl_scr.tal") + " " + Quote(dir_ / "cmp/_DEF.CMP") + " " +
                 Quote(dir_ / "cmp/_start.CMP") + " " + Quote(dir_ / "cmp/other.CMP"))
                .status,
            0);
  testing::ToolResult r = testing::RunTool("check " + Quote(title), false);
  EXPECT_EQ(r.status, 1);
  // The script's name is in capitals here and the column is 1, where the source tree gives the
  // column of the name itself.
  for (const char* line :
       {"_START.S:2:1: error: background BG_A is not in the title",
        "_START.S:3:1: error: voice AOI_001 is not in the title",
        "_START.S:5:1: error: music 1 is looked up as M01 in tl_bgm.tal, and the title has no music"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " not in:\n" << r.out;
  }
  // The call to other:TOP resolves and that script looks nothing up, so its name must not appear,
  // neither as a place nor as something missing.
  EXPECT_EQ(r.out.find("OTHER"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tsu
