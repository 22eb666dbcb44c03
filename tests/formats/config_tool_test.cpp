// The config and dxa subcommands end to end: the demo configuration builds and round
// trips, a bad line fails naming it, and a packed folder lists and extracts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "engine/config/engine_config.h"
#include "formats/config_text.h"

namespace tsu {
namespace {

// Runs the real tool as a child process. Each test works in its own directory, and all file names
// go through dir_ or P().
class ConfigDxaToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time from sharing files.
    dir_ = fs::path(testing::TempDir()) /
           ("tool_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same process id would bring stale outputs, and
    // the checks that no file was written would then fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The string goes through the shell, so callers can put "> file" in args to capture standard
  // output. Standard error is overwritten by each call, so Stderr() reports on the latest command
  // alone.
  int Run(const std::string& args) {
    std::string command = std::string(TSUMUGI_TOOL) + " " + args + " 2>" + (dir_ / "stderr").string();
    // std::system returns a wait status; the macro extracts the exit code that the tests compare
    // with 0 or 1.
    return WEXITSTATUS(std::system(command.c_str()));
  }
  std::string Stderr() {
    auto b = ReadFileBytes(dir_ / "stderr");
    return b ? std::string(b->begin(), b->end()) : "";
  }
  std::string P(const char* name) { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(ConfigDxaToolTest, DemoConfigurationBuildsAndRoundTrips) {
  const std::string demo = std::string(TSUMUGI_SOURCE_DIR) + "/demo/config.txt";
  ASSERT_EQ(Run("config build " + demo + " " + P("a.tal")), 0) << Stderr();
  ASSERT_EQ(Run("config dump " + P("a.tal") + " > " + P("a.txt")), 0);
  ASSERT_EQ(Run("config build " + P("a.txt") + " " + P("b.tal")), 0) << Stderr();
  auto a = ReadFileBytes(dir_ / "a.tal"), b = ReadFileBytes(dir_ / "b.tal");
  ASSERT_TRUE(a && b);
  // The dumped text must carry everything in the record: building it again has to give the same
  // bytes, not merely equal settings.
  EXPECT_EQ(*a, *b);
  auto config = ParseEngineConfiguration(*a);
  EXPECT_EQ(config.screen_width, 1280);
  EXPECT_EQ(config.screen_height, 720);
  EXPECT_EQ(config.registry_key, "Tsumugi\\Demo");
}

TEST_F(ConfigDxaToolTest, BadLineIsNamed) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "bad.txt", "screen_preset = 1\n\nfont_size = big\n"));
  EXPECT_EQ(Run("config build " + P("bad.txt") + " " + P("x.tal")), 1);
  EXPECT_NE(Stderr().find("line 3:"), std::string::npos) << Stderr();
  EXPECT_FALSE(fs::exists(dir_ / "x.tal"));
}

// Sizes the player cannot use are named, with the value and the range, by both
// subcommands: build writes nothing, dump still prints the whole text form.
TEST_F(ConfigDxaToolTest, OutOfRangeSizesAreFlagged) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "bad.txt", "screen_preset = 4\nscreen_width = 800\nscreen_height = -3\n"));
  EXPECT_EQ(Run("config build " + P("bad.txt") + " " + P("x.tal")), 1);
  EXPECT_NE(Stderr().find("bad.txt: screen_height = -3 is out of range (1 to 8192"), std::string::npos) << Stderr();
  EXPECT_FALSE(fs::exists(dir_ / "x.tal"));

  // Builds the record in process, because the build subcommand refuses these values and would
  // leave no file to dump.
  const Bytes record = BuildConfigRecord(
                           "screen_preset = 4\nscreen_width = 800\nscreen_height = -3\n"
                           "quick_save_page = 12\n")  // quick saves on page 12 of 10
                           .record;
  ASSERT_TRUE(WriteFileAtomic(dir_ / "bad.tal", record));
  EXPECT_EQ(Run("config dump " + P("bad.tal") + " > " + P("bad.dump")), 1);
  EXPECT_NE(Stderr().find("screen_height = -3 is out of range"), std::string::npos) << Stderr();
  EXPECT_NE(Stderr().find("quick_save_page = 12 is out of range (0 to 10"), std::string::npos) << Stderr();
  // The width of 800 is valid and must not be reported. The dump itself went to bad.dump, so its
  // screen_width line cannot show up here.
  EXPECT_EQ(Stderr().find("screen_width"), std::string::npos) << Stderr();
  auto dump = ReadFileBytes(dir_ / "bad.dump");
  ASSERT_TRUE(dump);
  EXPECT_NE(std::string(dump->begin(), dump->end()).find("screen_height = -3"), std::string::npos);
}

TEST_F(ConfigDxaToolTest, DxaPackListExtract) {
  fs::create_directories(dir_ / "in" / "Voice");
  ASSERT_TRUE(WriteFileAtomic(dir_ / "in" / "Voice" / "a001.ogg", std::string(5000, 'v')));
  for (const char* options : {"", "--version 1 --key secret", "--version 4 --no-compress"}) {
    // The key has to be given again to read the archive, while the version and compression options
    // are passed to pack alone.
    std::string key = std::string(options).find("secret") != std::string::npos ? " --key secret" : "";
    ASSERT_EQ(Run("dxa pack " + P("a.tal") + " " + P("in") + " " + options), 0) << Stderr();
    ASSERT_EQ(Run("dxa list " + P("a.tal") + key + " > " + P("list.txt")), 0) << Stderr();
    auto list = ReadFileBytes(dir_ / "list.txt");
    ASSERT_TRUE(list);
    EXPECT_NE(std::string(list->begin(), list->end()).find("Voice\\a001.ogg"), std::string::npos);
    // The request differs from the packed name in case and in its separator, and must still find
    // the entry.
    ASSERT_EQ(Run("dxa extract " + P("a.tal") + " VOICE/A001.OGG " + P("out.ogg") + key), 0) << Stderr();
    EXPECT_EQ(ReadFileBytes(dir_ / "out.ogg"), ReadFileBytes(dir_ / "in" / "Voice" / "a001.ogg")) << options;
  }
  // a.tal is still the archive of the last pass, which has no key, so the absent name is what
  // makes this fail.
  EXPECT_EQ(Run("dxa extract " + P("a.tal") + " missing.ogg " + P("out.ogg")), 1);
  // The listing is plain text, so it stands in for a file that is no archive.
  EXPECT_EQ(Run("dxa list " + P("list.txt")), 1);
}

}  // namespace
}  // namespace tsu
