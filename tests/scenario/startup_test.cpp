// The start-up sequence: its log, the way back from full screen, the new-game reset.
#include <gtest/gtest.h>

#include "engine/config/settings_store.h"
#include "support/script_title.h"

namespace tsu {
namespace {

using testing::ScriptRun;
using Sources = std::map<std::string, std::string>;

// Boots small script titles and checks what the start leaves behind: the start-up log, stored
// settings, system variables, the chosen font faces and message boxes. A test builds a ScriptRun
// from script sources and, where needed, configuration bytes given as offset and value. Settings
// or input that the start has to see are put in place before Boot or Run, and the results are then
// read from the engine, the kit or the run's directory. ReadText turns an unreadable file into an
// empty string, so a missing log fails the text checks instead of dereferencing an empty result.
std::string ReadText(const fs::path& path) {
  auto bytes = ReadFileBytes(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// With a `_start` script the log runs through to "初期化完了"; with only `other` it stops at "初期スクリプト",
// the stage that looks for the first script.
TEST(Startup, TheStartupLogEndsAtTheStageThatEndedTheStart) {
  struct Case {
    Sources sources;
    const char* last_line;
  };
  const Case cases[] = {
      {Sources{{"_start", "@GAME\n"}}, "初期化完了"},
      {Sources{{"other", "@GAME\n"}}, "初期スクリプト"},
  };
  for (const Case& c : cases) {
    ScriptRun run(c.sources);
    // The switch goes into the settings before Boot, because the log is written while the start
    // runs.
    SettingsStore(run.dir.path() / "settings").WriteInt(kMakerKey, kMakerSection, "TL_LOG_INIT", 1);
    // The result of Boot is not asserted: the second case has no `_start`, and what it checks is
    // the log of a start that stopped early.
    run.engine->Boot();
    std::string log = ReadText(run.dir.path() / "起動ログ.txt");
    EXPECT_TRUE(log.starts_with("初期化開始\nDXLIB初期化成功\n")) << log;
    EXPECT_TRUE(log.ends_with(std::string(c.last_line) + "\n")) << log;
  }
}

TEST(Startup, SetFilesAreReadAtStart) {
  ScriptRun run(Sources{{"_start", "@GAME\n"}, {"_sprset", "#RULE_SPR\nSETS\n#ST_A\n{\nBODY:ST_A_BODY\n}\n#END\n"}});
  ASSERT_TRUE(run.Boot());
  EXPECT_FALSE(run.engine->sets().List(false).empty());
  EXPECT_TRUE(run.engine->sets().List(true).empty());  // no background file: no sets
}

TEST(Startup, CaptionsDrawWithTheEnginesAtlas) {
  ScriptRun run(Sources{{"_start", "@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  const CaptionAtlas& atlas = run.engine->caption_atlas();
  ASSERT_TRUE(atlas.built()) << "no Japanese face installed (fonts-ipafont-gothic)";
  // The image starts out all zero, so one non-zero pixel after DrawCaption is enough to show that
  // a glyph was painted.
  render::Image image(120, 24, true, 0);
  DrawCaption(atlas, Sjis("設定"), 0, 0, image, render::MakePixel(255, 255, 255), 120);
  EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(), [](render::Pixel p) { return p != 0; }));
}

TEST(Startup, NoLogWithoutTheSwitch) {
  ScriptRun run(Sources{{"_start", "@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  EXPECT_FALSE(fs::exists(run.dir.path() / "起動ログ.txt"));
  EXPECT_TRUE(fs::is_directory(run.dir.path() / "save"));
}

TEST(Startup, LeftShiftHeldLeavesFullScreenAndEnds) {
  ScriptRun run(Sources{{"_start", "@GAME\n"}}, {{0x620, 1}, {0x00, 'T'}, {0x40, 'C'}});
  // The key is down from the first frame and no release is queued, so it counts as held while the
  // start looks at it.
  run.kit.SetInput({{.frame = 1, .kind = InputEvent::Kind::Key, .key = 0x2A, .on = true}});
  // Run is used instead of Boot because the whole program has to come to an end by itself, with
  // exit code 0.
  EXPECT_EQ(run.engine->Run(), 0);
  ASSERT_EQ(run.kit.MessageBoxes().size(), 1u);
  EXPECT_NE(run.kit.MessageBoxes()[0].find("全画面モードを解除しました。"), std::string::npos);
  const auto& config = run.engine->config();
  // The fallback 9 tells a stored 0 (window) from a value that was not written.
  EXPECT_EQ(run.engine->settings().ReadInt("Software\\" + config.registry_key, config.registry_section, "CFG_SCR", 9),
            0);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Halted);
}

TEST(Startup, AFirstTextColourOfZeroGivesTheBuiltInColours) {
  ScriptRun black(Sources{{"_start", "@GAME\n"}});
  ASSERT_TRUE(black.Boot());
  // The colours have 0xFF in the top byte, which is negative in a signed variable; the cast lets
  // them be compared as plain hex.
  EXPECT_EQ(static_cast<uint32_t>(black.engine->vars().S(30)), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(black.engine->vars().S(31)), 0xFFC0C0C0u);
  EXPECT_EQ(static_cast<uint32_t>(black.engine->vars().S(33)), 0xFFFFFF00u);

  // 0xFF at 0x722 comes out as 0xFFFF0000, so this byte is the red part, and a colour other than
  // zero is kept instead of the built-in white.
  ScriptRun red(Sources{{"_start", "@GAME\n"}}, {{0x722, 0xFF}});
  ASSERT_TRUE(red.Boot());
  EXPECT_EQ(static_cast<uint32_t>(red.engine->vars().S(30)), 0xFFFF0000u);
  EXPECT_EQ(red.engine->vars().S(7), 1);
}

TEST(Startup, TheMessageFontFollowsTheConfigurationAndTheSettings) {
  struct Case {
    uint8_t face_byte, prefer_meiryo;
    const char* font_name;  // FONT_NAME in the settings, "" for none
    const char* chosen;     // the name the engine keeps
    const char* face;       // the installed face behind it
  } cases[] = {
      {0, 0, "", "ＭＳ 明朝", "IPA明朝"},
      {1, 0, "", "ＭＳ ゴシック", "IPAゴシック"},
      {1, 1, "", "メイリオ", "IPA Pゴシック"},
      {1, 1, "IPA明朝", "IPA明朝", "IPA明朝"},
      {0, 0, "游明朝", "游明朝", "IPAゴシック"},  // not installed: the Gothic face stands in
      {2, 0, "", "", "IPAゴシック"},
  };
  for (const Case& c : cases) {
    // The bytes at 0x00 and 0x40 name the place of the title's settings: 'T' and 'C' lead to the
    // key Software\T and the section C used below.
    ScriptRun run(Sources{{"_start", "@GAME\n"}},
                  {{0x204, c.face_byte}, {0x205, c.prefer_meiryo}, {0x00, 'T'}, {0x40, 'C'}});
    // An empty name writes no FONT_NAME at all, so the configuration bytes alone choose the font.
    if (*c.font_name)
      SettingsStore(run.dir.path() / "settings").WriteString("Software\\T", "C", "FONT_NAME", Sjis(c.font_name));
    ASSERT_TRUE(run.Boot()) << c.chosen;
    // The engine keeps the name that was asked for even when another face draws it: 游明朝 stays the
    // name while IPAゴシック is the face.
    EXPECT_EQ(SjisToUtf8(run.engine->config().font_name), c.chosen);
    EXPECT_EQ(SjisToUtf8(run.engine->message_face().name), c.face) << c.chosen;
    EXPECT_TRUE(run.engine->fonts().Contains(Sjis("IPAゴシック")));
    // The atlas rendered for the start stores the font it was made with.
    const SettingsStore store(run.dir.path() / "settings");
    // The fallback "?" tells a missing entry from a stored empty name, which the last case
    // expects.
    EXPECT_EQ(SjisToUtf8(store.ReadString("Software\\T", "C", "FONT_NAME", "?")), c.chosen);
    EXPECT_EQ(store.ReadInt("Software\\T", "C", "FONT_BOLD", -1), 0);
    EXPECT_EQ(store.ReadInt("Software\\T", "C", "FONT_ADJ", -1), 0);
    EXPECT_EQ(store.ReadInt("Software\\T", "C", "FONT_Y_ADJ", -1), 0);
  }
}

TEST(Startup, AFontFileInTheSettingsOverridesTheFace) {
  const FontCatalog catalog = FontCatalog::Scan();
  const FontFace* mincho = catalog.Resolve(Sjis("ＭＳ 明朝"));
  ASSERT_NE(mincho, nullptr);
  const std::string mincho_file = mincho->file;
  struct Case {
    std::string file;
    bool used;
  } cases[] = {{mincho_file, true}, {"missing.ttf", false}, {"_CONFIG.TAL", false}};
  for (const Case& c : cases) {
    ScriptRun run(Sources{{"_start", "@GAME\n"}}, {{0x204, 1}, {0x00, 'T'}, {0x40, 'C'}});
    SettingsStore(run.dir.path() / "settings").WriteString("Software\\T", "C", "FONT_FILE", c.file);
    ASSERT_TRUE(run.Boot());
    EXPECT_EQ(SjisToUtf8(run.engine->config().font_name), "ＭＳ ゴシック");
    // Comparing with c.used checks both directions: the Mincho file must replace the face, and a
    // missing file or one that is no font must leave it alone.
    EXPECT_EQ(run.engine->message_face().file == mincho_file, c.used) << c.file;
  }
}

TEST(Startup, WithoutAJapaneseFaceTheStartEndsNamingThePackages) {
  testing::TempDir fonts;
  WriteFileAtomic(fonts.path() / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  const char* old = std::getenv("FONTCONFIG_FILE");
  // The value is copied because setenv may invalidate the pointer getenv returned; afterwards
  // `old` is only tested for null.
  const std::string saved = old ? old : "";
  // Fontconfig reads its configuration from this variable, and the file written above lists no
  // font directories, so no face can be found.
  setenv("FONTCONFIG_FILE", (fonts.path() / "fonts.conf").c_str(), 1);
  ScriptRun run(Sources{{"_start", "@GAME\n"}});
  SettingsStore(run.dir.path() / "settings").WriteInt(kMakerKey, kMakerSection, "TL_LOG_INIT", 1);
  run.Boot();
  // The environment is restored before the first check, since a failing ASSERT returns at once and
  // would leave later tests in this process without fonts.
  if (old)
    setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  else
    unsetenv("FONTCONFIG_FILE");
  EXPECT_TRUE(run.engine->shell().quit_requested);
  ASSERT_EQ(run.kit.MessageBoxes().size(), 1u);
  EXPECT_NE(SjisToUtf8(run.kit.MessageBoxes()[0]).find("fonts-ipafont-gothic"), std::string::npos);
  EXPECT_TRUE(ReadText(run.dir.path() / "起動ログ.txt").ends_with("ウィンドウ関係\n"));
}

}  // namespace
}  // namespace tsu
