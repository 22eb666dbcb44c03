// The settings store: typed values in per-key files, defaults, and safe key paths.
#include "engine/config/settings_store.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/sjis.h"

namespace tsu {
namespace {

// Checks how the settings store maps keys to INI files and reads typed values back. Tests using
// this fixture open a store on a base directory of their own, drive it through its read and write
// calls, and in places compare or plant the files on disk directly. SetUp only clears that
// directory and does not create it, so a first write has to make the folders it needs.
class SettingsStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes that run at the same time out of each other's
    // files.
    base_ = fs::path(testing::TempDir()) / ("settings_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

TEST_F(SettingsStoreTest, RoundTripInTheNamedFile) {
  SettingsStore store(base_);
  const std::string key = "Software\\Tsumugi\\Demo";
  ASSERT_TRUE(store.WriteInt(key, "Main", "CFG_SCR", 2));
  ASSERT_TRUE(store.WriteInt(key, "Main", "FONT_ADJ", -2));
  ASSERT_TRUE(store.WriteString(key, "Main", "NAME1", Sjis("はると")));
  // The same name in another section must stay a separate value, and the quotes, backslash, line
  // break and equals sign must survive the line-based file.
  ASSERT_TRUE(store.WriteString(key, "Other", "NAME1", "a=b \"q\" \\ \n x"));
  ASSERT_TRUE(store.WriteInt(key, "Main", "CFG_SCR", 1));  // replaced, not added

  EXPECT_EQ(store.ReadInt(key, "Main", "CFG_SCR", 0), 1);
  EXPECT_EQ(store.ReadInt(key, "main", "cfg_scr", 0), 1) << "names ignore case, as in the registry";
  EXPECT_EQ(store.ReadInt(key, "Main", "FONT_ADJ", 0), -2);
  EXPECT_EQ(store.ReadString(key, "Main", "NAME1", ""), Sjis("はると"));
  EXPECT_EQ(store.ReadString(key, "Other", "NAME1", ""), "a=b \"q\" \\ \n x");

  auto text = ReadFileBytes(base_ / "Software" / "Tsumugi" / "Demo.ini");
  ASSERT_TRUE(text);
  std::string s(text->begin(), text->end());
  // CFG_SCR still comes first although it was written again last, so a rewrite keeps the value's
  // place. The name went in as Shift-JIS but is stored as UTF-8.
  EXPECT_NE(s.find("[Main]\nCFG_SCR=1\nFONT_ADJ=-2\nNAME1=\"はると\"\n"), std::string::npos) << s;
  EXPECT_FALSE(fs::exists(base_ / "Software" / "Tsumugi" / "Demo.ini.tmp"));
}

TEST_F(SettingsStoreTest, MissingOrWronglyTypedValuesReadAsDefault) {
  SettingsStore store(base_);
  const std::string key = "Software\\T";
  EXPECT_EQ(store.ReadInt(key, "S", "X", 7), 7) << "no file";
  EXPECT_EQ(store.ReadString(key, "S", "X", "d"), "d");
  fs::create_directories(base_ / "Software");
  // Spaces around NUM and its value are ignored, a number with trailing letters or beyond 32 bits
  // is no integer, and text without quotes is no string.
  ASSERT_TRUE(WriteFileAtomic(base_ / "Software" / "T.ini",
                              "[S]\nTEXT=\"hello\"\n NUM = 12\nBAD=12x\nBIG=99999999999\nBARE=hello\n[R]\nNUM=5\n"));
  EXPECT_EQ(store.ReadInt(key, "S", "TEXT", 7), 7);
  EXPECT_EQ(store.ReadString(key, "S", "NUM", "d"), "d");
  EXPECT_EQ(store.ReadInt(key, "S", "BAD", 7), 7);
  EXPECT_EQ(store.ReadInt(key, "S", "BIG", 7), 7);
  EXPECT_EQ(store.ReadString(key, "S", "BARE", "d"), "d");
  EXPECT_EQ(store.ReadInt(key, "S", "MISSING", 7), 7);
  EXPECT_EQ(store.ReadInt(key, "NOSECTION", "NUM", 7), 7);
  EXPECT_EQ(store.ReadInt(key, "S", "NUM", 7), 12);
  EXPECT_EQ(store.ReadInt(key, "R", "NUM", 7), 5);
}

TEST_F(SettingsStoreTest, KeyPathsStayInsideTheBase) {
  SettingsStore store(base_);
  // A parent step, a dot, an empty part between two backslashes and an empty key are each refused:
  // no file, a failed write, and the default on reading.
  for (const char* bad : {"Software\\..\\..\\x", "..", "Software\\\\x", "Software\\.", ""}) {
    EXPECT_FALSE(store.FileOf(bad)) << bad;
    EXPECT_FALSE(store.WriteInt(bad, "S", "N", 1)) << bad;
    EXPECT_EQ(store.ReadInt(bad, "S", "N", 4), 4) << bad;
  }
  // Only the backslash separates parts. A slash would open a directory on disk, so it becomes %2F,
  // and the percent sign itself becomes %25 to keep escaped names distinct.
  auto file = store.FileOf("Software\\a/b%c");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, base_ / "Software" / "a%2Fb%25c.ini");
  // A "\" as the second byte of a Shift-JIS character does not split the key.
  auto sjis = store.FileOf("Software\\" + Sjis("ソフト"));
  ASSERT_TRUE(sjis);
  // The first character is 0x83 0x5C in Shift-JIS, and 0x5C is the backslash, so a bytewise split
  // would cut the name there.
  EXPECT_EQ(*sjis, base_ / "Software" / "ソフト.ini");
}

// A write killed between its temporary file and the rename: the first touch of the file
// takes the temporary one when it is whole (its last line ended, every value of the file
// in it) and newer, and removes it otherwise; either way once, with a note.
TEST_F(SettingsStoreTest, AWriteKilledBeforeItsRenameIsTakenOnlyWhenWholeAndNewer) {
  struct Case {
    const char* what;
    const char* temp;
    // Offset of the temporary file's time from the real file's; negative makes it older.
    int seconds_newer;
    int num;  // NUM after the first read
  };
  const Case cases[] = {
      {"whole and newer", "[S]\nNUM=2\nTEXT=\"a\"\n[R]\nNEW=1\n", 5, 2},
      {"whole but older", "[S]\nNUM=2\nTEXT=\"a\"\n", -5, 1},
      {"a value of the file missing", "[S]\nNUM=2\n", 5, 1},
      {"its last line cut", "[S]\nNUM=2\nTEXT=\"a", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_);
    fs::create_directories(base_ / "Software");
    const fs::path file = base_ / "Software" / "T.ini", temp = base_ / "Software" / "T.ini.tmp";
    ASSERT_TRUE(WriteFileAtomic(file, std::string_view("[S]\nNUM=1\nTEXT=\"a\"\n")));
    ASSERT_TRUE(WriteFileAtomic(temp, std::string_view(c.temp)));
    // Set explicitly, because two writes in a row could carry the same time stamp.
    fs::last_write_time(temp, fs::last_write_time(file) + std::chrono::seconds(c.seconds_newer));
    SettingsStore store(base_);
    // This read is the first touch that settles the temporary file, so it must come before the
    // checks below.
    EXPECT_EQ(store.ReadInt("Software\\T", "S", "NUM", 0), c.num);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(store.TakeRecoveryNotes().size(), 1u);
    EXPECT_EQ(store.ReadString("Software\\T", "S", "TEXT", ""), "a");
    // Taking the notes empties them, and the second read adds none.
    EXPECT_TRUE(store.TakeRecoveryNotes().empty());
  }
}

TEST(SettingsStoreDefaultTest, FollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied, since the setenv calls below may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-here", 1);
  EXPECT_EQ(SettingsStore::DefaultBase(), fs::path("/tmp/xdg-here/tsumugi"));
  ::setenv("XDG_CONFIG_HOME", "", 1);
  // An empty variable counts as unset and falls back to .config.
  EXPECT_EQ(SettingsStore::DefaultBase().filename(), "tsumugi");
  EXPECT_EQ(SettingsStore::DefaultBase().parent_path().filename(), ".config");
  // Tests the pointer, not the copy, so that unset and empty are restored differently.
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tsu
