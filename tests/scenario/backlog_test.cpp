// The backlog in a headless title: the window stepping back through read pages with their
// screens and voices and closing to the page as it was, the panel scrolled by the wheel,
// its buttons and its thumb, its replay buttons, its missing picture, and its golden frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/core/screen_stack.h"
#include "engine/core/values.h"
#include "engine/screens/backlog/backlog_screens.h"
#include "kit/player_settings.h"
#include "kit/render/image_io.h"
#include "support/golden.h"
#include "support/graphics_title.h"
#include "support/movie_title.h"

namespace tsu::testing {
namespace {

using render::MakePixel;
using render::Pixel;
using Patches = testing::ConfigPatches;
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

// Records the voices the backlog asks for and the system sounds.
struct Sounds : NullSoundRole {
  std::vector<std::string>& log;
  explicit Sounds(std::vector<std::string>& l) : log(l) {}
  void ReplayVoice(EngineContext&, const std::string& name) override { log.push_back("replay " + name); }
  void PlaySystemSound(EngineContext&, SystemSound n) override {
    log.push_back("system " + std::to_string(static_cast<int>(n)));
  }
};

struct BacklogRun : GraphicsRun {
  std::vector<std::string> sounds;
  BacklogRun(const std::map<std::string, std::string>& sources, const std::vector<Picture>& pictures,
             const Patches& patches = {})
      : GraphicsRun(sources, pictures, patches) {
    engine->roles().Install(std::make_unique<Sounds>(sounds));
  }
  // Boots and reads until the last page waits; the wheel and keys reach the backlog only in
  // the story (the shell's game context).
  void Read() {
    ASSERT_TRUE(Boot());
    Frames(20);
    engine->vars().S(SystemValue::kGameContext) = 1;
  }
  MessageWindow& w() { return engine->message_window(); }
  Screen& Sub(SubScreen s) { return *engine->screens().Find(Layer::kSubScreen, s); }
  BacklogScreen& Window() { return dynamic_cast<BacklogScreen&>(Sub(SubScreen::Backlog)); }
  BacklogPanelScreen& Panel() { return dynamic_cast<BacklogPanelScreen&>(Sub(SubScreen::BacklogPanel)); }
  void Queue(InputEvent e) {
    e.frame = kit.PresentedFrames() + 1;
    kit.QueueEvent(e);
    Frames(1);
  }
  void Wheel(int notches) { Queue({.kind = InputEvent::Kind::Wheel, .amount = notches}); }
  void Press(int x, int y, int buttons) { Queue({.kind = InputEvent::Kind::Down, .x = x, .y = y, .buttons = buttons}); }
  void Release(int x, int y, int buttons) { Queue({.kind = InputEvent::Kind::Up, .x = x, .y = y, .buttons = buttons}); }
  void MoveTo(int x, int y) { Queue({.kind = InputEvent::Kind::Move, .x = x, .y = y}); }
  std::vector<std::string> Sprites() {
    std::vector<std::string> names;
    for (int i = 0; i < g().sprite_count(); ++i) names.push_back(g().sprite_names()[static_cast<size_t>(i)]);
    return names;
  }
  std::vector<std::string> Replays() {
    std::vector<std::string> out;
    for (const auto& s : sounds) {
      if (s.starts_with("replay ")) out.push_back(s.substr(7));
    }
    return out;
  }
};

// Three read pages, each with its background, sprites, speaker and voice, then a fourth
// page waiting for a click over a zoomed background.
const std::string kPages =
    "!S1 = 1\n!S35 = $FFFF00\n@BG BG1,0\n@SPR A,0\n>ハル\n[cv VA]一ページ目\\\n@CLS\n"
    "@BG BG2,0\n@SPR B,C,0\n[cv VB]二ページ目\\\n@CLS\n"
    "@BG BG3,0\n@SPR C,0\n>ミオ\n[cv VC]三ページ目\\\n@CLS\n"
    "@BGZOOM 2000,0,160,120\n@BG BG4,0\n@SPR A,B,0\n>カイ\n四ページ目\n" +
    kIdle;
const std::vector<Picture> kPagePictures = {
    {"BG1", 640, 480, MakePixel(255, 0, 0)}, {"BG2", 640, 480, MakePixel(0, 255, 0)},
    {"BG3", 640, 480, MakePixel(0, 0, 255)}, {"BG4", 640, 480, MakePixel(255, 255, 255)},
    {"A", 40, 100, MakePixel(9, 9, 9)},      {"B", 40, 100, MakePixel(19, 19, 19)},
    {"C", 40, 100, MakePixel(29, 29, 29)}};

// While a background movie plays the wheel is not acted on: the backlog stays closed
// until the background changes.
TEST(BacklogWindow, TheWheelDoesNotOpenTheBacklogWhileABackgroundMoviePlays) {
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing);
    const std::string background = playing ? "@BG_ANIM MOVIETEST,1\n" : "@BG BG1,0\n";
    BacklogRun run({{"_start", "!S1 = 1\n" + background + "一ページ目\\\n@CLS\n二ページ目\n" + kIdle}}, kPagePictures);
    WriteTestMovieArchive(run.dir.path(), "MOVIETEST", 250);
    run.Read();
    run.MoveTo(100, 100);
    run.Press(100, 100, kButtonLeft);  // past the first page
    run.Release(100, 100, kButtonLeft);
    run.Frames(60);
    ASSERT_EQ(run.engine->roles().display().MoviePlaying(*run.engine), playing);
    ASSERT_FALSE(run.engine->roles().message_window().PageTyping(*run.engine));
    run.engine->vars().G(GlobalValue::kBacklogPresentation) = 1;  // the stepping window
    run.Wheel(1);
    EXPECT_EQ(run.engine->shell().sub_screen != SubScreen::None, !playing);
  }
}

TEST(BacklogWindow, StepsBackThroughPagesWithTheirScreensAndVoicesThenRestoresThePage) {
  BacklogRun run({{"_start", kPages}}, kPagePictures);
  run.Read();
  ASSERT_EQ(run.w().page().backlog().text.size(), 3u);
  ASSERT_EQ(run.g().background().name, "BG4");
  const int32_t zoom = run.S(SystemValue::kZoom), kind = run.S(SystemValue::kBackgroundKind);
  ASSERT_EQ(kind, kBgZoomed);
  const std::vector<std::string> page_lines = run.w().page().lines();

  ASSERT_TRUE(run.Sub(SubScreen::Backlog).Open(*run.engine, 0));
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::Backlog);
  EXPECT_FALSE(run.Sub(SubScreen::BacklogPanel).Open(*run.engine, 0));  // one backlog at a time
  struct Expect {
    const char* background;
    std::vector<std::string> sprites;
    const char* voice;
    const char* name;
  } pages[] = {{"BG3", {"C"}, "VC", "ミオ"}, {"BG2", {"B", "C"}, "VB", ""}, {"BG1", {"A"}, "VA", "ハル"}};
  for (size_t k = 0; k < 3; ++k) {
    if (k == 1) run.Wheel(1);
    if (k == 2) {  // Page Up steps back as the wheel does
      run.Queue({.kind = InputEvent::Kind::Key, .key = scan::kPageUp, .on = true});
      run.Queue({.kind = InputEvent::Kind::Key, .key = scan::kPageUp, .on = false});
    }
    run.Frames(20);  // the transition
    const Expect& e = pages[k];
    EXPECT_EQ(run.Window().offset(), static_cast<int>(k) + 1);
    EXPECT_EQ(run.g().background().name, e.background) << k;
    EXPECT_EQ(run.Sprites(), e.sprites) << k;
    EXPECT_EQ(run.g().slots()[0].name, e.sprites[0]) << k;
    EXPECT_EQ(run.Replays().back(), e.voice) << k;
    EXPECT_EQ(SjisToUtf8(run.w().name()), e.name) << k;
    EXPECT_EQ(run.S(SystemValue::kBackgroundKind), kBgPlain) << k;  // the pages were not zoomed
  }
  EXPECT_EQ(run.At(5, 5), MakePixel(255, 0, 0));
  ASSERT_NE(run.Window().shown_page(), nullptr);
  ASSERT_FALSE(run.Window().shown_page()->items().empty());
  EXPECT_EQ(run.Window().shown_page()->items()[0].colour, 0xFFFF00u);  // S35

  run.Wheel(1);  // the oldest page: nothing further back
  EXPECT_EQ(run.Window().offset(), 3);
  EXPECT_EQ(run.Replays().size(), 3u);

  // Forward: a click and the wheel step to the newest page, one more closes.
  run.Press(5, 5, kButtonLeft);
  run.Release(5, 5, kButtonLeft);
  run.Wheel(-1);
  EXPECT_EQ(run.g().background().name, "BG3");
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::Backlog);
  run.Wheel(-1);
  run.Frames(20);
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_EQ(run.g().background().name, "BG4");
  EXPECT_EQ(run.Sprites(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(run.S(SystemValue::kBackgroundKind), kind);
  EXPECT_EQ(run.S(SystemValue::kZoom), zoom);
  EXPECT_EQ(SjisToUtf8(run.w().name()), "カイ");
  EXPECT_EQ(run.w().page().lines(), page_lines);
  EXPECT_EQ(run.w().page().backlog().text.size(), 3u);
}

TEST(BacklogWindow, RightClickClosesAndOpeningNeedsReadPages) {
  {
    BacklogRun run({{"_start", "!S1 = 1\n最初のページ\n" + kIdle}}, kPagePictures);
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    EXPECT_FALSE(run.Sub(SubScreen::Backlog).Open(*run.engine, 0));
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  }
  BacklogRun run({{"_start", kPages}}, kPagePictures);
  run.Read();
  ASSERT_TRUE(run.Sub(SubScreen::Backlog).Open(*run.engine, 0));
  run.Wheel(1);
  run.Press(5, 5, kButtonRight);
  run.Release(5, 5, kButtonRight);
  run.Frames(20);
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_EQ(run.g().background().name, "BG4");
}

// The player's key map: "backlog = Home" in player.ini moves the backlog's key from Page Up
// to Home, in the story and in the backlog itself.
TEST(BacklogKeys, ARemappedKeyOpensAndPagesTheBacklogAndTheOldKeyNoLongerDoes) {
  BacklogRun run({{"_start", kPages}}, kPagePictures);
  const PlayerSettings player = ParsePlayerSettings("[keys]\nhelp=on\nbacklog = Home\n");
  run.engine->BindKeys(player.key_bindings);
  ASSERT_TRUE(run.engine->key_map_problems().empty());
  run.Read();
  run.engine->vars().G(GlobalValue::kBacklogPresentation) = 1;  // the stepping window
  auto press = [&run](int code) {
    run.Queue({.kind = InputEvent::Kind::Key, .key = code, .on = true});
    run.Queue({.kind = InputEvent::Kind::Key, .key = code, .on = false});
    run.Frames(20);
  };
  press(scan::kPageUp);
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None) << "Page Up no longer opens the backlog";
  const int home = *KeyCodeFromName("home");
  press(home);
  ASSERT_EQ(run.engine->shell().sub_screen, SubScreen::Backlog);
  EXPECT_EQ(run.Window().offset(), 1);
  press(scan::kPageUp);
  EXPECT_EQ(run.Window().offset(), 1) << "nor pages back";
  press(home);
  EXPECT_EQ(run.Window().offset(), 2);
}

// A binding that names no action or no key is told, and the keys keep their defaults.
TEST(BacklogKeys, ABindingThatCannotApplyIsToldAndTheKeyKeepsItsDefault) {
  struct Case {
    const char* name;
    const char* keys;
    const char* problem;
  };
  for (const Case& c : {Case{"backlog", "Home, Bogus", "[keys] backlog = Home, Bogus: no key named 'Bogus'"},
                        Case{"backlogg", "Home", "[keys] backlogg = Home: no action named 'backlogg'"}}) {
    BacklogRun run({{"_start", kPages}}, kPagePictures);
    run.engine->BindKeys({{c.name, c.keys}});
    EXPECT_EQ(run.engine->key_map_problems(), std::vector<std::string>{c.problem});
    run.Read();
    run.engine->vars().G(GlobalValue::kBacklogPresentation) = 1;
    run.Queue({.kind = InputEvent::Kind::Key, .key = scan::kPageUp, .on = true});
    run.Frames(20);
    EXPECT_NE(run.engine->shell().sub_screen, SubScreen::None) << c.name << ": Page Up still opens the backlog";
  }
}

TEST(BacklogRecordsKept, TrimmedAt300KeptByAResetEmptiedForANewGame) {
  // 301 pages: the oldest 50 go from all four lists.
  std::string script = "!S1 = 1\n";
  for (int i = 0; i < 301; ++i) script += "頁" + std::to_string(i) + "\\\n@CLS\n";
  BacklogRun run({{"_start", script + "最後\n" + kIdle}}, kPagePictures);
  ASSERT_TRUE(run.Boot());
  run.Frames(320);
  run.engine->vars().S(SystemValue::kGameContext) = 1;
  const BacklogRecords& records = run.w().page().backlog();
  ASSERT_EQ(records.text.size(), 251u);
  EXPECT_EQ(records.text.front(), Sjis("頁50"));
  EXPECT_EQ(records.speaker.size(), 251u);
  EXPECT_EQ(records.screen.size(), 251u);
  ASSERT_TRUE(run.Sub(SubScreen::Backlog).Open(*run.engine, 0));
  // A restart from outside closes the window's backlog and keeps the records; the page it
  // ends is the newest.
  run.engine->ResetToGame();
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_EQ(records.text.size(), 252u);  // the page it ended joined them
  EXPECT_EQ(records.text.back(), Sjis("最後"));
  ClearBacklogRecords(*run.engine);
  EXPECT_TRUE(records.text.empty());
  EXPECT_TRUE(records.sprites.empty());
  EXPECT_FALSE(run.Sub(SubScreen::Backlog).Open(*run.engine, 0));
}

// The panel: bar at (600, 40), track 30–300, buttons 20 wide at 0 and 340, text area
// 500 × 420 at (40, 40) (ten rows of 40), replay buttons at x 4, one blank line a record.
Patches PanelPatches() {
  return {{"backlog_bar", {600, 40}},
          {"backlog_track", {30, 300}},
          {"backlog_thumb_x", 0},
          {"backlog_button_y", {0, 340}},
          {"backlog_button_x", 0},
          {"backlog_text_size", {500, 420}},
          {"backlog_text_position", {40, 40}},
          {"backlog_line_height", 40},
          {"backlog_replay_x", 4},
          {"backlog_blank_lines", 1},
          {"message_window", {20, 340, 24, 28, 560, 80, 21, 2, 22, 30, 16, -30}},
          {"font_face", 1},  // the Gothic face
          {"font_size", 20}};
}

std::vector<Picture> PanelPictures(bool base = true) {
  std::vector<Picture> p = {
      {"BACK", 640, 480, MakePixel(90, 60, 40)},        {"sys_bl_bar", 20, 360, MakePixel(40, 40, 90)},
      {"sys_bl_cur", 20, 20, MakePixel(200, 200, 255)}, {"sys_bl_up1", 20, 20, MakePixel(0, 120, 0)},
      {"sys_bl_up2", 20, 20, MakePixel(0, 250, 0)},     {"sys_bl_down1", 20, 20, MakePixel(120, 0, 0)},
      {"sys_bl_down2", 20, 20, MakePixel(250, 0, 0)},   {"sys_bl_vr1", 24, 24, MakePixel(0, 120, 120)},
      {"sys_bl_vr2", 24, 24, MakePixel(0, 250, 250)},   {"sys_bl_end1", 60, 30, MakePixel(120, 120, 0)},
      {"sys_bl_end2", 60, 30, MakePixel(250, 250, 0)},  {"sys_bl_line", 480, 2, MakePixel(160, 160, 160)}};
  if (base) p.push_back({"sys_bl_base", 640, 480, MakePixel(10, 14, 30)});
  return p;
}

// Eight records of a speaker, a voice and one line, the third with two voices.
std::string PanelScript() {
  std::string s = "!S1 = 1\n@BG BACK,0\n";
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    s += ">話者" + n + "\n[cv V" + n + "]" + (i == 2 ? "[cv W2]" : "") + "ページ" + n + "の文。\\\n@CLS\n";
  }
  return s + "最後のページ\n" + kIdle;
}

const std::map<std::string, std::string> kPanelSources = {{"_start", PanelScript()},
                                                          {"_system", "#RULE_ETC\nBLOG_EXIT:560,440,620,470\n"}};

TEST(BacklogPanel, ScrollsByWheelButtonsAndThumbAndReplaysVoices) {
  BacklogRun run(kPanelSources, PanelPictures(), PanelPatches());
  run.Read();
  ASSERT_EQ(run.w().page().backlog().text.size(), 8u);
  ASSERT_TRUE(run.Sub(SubScreen::BacklogPanel).Open(*run.engine, 0));
  BacklogPanelScreen& panel = run.Panel();
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::BacklogPanel);
  EXPECT_EQ(run.sounds.back(), "system 5");
  ASSERT_EQ(panel.lines().size(), 24u);  // blank, header, text per record
  EXPECT_EQ(panel.lines()[7], Sjis(">話者2,V2,W2"));
  EXPECT_EQ(panel.visible_rows(), 10);
  EXPECT_EQ(panel.offset(), 1);
  EXPECT_EQ(panel.thumb(), 270);  // the bottom of the track

  // Rows show lines 14–23: headers at rows 2, 5, 8 with their voices.
  EXPECT_EQ(panel.voices()[2], "V5");
  EXPECT_EQ(panel.voices()[5], "V6");
  EXPECT_EQ(panel.voices()[8], "V7");
  run.Press(4 + 5, 40 + 40 * 5 + 5, kButtonLeft);
  run.Release(4 + 5, 40 + 40 * 5 + 5, kButtonLeft);
  EXPECT_EQ(run.Replays(), (std::vector<std::string>{"V6"}));

  run.Wheel(1);
  run.Wheel(1);
  EXPECT_EQ(panel.offset(), 3);
  run.Wheel(-1);
  EXPECT_EQ(panel.offset(), 2);

  // The up button held for three frames scrolls three lines, the down button back.
  run.MoveTo(605, 45);
  EXPECT_EQ(panel.hovered(), BacklogPanelScreen::kUp);
  run.Press(605, 45, kButtonLeft);
  run.Frames(3);
  run.Release(605, 45, kButtonLeft);
  EXPECT_EQ(panel.offset(), 5);
  run.Press(605, 385, kButtonLeft);
  run.Frames(2);
  run.Release(605, 385, kButtonLeft);
  EXPECT_EQ(panel.offset(), 3);

  // The thumb dragged to the top shows the oldest lines, to the bottom the newest.
  run.Press(605, 200, kButtonLeft);
  EXPECT_TRUE(panel.dragging());
  run.MoveTo(605, 40 + 30);
  EXPECT_EQ(panel.offset(), 15);
  EXPECT_EQ(panel.thumb(), 0);
  EXPECT_EQ(panel.voices()[1], "V0");
  EXPECT_EQ(panel.voices()[7], "V2");  // two voices: the header's row and the next
  EXPECT_EQ(panel.voices()[8], "W2");
  run.MoveTo(605, 400);
  EXPECT_EQ(panel.offset(), 1);
  run.Release(605, 400, kButtonLeft);
  EXPECT_FALSE(panel.dragging());

  // A right click closes.
  run.Press(300, 300, kButtonRight);
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_EQ(run.sounds.back(), "system 6");
  EXPECT_TRUE(panel.lines().empty());
}

TEST(BacklogPanel, ExitButtonClosesAndAMissingBaseKeepsItShut) {
  {
    BacklogRun run(kPanelSources, PanelPictures(), PanelPatches());
    run.Read();
    ASSERT_TRUE(run.Sub(SubScreen::BacklogPanel).Open(*run.engine, 0));
    run.MoveTo(570, 450);
    EXPECT_EQ(run.Panel().hovered(), BacklogPanelScreen::kExit);
    run.Press(570, 450, kButtonLeft);
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  }
  BacklogRun run(kPanelSources, PanelPictures(false), PanelPatches());
  run.Read();
  EXPECT_FALSE(run.Sub(SubScreen::BacklogPanel).Open(*run.engine, 0));
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_TRUE(run.Reported("sys_bl_base"));
}

TEST(BacklogLines, WrapsWholeCharactersAndKeepsClosingMarks) {
  BacklogRecords records;
  records.text = {Sjis("あい、うえ"), Sjis("ab\ncd")};
  records.speaker = {",", Sjis("名,V1")};
  // Four bytes a line: "あい" takes the closing mark after it along.
  EXPECT_EQ(BuildBacklogLines(records, 0, 4),
            (std::vector<std::string>{Sjis("あい、"), Sjis("うえ"), Sjis(">名,V1"), "ab", "cd"}));
  // Three bytes: a double-byte character is never split.
  records.text = {Sjis("あい")};
  records.speaker = {","};
  EXPECT_EQ(BuildBacklogLines(records, 1, 3), (std::vector<std::string>{"", Sjis("あ"), Sjis("い")}));
}

TEST(BacklogRecordsParse, ScreenAndSpriteEntries) {
  const BacklogScreenEntry zoomed = ParseBacklogScreen("BG1,512000,40960,30720");
  EXPECT_EQ(zoomed.background, "BG1");
  EXPECT_EQ(zoomed.zoom, 512000);
  EXPECT_EQ(zoomed.zoom_y, 30720);
  EXPECT_EQ(ParseBacklogScreen("BG2").zoom, 0);
  const BacklogSprites sprites = ParseBacklogSprites("A,,#SET,42");
  EXPECT_EQ(sprites.names, (std::vector<std::string>{"A", "", "#SET"}));
  EXPECT_EQ(sprites.line, 42);
  EXPECT_TRUE(ParseBacklogSprites("").names.empty());
}

// The golden frame: the panel over its base with a scrolled column of speakers and lines,
// replay buttons, the bar and a hovered down button, drawn with the IPA Gothic face the
// project installs. TSUMUGI_UPDATE_GOLDEN=1 writes the file anew.
TEST(BacklogGolden, Panel) {
  BacklogRun run(kPanelSources, PanelPictures(), PanelPatches());
  run.Read();
  ASSERT_TRUE(run.Sub(SubScreen::BacklogPanel).Open(*run.engine, 0));
  run.Wheel(1);
  run.Wheel(1);
  run.MoveTo(605, 385);
  run.Frames(1);
  ASSERT_EQ(run.Panel().hovered(), BacklogPanelScreen::kDown);
  const render::Image& frame = run.kit.Screen();
  ExpectGoldenFrame(frame, "backlog_panel.png", {{40, 40, 500, 420}}, 80);
}

}  // namespace
}  // namespace tsu::testing
