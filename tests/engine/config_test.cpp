// The engine configuration record: screen presets, fallbacks, special cases, and the
// settings read with it.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/config/settings_store.h"
#include "support/config_patches.h"

namespace tsu {
namespace {

using testing::PatchConfig;

// Exercises the configuration parser on records built in memory, then the reader that takes a
// record from disk and combines it with stored settings. A parser test starts from zero bytes,
// patches named fields and compares the parsed members, so a field left alone shows the value the
// parser substitutes for zero. The fixture tests write such a record into a temporary title
// folder, put values in a SettingsStore and call ReadEngineConfiguration. Stored values must be
// written before the read they are meant to affect.
Bytes Record() { return Bytes(kConfigRecordSize, 0); }

// The parser fills a member from every field of the record, and each member holds what its
// field gives.
TEST(EngineConfigTest, EveryFieldFillsAMemberThatHoldsIt) {
  // Comparing with an empty list, not just testing for emptiness, makes a failure print the
  // problems themselves.
  EXPECT_EQ(ConfigBindingProblems(), std::vector<std::string>{});
}

TEST(EngineConfigTest, ScreenPreset) {
  struct Case {
    uint8_t preset;
    int w, h;
  };
  // Presets 0 to 3 replace the record's own size; 4 and 255 leave it in force. 1000 by 500 matches
  // no preset, so the result shows which source was used.
  for (auto c : {Case{0, 640, 480}, Case{1, 800, 600}, Case{2, 1024, 768}, Case{3, 1280, 720}, Case{4, 1000, 500},
                 Case{255, 1000, 500}}) {
    Bytes r = Record();
    PatchConfig(r, {{"screen_width", 1000}, {"screen_height", 500}, {"screen_preset", c.preset}});
    auto config = ParseEngineConfiguration(r);
    // The cast makes the failure message print a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(config.screen_width, c.w) << int(c.preset);
    EXPECT_EQ(config.screen_height, c.h) << int(c.preset);
  }
}

TEST(EngineConfigTest, RegistryFallbacks) {
  Bytes r = Record();
  PatchConfig(r, {{"title_id", "TitleId"}, {"window_caption", "Caption"}});
  auto empty = ParseEngineConfiguration(r);
  EXPECT_EQ(empty.registry_key, "TitleId");
  EXPECT_EQ(empty.registry_section, "Caption");
  // The title id and caption stay in the record, so this second parse shows that the registry
  // fields win over their fallbacks when both are present.
  PatchConfig(r, {{"registry_key", "Key"}, {"registry_section", "Section"}});
  auto set = ParseEngineConfiguration(r);
  EXPECT_EQ(set.registry_key, "Key");
  EXPECT_EQ(set.registry_section, "Section");
}

TEST(EngineConfigTest, ShortAndEmptyFiles) {
  // The three sizes end before the first field, inside the caption, and past the settings checked
  // below. Bytes the file does not reach read as zero.
  for (size_t size : {size_t{0}, size_t{100}, size_t{5000}}) {
    Bytes file(size, 0x41);  // "A" everywhere the file reaches
    auto c = ParseEngineConfiguration(file);
    ASSERT_EQ(c.record.size(), kConfigRecordSize);
    if (size == 100) {
      // The title id takes the first 64 bytes, which leaves 100 - 64 = 36 for the caption.
      EXPECT_EQ(c.window_caption, std::string(36, 'A'));
    }
    // The preset and the two speed bytes lie beyond these files. Preset 0 gives 640 by 480, and
    // zero speeds give 127 and 100.
    if (size <= 100) {
      EXPECT_EQ(c.screen_width, 640);
      EXPECT_EQ(c.screen_height, 480);
      EXPECT_EQ(c.SettingDefault(69), 127);
      EXPECT_EQ(c.SettingDefault(58), 100);
    } else {
      EXPECT_EQ(c.title_id, std::string(64, 'A')) << "a full-width field has no terminator";
      // Here the file does reach the byte, so 0x41 (65) is taken as it stands and the 127 fallback
      // is not applied.
      EXPECT_EQ(c.SettingDefault(69), 0x41);
    }
  }
}

TEST(EngineConfigTest, SpecialCases) {
  Bytes r = Record();
  PatchConfig(r, {{"screen_preset", 1},  // 800 wide
                  {"sprite_x_mode", 1},
                  {"sprite_x", {50, 25}},
                  {"default_window_colour[2]", 9},  // G46
                  {"default_skip_mode", 2},         // G65
                  {"default_window_opacity", 200},  // G67
                  {"values_630[0]", 5}});
  auto c = ParseEngineConfiguration(r);
  // Mode 1 reads sprite_x as a percentage of the screen width: 50% of the preset's 800 is 400, and
  // 25% is 200.
  EXPECT_EQ(c.sprite_x[0], 400);
  EXPECT_EQ(c.sprite_x[1], 200);
  // Both ruby fields are zero in this record, so 10 and 7 are substitutes; the second parse below
  // shows that nonzero values are kept.
  EXPECT_EQ(c.ruby_size, 10);
  EXPECT_EQ(c.ruby_rise, 7);
  EXPECT_EQ(c.SettingDefault(69), 127);
  EXPECT_EQ(c.SettingDefault(58), 100);
  EXPECT_EQ(c.SettingDefault(46), 9);
  EXPECT_EQ(c.SettingDefault(65), 2);
  EXPECT_EQ(c.SettingDefault(67), 200);
  EXPECT_EQ(c.values_630[0], 5);
  // Substitution works per element: entry 0 keeps its 5 while the zero in entry 1 becomes 256.
  EXPECT_EQ(c.values_630[1], 256);
  EXPECT_EQ(c.save_pages, 10);

  // Patches the same record again, so the 800-wide preset still applies and sprite_x still holds
  // 50. Only the mode decides that it now means 50 pixels and not 400. The nonzero speeds reach
  // settings 69 and 58 unchanged.
  PatchConfig(r, {{"sprite_x_mode", 2},  // pixels
                  {"ruby_size", 12},
                  {"ruby_rise", 3},
                  {"default_auto_speed", 60},
                  {"default_text_speed", 80}});
  auto p = ParseEngineConfiguration(r);
  EXPECT_EQ(p.sprite_x[0], 50);
  EXPECT_EQ(p.ruby_size, 12);
  EXPECT_EQ(p.ruby_rise, 3);
  EXPECT_EQ(p.SettingDefault(69), 60);
  EXPECT_EQ(p.SettingDefault(58), 80);
}

TEST(EngineConfigTest, LayoutRectValidity) {
  Bytes r = Record();
  // A rectangle needs more than its own numbers in some slots. Slots 32 and 33 depend on voice
  // codes 0 and 1, and slots 48 and 52 on option variables 0 and 1. Each pair uses equal
  // rectangles, so the difference in validity comes from the code or variable alone.
  PatchConfig(r, {{"rect_000", {1, 2, 3, 4}},
                  {"rect_001", {0, 2, 3, 4}},  // x not above 0
                  {"rect_032", {1, 1, 1, 1}},  // without a voice code
                  {"rect_033", {1, 1, 1, 1}},  // with one
                  {"voice_off_code_01", "ab1x"},
                  {"rect_048", {5, 5, 5, 5}},  // group 0 without a variable
                  {"rect_052", {5, 5, 5, 5}},  // group 1 with variable 300
                  {"option_variable_1", 300},
                  {"rect_234", {7, 8, 9, 10}}});
  auto c = ParseEngineConfiguration(r);
  // Slot 235 was never patched, so it shows that an all-zero rectangle is invalid.
  const std::pair<int, bool> cases[] = {{0, true},   {1, false}, {32, false}, {33, true},
                                        {48, false}, {52, true}, {234, true}, {235, false}};
  for (auto [slot, valid] : cases) EXPECT_EQ(c.layout_rects[slot].valid, valid) << slot;
  EXPECT_EQ(c.layout_rects[234].rect, (Rect{7, 8, 9, 10}));
  // Voice codes are upper-cased while parsing, so code that compares against them must use upper
  // case.
  EXPECT_EQ(c.voice_off_codes[1], "AB1X");
  EXPECT_EQ(c.voice_off_codes[0], "");
  EXPECT_EQ(c.option_variables[1], 300);
}

// The test's own folders, per process and test; a store left by an earlier run whose
// process had the same number is removed before it is read.
fs::path TestFolder(const char* prefix) {
  // current_test_info() is null when no test is running, so call this from a test or its fixture,
  // not from a static initialiser.
  return fs::path(::testing::TempDir()) /
         (prefix + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Gives each test an empty title folder and a settings store of its own. The store opens while the
// members are constructed, before SetUp runs, so its folder is cleared in an initialiser and the
// title folder in SetUp.
class ReadEngineConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "title");
    // An empty GAME_SET_DIR keeps the folder the test gives.
    ASSERT_TRUE(store_.WriteString(kMakerKey, kMakerSection, "GAME_SET_DIR", ""));
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove_all(store_dir_);
  }

  fs::path dir_ = TestFolder("config_");
  // Clearing this folder in SetUp would be too late, because store_ has been constructed on it by
  // then.
  fs::path store_dir_ = [] {
    fs::path dir = TestFolder("config_store_");
    fs::remove_all(dir);
    return dir;
  }();
  // Members are initialised in declaration order, so this must stay below store_dir_.
  SettingsStore store_{store_dir_};
};

TEST_F(ReadEngineConfigurationTest, MissingFileFails) {
  EngineConfiguration c;
  // SetUp has created the folder, so the failure comes from the missing record and not from a
  // missing folder.
  EXPECT_FALSE(ReadEngineConfiguration(dir_ / "title", store_, c));
}

TEST_F(ReadEngineConfigurationTest, NamesAndTitleSettings) {
  Bytes r = Record();
  PatchConfig(r, {{"registry_key", "Tsumugi\\Test"},
                  {"registry_section", "Main"},
                  {"default_name2", Sjis("あおい")},
                  {"font_size", 24},
                  {"default_screen_mode", 2},
                  {"default_sound_global", 3}});
  ASSERT_TRUE(WriteFileAtomic(dir_ / "title" / "_config.tal", r));  // any letter case

  EngineConfiguration c;
  // Nothing is stored under this title's key yet, so this first read shows the values the record
  // alone gives. NAME2 corresponds to index 1, as the lists count from zero.
  ASSERT_TRUE(ReadEngineConfiguration(dir_ / "title", store_, c));
  EXPECT_FALSE(c.names_changed);
  EXPECT_EQ(c.names[1], Sjis("あおい"));
  EXPECT_EQ(c.screen_mode, 2) << "CFG_SCR defaults to byte 0x620";
  EXPECT_EQ(c.SettingDefault(57), 3);
  EXPECT_EQ(c.anim_safe, 3);
  EXPECT_EQ(c.anim_type, 1);
  EXPECT_EQ(c.message_font_size, 24);

  // The store key is the record's registry_key below "Software\\", and the section is its
  // registry_section. Values written under another key or section would not reach this title.
  const std::string key = "Software\\Tsumugi\\Test";
  ASSERT_TRUE(store_.WriteString(key, "Main", "NAME2", Sjis("みどり")));
  ASSERT_TRUE(store_.WriteInt(key, "Main", "FONT_ADJ", -2));
  ASSERT_TRUE(store_.WriteInt(key, "Main", "SOUND_GLOBAL", 1));
  // Reads into the same object, so results of the first read must be replaced. The stored name
  // goes to names while default_names keeps the record's; FONT_ADJ is added to the record's size,
  // 24 - 2 = 22; SOUND_GLOBAL replaces the record's 3.
  ASSERT_TRUE(ReadEngineConfiguration(dir_ / "title", store_, c));
  EXPECT_TRUE(c.names_changed);
  EXPECT_EQ(c.names[1], Sjis("みどり"));
  EXPECT_EQ(c.default_names[1], Sjis("あおい"));
  EXPECT_EQ(c.message_font_size, 22);
  EXPECT_EQ(c.SettingDefault(57), 1);
}

TEST_F(ReadEngineConfigurationTest, GameSetDirMovesToAnExistingFolder) {
  fs::create_directories(dir_ / "title" / "dev");
  Bytes r = Record();
  PatchConfig(r, {{"title_id", "dev copy"}});
  // Both folders get a readable record and only this one has a title id, so the id tells which
  // file was read.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "title" / "dev" / "_CONFIG.TAL", r));
  ASSERT_TRUE(WriteFileAtomic(dir_ / "title" / "_CONFIG.TAL", Record()));

  ASSERT_TRUE(store_.WriteString(kMakerKey, kMakerSection, "GAME_SET_DIR", "dev"));
  EngineConfiguration c;
  ASSERT_TRUE(ReadEngineConfiguration(dir_ / "title", store_, c));
  EXPECT_EQ(c.title_id, "dev copy");
  EXPECT_EQ(c.title_dir, dir_ / "title" / "dev");

  // A folder that does not exist is no error: the read falls back to the given title folder, and
  // the id from the previous read must not linger in c.
  ASSERT_TRUE(store_.WriteString(kMakerKey, kMakerSection, "GAME_SET_DIR", "no such folder"));
  ASSERT_TRUE(ReadEngineConfiguration(dir_ / "title", store_, c));
  EXPECT_EQ(c.title_id, "");
  EXPECT_EQ(c.title_dir, dir_ / "title");
}

// "自動" stands for the build's development folder, which players' builds leave empty: the
// switch then keeps the title the player was given.
TEST_F(ReadEngineConfigurationTest, AutomaticFolderIsTheBuildsDevelopmentFolder) {
  EXPECT_EQ(DevelopmentFolder(), "");
  fs::create_directories(dir_ / "dev");
  ASSERT_TRUE(store_.WriteString(kMakerKey, kMakerSection, "GAME_SET_DIR", Sjis("自動")));
  const fs::path title = dir_ / "title";
  struct Case {
    std::string development_folder;
    fs::path expected;
  };
  // The development folder is followed only when it is named and exists; otherwise the given title
  // folder comes back.
  for (const Case& c :
       {Case{"", title}, Case{(dir_ / "dev").string(), dir_ / "dev"}, Case{(dir_ / "missing").string(), title}}) {
    EXPECT_EQ(ApplyGameSetDir(store_, title, c.development_folder), c.expected) << c.development_folder;
  }
  EXPECT_EQ(ApplyGameSetDir(store_, title), title);
}

// A record whose sizes the engine cannot use fails to read and names the field, its value
// and the range.
TEST_F(ReadEngineConfigurationTest, OutOfRangeSizesFailNamingTheField) {
  Bytes r = Record();
  // Presets 0 to 3 would replace the bad height with their own, and the range check would have
  // nothing to report.
  PatchConfig(r, {{"screen_preset", 4},  // the record's own screen size
                  {"screen_width", 800},
                  {"screen_height", -3}});
  ASSERT_TRUE(WriteFileAtomic(dir_ / "title" / "_CONFIG.TAL", r));
  EngineConfiguration c;
  std::string problem;
  EXPECT_FALSE(ReadEngineConfiguration(dir_ / "title", store_, c, &problem));
  EXPECT_NE(problem.find("_CONFIG.TAL"), std::string::npos) << problem;
  EXPECT_NE(problem.find("screen_height = -3 is out of range (1 to 8192"), std::string::npos) << problem;
  // The width of 800 is within range, so the message must name the failing field only.
  EXPECT_EQ(problem.find("screen_width"), std::string::npos) << problem;
}

}  // namespace
}  // namespace tsu
