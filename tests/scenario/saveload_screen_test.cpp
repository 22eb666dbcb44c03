// The save and load screen on a headless title: its ways in and out, saving, loading,
// deleting, copying, moving and swapping slots with the latest mark following, damaged
// slot files and missing pictures, and one golden frame.
#include "engine/screens/saveload/saveload_screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/core/screen_stack.h"
#include "engine/saves/saves.h"
#include "engine/screens/system/system_screens.h"
#include "support/golden.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using render::MakePixel;
using render::Pixel;
using Patches = testing::ConfigPatches;

const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";
constexpr Pixel kBack = MakePixel(90, 120, 60), kBase = MakePixel(30, 40, 120), kOn = MakePixel(200, 40, 40),
                kHover = MakePixel(230, 210, 40), kLoadBase = MakePixel(20, 90, 90), kMark = MakePixel(250, 250, 250);

// A button as the record keeps it: x1, y1, x2, y2.
std::vector<int64_t> Corners(Rect r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// 3 × 2 panels of 180 × 100 from (20, 60), four pages with the auto-saves on the last, page
// buttons 40 × 20 along the top, the buttons along the bottom, 16 × 12 thumbnails in the
// panels' lower right corner, the latest mark in their upper right, the date and time
// above the title.
constexpr Rect kClose{560, 440, 60, 30}, kDelete{20, 440, 60, 30}, kCopy{100, 440, 60, 30}, kMove{180, 440, 60, 30},
    kPrevious{260, 440, 40, 30}, kNext{310, 440, 40, 30}, kSaveTab{400, 20, 80, 30}, kLoadTab{500, 20, 80, 30};
Patches Layout() {
  return {{"title_id", "T"},
          {"window_caption", "C"},
          {"save_panel_thumbnail", 1},
          {"save_columns", 3},
          {"save_rows", 2},
          {"save_pages", 4},
          {"auto_save_page", 4},
          {"save_panel_size", {180, 100}},
          {"save_panel_first", {20, 60}},
          {"save_panel_step", {200, 120}},
          {"save_text_position", {4, 4}},
          {"save_page_button_size", {40, 20}},
          {"save_page_button_first", {20, 20}},
          {"save_page_button_step", {50, 0}},
          {"thumbnail_size", {16, 12}},
          {"save_thumbnail_position", {160, 84}},
          {"save_close_button", Corners(kClose)},
          {"save_delete_button", Corners(kDelete)},
          {"save_copy_button", Corners(kCopy)},
          {"save_move_button", Corners(kMove)},
          {"save_previous_page_button", Corners(kPrevious)},
          {"save_next_page_button", Corners(kNext)},
          {"save_tab_button", Corners(kSaveTab)},
          {"load_tab_button", Corners(kLoadTab)},
          {"save_text_positions", {4, 44, 4, 4, 90, 4}},  // title, date, time
          {"save_latest_mark", {164, 4}}};
}

std::vector<Picture> Pictures(std::vector<std::string> leave_out = {}) {
  std::vector<Picture> all = {
      {"BACK", 640, 480, kBack},           {"sys_sv1", 640, 480, kBase},         {"sys_sv2", 640, 480, kOn},
      {"sys_sv_on", 640, 480, kHover},     {"sys_ld1", 640, 480, kLoadBase},     {"sys_sv_latest", 12, 12, kMark},
      {"sys_panel", 320, 160, 0xFF202040}, {"sys_panel_y1", 64, 24, 0xFF00A000}, {"sys_panel_n1", 64, 24, 0xFFA00000}};
  std::erase_if(
      all, [&](const Picture& p) { return std::find(leave_out.begin(), leave_out.end(), p.name) != leave_out.end(); });
  return all;
}

struct Sounds : NullSoundRole {
  std::vector<int> played;
  void PlaySystemSound(EngineContext&, SystemSound n) override { played.push_back(static_cast<int>(n)); }
};

Point Centre(Rect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

struct SaveLoadRun : GraphicsRun {
  Sounds* sounds = nullptr;
  explicit SaveLoadRun(const std::string& script = kIdle, std::vector<Picture> pictures = Pictures())
      : GraphicsRun({{"_start", "@BG BACK,0\n!S1 = 1\n!S37 = 16777215\n" + script}}, pictures, Layout()) {}
  bool Start() {
    if (!Boot()) return false;
    auto s = std::make_unique<Sounds>();
    sounds = s.get();
    engine->roles().Install(std::move(s));
    Frames(3);
    return true;
  }
  SaveLoadScreen& screen() {
    return dynamic_cast<SaveLoadScreen&>(*engine->screens().Find(Layer::kSubScreen, SubScreen::SaveLoad));
  }
  bool IsOpen() { return engine->shell().sub_screen == SubScreen::SaveLoad; }
  void Queue(InputEvent ev) {
    ev.frame = kit.PresentedFrames() + 1;
    kit.QueueEvent(ev);
    Frames(1);
  }
  void MoveTo(Point at) { Queue({.kind = InputEvent::Kind::Move, .x = at.x, .y = at.y}); }
  void ClickAt(Point at, int button = kButtonLeft) {
    MoveTo(at);
    Queue({.kind = InputEvent::Kind::Down, .x = at.x, .y = at.y, .buttons = button});
    Queue({.kind = InputEvent::Kind::Up, .x = at.x, .y = at.y, .buttons = button});
  }
  void ClickPanel(int index) { ClickAt(Centre(screen().PanelRect(*engine, index))); }
  void ClickPage(int page) { ClickAt({20 + page * 50 + 20, 30}); }
  // Answers the open panel with yes and lets its blink run out.
  void Yes() {
    ASSERT_NE(engine->shell().confirm_kind, ConfirmKind::None);
    Frames(10);
    const Point yes = engine->system_screens().yes_button();
    ClickAt({yes.x + 4, yes.y + 4});
    Frames(25);
    ASSERT_EQ(engine->shell().confirm_kind, ConfirmKind::None);
  }
  int Setting(const char* name) {
    const EngineConfiguration& c = engine->config();
    return engine->settings().ReadInt("Software\\" + c.registry_key, c.registry_section, name, -1);
  }
  bool SlotFile(int n) { return std::filesystem::exists(Saves::SlotPath(*engine, n)); }
  Bytes SlotBytes(int n) { return ReadFileBytes(Saves::SlotPath(*engine, n)).value_or(Bytes{}); }
};

TEST(SaveLoadScreen, OpensByEachWayAndClosesByRightClickOrEsc) {
  struct Case {
    const char* way;
    std::string script;
    std::function<void(SaveLoadRun&)> open;
    bool load;
  };
  auto menu = [](const char* caption) {
    return [caption](SaveLoadRun& r) { r.Queue({.kind = InputEvent::Kind::Menu, .text = caption}); };
  };
  auto quick = [](int n) {
    return [n](SaveLoadRun& r) { r.engine->roles().message_window().QuickAction(*r.engine, n); };
  };
  const std::vector<Case> cases = {
      {"window menu save", kIdle, menu("セーブ"), false},
      {"window menu load", kIdle, menu("ロード"), true},
      {"quick button save", kIdle, quick(7), false},
      {"quick button load", kIdle, quick(8), true},
      {"LOAD 0", "@LOAD 0\n" + kIdle, [](SaveLoadRun&) {}, true},
  };
  for (const Case& c : cases) {
    for (bool by_esc : {false, true}) {
      SCOPED_TRACE(std::string(c.way) + (by_esc ? ", Esc" : ", right click"));
      SaveLoadRun run(c.script);
      ASSERT_TRUE(run.Start());
      c.open(run);
      run.Frames(2);
      ASSERT_TRUE(run.IsOpen());
      EXPECT_EQ(run.screen().load_mode(), c.load);
      EXPECT_EQ(run.At(600, 300), c.load ? kLoadBase : kBase);
      if (by_esc) {
        run.Queue({.kind = InputEvent::Kind::Key, .key = *KeyCodeFromName("esc"), .on = true});
        run.Queue({.kind = InputEvent::Kind::Key, .key = *KeyCodeFromName("esc"), .on = false});
      } else {
        run.ClickAt({600, 300}, kButtonRight);
      }
      EXPECT_FALSE(run.IsOpen());
      EXPECT_EQ(run.At(600, 300), kBack);
      // The open and close sounds (after the quick button's own click).
      std::vector<int> expected{5, 6};
      if (std::string(c.way).starts_with("quick")) expected.insert(expected.begin(), 9);
      EXPECT_EQ(run.sounds->played, expected);
    }
  }
  // Saving is not offered while the script forbids it; loading still is.
  SaveLoadRun run("!S0 = 1\n" + kIdle);
  ASSERT_TRUE(run.Start());
  EXPECT_FALSE(run.screen().Open(*run.engine, 0));
  EXPECT_TRUE(run.screen().Open(*run.engine, SaveLoadScreen::kLoadMode));
}

TEST(SaveLoadScreen, SaveDeleteCopyMoveSwapAndLoadWithTheLatestMarkFollowing) {
  SaveLoadRun run("!V1 = 5\n@TITLE 第一章\\N始まり\n" + kIdle);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.screen().Open(*run.engine, 0));
  run.Frames(1);
  SaveLoadScreen& s = run.screen();

  // An empty slot saves at once; the save remembers the page it was made on.
  run.ClickPanel(0);
  ASSERT_TRUE(run.SlotFile(1));
  EXPECT_EQ(s.latest(), 1);
  EXPECT_EQ(run.Setting("LATEST_SAVE"), 1);
  EXPECT_NE(s.description(1).find(Sjis("第一章\\N始まり")), std::string::npos);
  run.ClickPage(1);
  ASSERT_EQ(s.page(), 1);
  run.ClickPanel(1);  // slot 8
  EXPECT_EQ(s.latest(), 8);
  EXPECT_EQ(run.Setting("LATEST_SAVE_PAGE"), 1);
  // The latest mark sits on slot 8's panel.
  const Rect p8 = s.PanelRect(*run.engine, 1);
  EXPECT_EQ(run.At(p8.x + 170, p8.y + 8), kMark);
  // Saving over it asks first.
  run.engine->vars().V(1) = 6;
  run.ClickPanel(1);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::OverwriteSave);
  run.Yes();
  // The auto-save page takes no normal save.
  run.ClickPage(3);
  run.ClickPanel(0);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::Ok);
  run.ClickAt({600, 300}, kButtonRight);
  EXPECT_FALSE(run.SlotFile(19));

  // Copy slot 8 onto the empty slot 3: no question; onto slot 1: asked first.
  run.ClickPage(1);
  run.ClickAt(Centre(kCopy));
  run.ClickPanel(1);
  EXPECT_EQ(s.sub_mode(), SaveLoadScreen::kCopyTo);
  run.ClickPage(0);
  run.ClickPanel(2);
  EXPECT_EQ(run.SlotBytes(3), run.SlotBytes(8));
  EXPECT_EQ(s.sub_mode(), SaveLoadScreen::kNormal);
  const Bytes slot1 = run.SlotBytes(1);
  run.ClickAt(Centre(kCopy));
  run.ClickPanel(2);
  run.ClickPanel(0);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::OverwriteCopy);
  run.ClickAt({600, 300}, kButtonRight);  // no
  EXPECT_EQ(run.SlotBytes(1), slot1);
  run.ClickAt({600, 300}, kButtonRight);  // leaves the copy mode, not the screen
  EXPECT_EQ(s.sub_mode(), SaveLoadScreen::kNormal);
  ASSERT_TRUE(run.IsOpen());

  // Moving the latest save to an empty slot takes the mark along; onto a save, they swap.
  const Bytes slot8 = run.SlotBytes(8);
  run.ClickPage(1);
  run.ClickAt(Centre(kMove));
  run.ClickPanel(1);
  run.ClickPage(0);
  run.ClickPanel(4);  // slot 5
  EXPECT_FALSE(run.SlotFile(8));
  EXPECT_EQ(run.SlotBytes(5), slot8);
  EXPECT_EQ(s.latest(), 5);
  EXPECT_EQ(run.Setting("LATEST_SAVE"), 5);
  run.ClickAt(Centre(kMove));
  run.ClickPanel(4);
  run.ClickPanel(0);
  EXPECT_EQ(run.SlotBytes(1), slot8);
  EXPECT_EQ(run.SlotBytes(5), slot1);
  EXPECT_EQ(s.latest(), 1);
  EXPECT_FALSE(std::filesystem::exists(Saves::SaveFolder(*run.engine) / "swap.tmp"));

  // Deleting the latest save removes the mark.
  run.ClickAt(Centre(kDelete));
  run.ClickPanel(0);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::Delete);
  run.Yes();
  EXPECT_FALSE(run.SlotFile(1));
  EXPECT_EQ(s.latest(), 0);
  EXPECT_EQ(run.Setting("LATEST_SAVE"), 0);
  EXPECT_FALSE(s.shown_as_saved(1));

  // The load tab: empty slots do not answer; a save loads after the question and the
  // screen closes.
  run.ClickAt(Centre(kLoadTab));
  ASSERT_TRUE(s.load_mode());
  run.ClickPanel(0);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::None);
  run.engine->vars().V(1) = 9;
  run.ClickPanel(4);  // slot 5: the first save, V1 = 5
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::Load);
  run.Yes();
  EXPECT_FALSE(run.IsOpen());
  EXPECT_EQ(run.V(1), 5);
}

// Where the file system cannot exchange two files in one call, moving onto a save still
// swaps the two, through swap.tmp under the journal, and the latest mark follows.
TEST(SaveLoadScreen, AMoveOntoASaveSwapsThemWhereTheFileSystemCannotExchange) {
  SaveLoadRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.screen().Open(*run.engine, 0));
  run.Frames(1);
  run.engine->vars().V(1) = 1;
  run.ClickPanel(0);
  run.engine->vars().V(1) = 2;
  run.ClickPanel(1);
  const Bytes slot1 = run.SlotBytes(1), slot2 = run.SlotBytes(2);
  ASSERT_NE(slot1, slot2);
  ASSERT_EQ(run.screen().latest(), 2);
  std::vector<std::string> renamed;
  SetFileStepHook([&](FileStep step, const std::filesystem::path& from, const std::filesystem::path& to) {
    if (step == FileStep::kExchange) return EINVAL;
    if (step == FileStep::kRename) renamed.push_back(from.filename().string() + ">" + to.filename().string());
    return 0;
  });
  run.ClickAt(Centre(kMove));
  run.ClickPanel(1);
  run.ClickPanel(0);
  SetFileStepHook({});
  EXPECT_EQ(run.SlotBytes(1), slot2);
  EXPECT_EQ(run.SlotBytes(2), slot1);
  EXPECT_EQ(run.screen().latest(), 1);
  EXPECT_EQ(run.Setting("LATEST_SAVE"), 1);
  const std::vector<std::string> swap = {"swap.jnl.tmp>swap.jnl", "save02.sav>swap.tmp", "save01.sav>save02.sav",
                                         "swap.tmp>save01.sav"};
  ASSERT_GE(renamed.size(), swap.size());
  EXPECT_EQ(std::vector<std::string>(renamed.begin(), renamed.begin() + 4), swap);
  for (const char* left : {"swap.tmp", "swap.jnl"})
    EXPECT_FALSE(std::filesystem::exists(Saves::SaveFolder(*run.engine) / left));
}

TEST(SaveLoadScreen, DamagedSlotFilesShowEmptyAndPagesAreRemembered) {
  SaveLoadRun run;
  ASSERT_TRUE(run.Start());
  std::filesystem::create_directories(Saves::SaveFolder(*run.engine));
  WriteFileAtomic(Saves::SlotPath(*run.engine, 2), Bytes{0x31});
  WriteFileAtomic(Saves::SlotPath(*run.engine, 3), Bytes{});
  ASSERT_TRUE(run.screen().Open(*run.engine, SaveLoadScreen::kLoadMode));
  SaveLoadScreen& s = run.screen();
  for (int slot : {2, 3}) EXPECT_FALSE(s.shown_as_saved(slot)) << slot;
  run.ClickPanel(1);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::None);
  // The next arrow wraps to the first page; the page shown is the next opening's.
  run.ClickAt(Centre(kPrevious));
  EXPECT_EQ(s.page(), 3);
  run.ClickAt(Centre(kNext));
  run.ClickAt(Centre(kNext));
  EXPECT_EQ(s.page(), 1);
  run.ClickAt(Centre(kClose));
  EXPECT_FALSE(run.IsOpen());
  ASSERT_TRUE(s.Open(*run.engine, SaveLoadScreen::kLoadMode));
  EXPECT_EQ(s.page(), 1);
}

TEST(SaveLoadScreen, MissingPicturesDisableTheirDrawingOrKeepTheScreenClosed) {
  {
    // Without the "on" layer, the hover layer and the mark the screen still works.
    SaveLoadRun run(kIdle, Pictures({"sys_sv2", "sys_sv_on", "sys_sv_latest"}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.screen().Open(*run.engine, 0));
    run.ClickPanel(0);
    EXPECT_TRUE(run.SlotFile(1));
    EXPECT_EQ(run.At(600, 300), kBase);
  }
  {
    SaveLoadRun run(kIdle, Pictures({"sys_sv1"}));
    ASSERT_TRUE(run.Start());
    EXPECT_FALSE(run.screen().Open(*run.engine, 0));
    EXPECT_FALSE(run.IsOpen());
    EXPECT_TRUE(run.Reported("sys_sv1"));
    EXPECT_EQ(run.At(600, 300), kBack);
  }
  {
    // A load tab without its base closes the screen rather than show the save tab's.
    SaveLoadRun run(kIdle, Pictures({"sys_ld1"}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.screen().Open(*run.engine, 0));
    run.ClickAt(Centre(kLoadTab));
    EXPECT_FALSE(run.IsOpen());
    EXPECT_TRUE(run.Reported("sys_ld1"));
  }
}

TEST(SaveLoadScreen, TitlesSplitAtBackslashNAndAreCutWholeCharacters) {
  struct Case {
    const char* title;
    int width;
    std::vector<const char*> lines;
  };
  const std::vector<Case> cases = {
      {"", 0, {}},
      {"第一章\\N始まり", 0, {"第一章", "始まり"}},
      {"ソ\\N", 0, {"ソ", ""}},  // the second byte of ソ is a backslash
      {"あいう", 5, {"あい"}},
      {"abcdef\\Nあい", 3, {"abc", "あ"}},
  };
  for (const Case& c : cases) {
    const SlotCaption caption = SplitSlotDescription(Sjis("2026/01/02 03:04:05\n") + Sjis(c.title), c.width);
    EXPECT_EQ(caption.date, "2026/01/02");
    EXPECT_EQ(caption.time, "03:04:05");
    std::vector<std::string> expected;
    for (const char* line : c.lines) expected.push_back(Sjis(line));
    EXPECT_EQ(caption.title_lines, expected) << c.title;
  }
}

// The golden frame: the save tab on its first page with two saves (fixed stamps), the
// latest mark, a hovered panel from the hover layer and the lit page button and tab.
TEST(SaveLoadScreen, LitControlsAndTheHoveredPanelFollowThePageAndTheMode) {
  SaveLoadRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.screen().Open(*run.engine, 0));
  const Point away{610, 300};
  run.MoveTo(away);
  run.Frames(1);
  auto at = [&](Rect r) { return run.At(r.x + r.w / 2, r.y + r.h / 2); };
  const Rect page1{20, 20, 40, 20}, page2{70, 20, 40, 20};
  EXPECT_EQ(at(page1), kOn);  // the page shown and the tab are lit
  EXPECT_EQ(at(page2), kBase);
  EXPECT_EQ(at(kSaveTab), kOn);
  EXPECT_EQ(at(kLoadTab), kBase);
  EXPECT_EQ(at(kDelete), kBase);
  // A hovered panel has the hover picture under it; leaving it gives the base back.
  const Rect panel = run.screen().PanelRect(*run.engine, 0);
  run.MoveTo(Centre(panel));
  run.Frames(1);
  EXPECT_EQ(run.At(panel.x + 1, panel.y + panel.h - 2), kHover);
  run.MoveTo(away);
  run.Frames(1);
  EXPECT_EQ(run.At(panel.x + 1, panel.y + panel.h - 2), kBase);
  run.ClickAt(Centre(kDelete));
  run.MoveTo(away);
  run.Frames(1);
  EXPECT_EQ(at(kDelete), kOn);
  run.ClickPage(1);
  run.MoveTo(away);
  run.Frames(1);
  EXPECT_EQ(at(page1), kBase);
  EXPECT_EQ(at(page2), kOn);
}

TEST(SaveLoadScreenGolden, SaveTabWithTwoSaves) {
  SaveLoadRun run("@TITLE 第一章\\N始まり\n" + kIdle);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.screen().Open(*run.engine, 0));
  run.ClickPanel(0);
  run.ClickPanel(4);
  run.screen().Leave(*run.engine);
  for (int slot : {1, 5}) {
    Bytes bytes = run.SlotBytes(slot);
    const std::string stamp = "2026/01/02 03:04:05";
    std::copy(stamp.begin(), stamp.end(), bytes.begin() + 2);
    WriteFileAtomic(Saves::SlotPath(*run.engine, slot), bytes);
  }
  ASSERT_TRUE(run.screen().Open(*run.engine, 0));
  run.MoveTo(Centre(run.screen().PanelRect(*run.engine, 1)));
  run.Frames(1);
  std::vector<Rect> text;
  for (int i : {0, 4}) {
    const Rect r = run.screen().PanelRect(*run.engine, i);
    text.push_back({r.x, r.y, 150, 90});
  }
  ExpectGoldenFrame(run.kit.Screen(), "saveload_screen.png", {text[0], text[1]}, 400);
}

}  // namespace
}  // namespace tsu::testing
