// The system screens in a headless title: the right-click menu, the yes/no panel and its
// answers, the quick-save notice, the name entry of SETNAME, the screen modes and the
// golden frames of the open menu and panel.
#include "engine/screens/system/system_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/shell/state_dump.h"
#include "kit/render/image_io.h"
#include "support/golden.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using render::MakePixel;
using render::Pixel;
using Patches = testing::ConfigPatches;

// Drives the popup menu, the top bar, the yes/no panel, the notice and the name entry with queued
// input, and checks engine state, stored settings and screen pixels. SystemRun gives each script a
// known background and a title identifier, and its input helpers run the frames their events need,
// so a result can be checked as soon as they return. Panels open, fade and close over several
// frames, so tests run extra frames before looking. The idle loop below keeps a script waiting in
// @GAME while the system screens work on top of it.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";
// Each picture is one flat colour, so a single pixel tells what is drawn there: (0, 160, 0) is the
// yes button at rest, (0, 255, 0) the same button lit.
constexpr Pixel kBack = MakePixel(40, 60, 90), kPanel = MakePixel(30, 30, 60), kYes = MakePixel(0, 160, 0),
                kYesLit = MakePixel(0, 255, 0), kNo = MakePixel(160, 0, 0), kNoLit = MakePixel(255, 0, 0),
                kOk = MakePixel(0, 0, 160), kOkLit = MakePixel(0, 0, 255);

// A 320 × 160 panel at (160, 160) of the 640 × 480 screen; 64 × 24 buttons, yes at
// (208, 280), no at (368, 280).
std::vector<Picture> PanelPictures() {
  return {{"BACK", 640, 480, kBack},         {"sys_panel", 320, 160, kPanel}, {"sys_panel_y1", 64, 24, kYes},
          {"sys_panel_y2", 64, 24, kYesLit}, {"sys_panel_n1", 64, 24, kNo},   {"sys_panel_n2", 64, 24, kNoLit},
          {"sys_panel_o1", 64, 24, kOk},     {"sys_panel_o2", 64, 24, kOkLit}};
}
// In panel coordinates yes is at 208 - 160 = 48 and no at 368 - 160 = 208. With a width of 64 the
// no button ends at 272, which leaves the same margin of 48 on the right.
constexpr Point kYesAt{208, 280}, kNoAt{368, 280};

// Titled and Sources are static because they prepare the arguments of the base constructor, before
// the object itself exists.
struct SystemRun : GraphicsRun {
  explicit SystemRun(const std::string& script, const Patches& patches = {},
                     std::vector<Picture> pictures = PanelPictures(), std::map<std::string, std::string> more = {})
      : GraphicsRun(Sources(script, std::move(more)), pictures, Titled(patches)) {}
  // A title identifier: the settings store keeps the names and the screen mode under it.
  static Patches Titled(Patches p) {
    p.insert(p.begin(), {"title_id", "T"});
    return p;
  }
  static std::map<std::string, std::string> Sources(const std::string& script,
                                                    std::map<std::string, std::string> more) {
    // This replaces a `_start` passed in `more`. S1 = 1 marks a running game; the confirmation
    // test relies on it to see whether the answer left the game.
    more["_start"] = "@BG BACK,0\n!S1 = 1\n" + script;
    return more;
  }
  SystemScreens& sys() { return engine->system_screens(); }
  ConfirmKind kind() { return engine->shell().confirm_kind; }
  void Queue(InputEvent ev) {
    // The event is stamped for the next frame to be presented, and Frames(1) then runs that frame,
    // so it has been handled when Queue returns.
    ev.frame = kit.PresentedFrames() + 1;
    kit.QueueEvent(ev);
    Frames(1);
  }
  void MoveTo(int x, int y) { Queue({.kind = InputEvent::Kind::Move, .x = x, .y = y}); }
  // Press and release take a frame each, so a click moves animations on by two frames.
  void ClickAt(int x, int y, int button = kButtonLeft) {
    Queue({.kind = InputEvent::Kind::Down, .x = x, .y = y, .buttons = button});
    Queue({.kind = InputEvent::Kind::Up, .x = x, .y = y, .buttons = button});
  }
  void Key(const char* name) {
    // The name must be one KeyCodeFromName knows, as the result is dereferenced without a check.
    Queue({.kind = InputEvent::Kind::Key, .key = *KeyCodeFromName(name), .on = true});
    Queue({.kind = InputEvent::Kind::Key, .key = *KeyCodeFromName(name), .on = false});
  }
  void Type(const std::string& utf8) { Queue({.kind = InputEvent::Kind::Text, .text = utf8}); }
  // Opens the panel and lets its opening animation run out.
  void Open(ConfirmKind kind) {
    engine->roles().system_screens().OpenConfirmation(*engine, kind);
    Frames(10);
  }
  std::string Setting(const std::string& name) {
    const EngineConfiguration& c = engine->config();
    // The fallback "-" stands for an entry that was not written, which the cancelled name entry
    // checks for.
    return engine->settings().ReadString("Software\\" + c.registry_key, c.registry_section, name, "-");
  }
  int ScreenModeSetting() {
    const EngineConfiguration& c = engine->config();
    return engine->settings().ReadInt("Software\\" + c.registry_key, c.registry_section, "CFG_SCR", -1);
  }
};

TEST(SystemMenu, RightClickOpensThePopupInsideTheScreenAndAnotherClosesIt) {
  // 640 × 480, four items without a quick-save page: 80 × 82, kept inside the screen.
  struct Case {
    Point click;
    // The height is 4 items of 20 plus a frame of 1 above and below: 82. At x = 630 a width of 80
    // would pass the right edge, so the popup moves to 640 - 80 = 560.
    Rect expected;
  } cases[] = {{{100, 120}, {100, 120, 80, 82}}, {{630, 470}, {560, 402, 80, 82}}};
  for (const Case& c : cases) {
    SystemRun run(kIdle);
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    run.ClickAt(c.click.x, c.click.y, kButtonRight);
    ASSERT_EQ(run.sys().menu_style(), 1);
    EXPECT_EQ(run.sys().menu_rect(), c.expected);
    // The popup is drawn: its frame is black, its fill a light grey over the picture.
    EXPECT_EQ(run.At(c.expected.x, c.expected.y + 10), MakePixel(0, 0, 0));
    EXPECT_GT(render::PixelR(run.At(c.expected.x + 4, c.expected.y + 10)), 150);
    // The same right click that opened the popup must close it, not open a new one at that place.
    run.ClickAt(c.click.x, c.click.y, kButtonRight);
    EXPECT_EQ(run.sys().menu_style(), 0);
    EXPECT_EQ(run.At(c.expected.x, c.expected.y + 10), kBack);
  }
}

TEST(SystemMenu, SavingIsGreyedAndDeadUnderSaveControlWhileLoadingStillWorks) {
  Patches p{{"quick_save_page", 10}};  // a quick-save page: six items
  SystemRun run("!S0 = 1\n" + kIdle, p);
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  run.ClickAt(100, 100, kButtonRight);
  // Six items give 6 * 20 + 2 = 122, which shows that the quick-save page added its two entries.
  ASSERT_EQ(run.sys().menu_rect().h, 122);
  EXPECT_FALSE(run.sys().menu_item_enabled(5));
  EXPECT_TRUE(run.sys().menu_item_enabled(6));
  // y is 100 + 1 + 80 + 8 = 189: the popup's top, its frame, four items of 20, then 8 into the
  // fifth. A greyed item does not count as hovered, hence 0.
  run.MoveTo(120, 100 + 1 + 4 * 20 + 8);  // over "Ｑセーブ"
  EXPECT_EQ(run.sys().menu_hovered(), 0);
  // Clicking the greyed item closes the popup, but no notice follows, so nothing was run.
  run.ClickAt(120, 100 + 1 + 4 * 20 + 8);
  EXPECT_EQ(run.sys().menu_style(), 0);
  EXPECT_EQ(run.kind(), ConfirmKind::None);
}

TEST(SystemMenu, QuickSaveFromThePopupShowsTheNoticeThatFadesByItself) {
  SystemRun run(kIdle, {{"quick_save_page", 10}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  run.ClickAt(100, 100, kButtonRight);
  // Only the press is queued. ClickAt would run a second frame for the release and shift the
  // drawings counted below by one.
  run.Queue({.kind = InputEvent::Kind::Down, .x = 120, .y = 100 + 1 + 4 * 20 + 8, .buttons = kButtonLeft});
  ASSERT_EQ(run.kind(), ConfirmKind::Notice);  // drawn once already, in the click's frame
  EXPECT_NE(DumpStateJson(*run.engine).find("\"confirm\": {\"kind\": 6, \"text\": \"Ｑセーブしました\"}"),
            std::string::npos);
  const Point centre{320, 240};
  EXPECT_NE(run.At(centre.x, centre.y), kPanel);  // fading in
  run.Frames(9);                                  // the 10th drawing: fully shown
  EXPECT_EQ(run.At(centre.x, centre.y), kPanel);
  run.Frames(21);  // the 31st: still there, nearly gone
  EXPECT_EQ(run.kind(), ConfirmKind::Notice);
  run.Frames(1);  // the 32nd: closed
  EXPECT_EQ(run.kind(), ConfirmKind::None);
  // The dump leaves the "confirm" object out altogether when no panel is open.
  EXPECT_EQ(DumpStateJson(*run.engine).find("\"confirm\""), std::string::npos);
}

// A left click needs a button under it, while a right click means "no" wherever it lands. Yes to
// Exit asks the engine to quit; yes to Title clears S1 and moves slot 0 to the title script.
TEST(Confirmation, YesAndNoByKind) {
  struct Case {
    ConfirmKind kind;
    Point click;
    int button;
    bool quits;
    int game_context;  // S1 afterwards
    const char* script;
  } cases[] = {
      {ConfirmKind::Exit, kNoAt, kButtonLeft, false, 1, "_START"},
      {ConfirmKind::Exit, kYesAt, kButtonLeft, true, 1, "_START"},
      {ConfirmKind::Title, kYesAt, kButtonLeft, false, 0, "STITLE"},
      {ConfirmKind::Title, {20, 20}, kButtonRight, false, 1, "_START"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // The `stitle` script gives the way back to the title something to load. Script names come
    // back in upper case, so "STITLE" is what slot 0 reports.
    SystemRun run(kIdle, {}, PanelPictures(), {{"stitle", kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    run.Open(c.kind);
    ASSERT_EQ(run.kind(), c.kind);
    // The offset of 10 lies well inside a 64 × 24 button. The pointer is moved first so that the
    // lit picture can be checked before the click.
    run.MoveTo(c.click.x + 10, c.click.y + 10);
    // For the right-click case this falls back to the no button, but the value goes unused, since
    // the lit check is for left clicks.
    const Point lit = c.click == kYesAt ? kYesAt : kNoAt;
    if (c.button == kButtonLeft) {
      EXPECT_EQ(run.At(lit.x + 2, lit.y + 2), c.click == kYesAt ? kYesLit : kNoLit);
    }
    run.ClickAt(c.click.x + 10, c.click.y + 10, c.button);
    run.Frames(25);  // the yes button blinks, then the panel closes
    EXPECT_EQ(run.engine->shell().quit_requested, c.quits);
    if (c.quits) continue;
    EXPECT_EQ(run.kind(), ConfirmKind::None);
    EXPECT_EQ(run.S(SystemValue::kGameContext), c.game_context);
    EXPECT_EQ(run.engine->interpreter().slot(0).name, c.script);
    // When the story goes on, the place of the yes button must show the background again, so the
    // panel has left nothing behind on the screen.
    if (c.game_context == 1) {
      EXPECT_EQ(run.At(kYesAt.x + 2, kYesAt.y + 2), kBack);
    }
  }
}

TEST(Confirmation, AMissingPanelPictureIsReportedAndThePanelStillAsks) {
  auto pictures = PanelPictures();
  std::erase_if(pictures, [](const auto& p) { return p.name == "sys_panel"; });
  // Here the script opens the panel itself with @EXITGAME, so the missing picture is met on the
  // way a title would take.
  SystemRun run("@EXITGAME\n" + kIdle, {}, pictures);
  ASSERT_TRUE(run.Boot());
  run.Frames(5);
  EXPECT_EQ(run.kind(), ConfirmKind::Exit);
  EXPECT_TRUE(run.Reported("sys_panel"));
  run.ClickAt(20, 20, kButtonRight);  // "no"
  run.Frames(25);
  EXPECT_EQ(run.kind(), ConfirmKind::None);
  EXPECT_FALSE(run.engine->shell().quit_requested);
}

TEST(Confirmation, TheTitlesMessagesReplaceTheBuiltInOnes) {
  SystemRun run(kIdle, {}, PanelPictures(),
                {{"_sys_mes", "#RULE_ETC\nCONFIRM_EXIT,もう終わる？\\nまた来てね\nCONFIRM_GRA,4,8,1\n"}});
  ASSERT_TRUE(run.Boot());
  EXPECT_EQ(SjisToUtf8(run.sys().message(SystemMessage::kExit)), "もう終わる？\\Nまた来てね");
  EXPECT_EQ(SjisToUtf8(run.sys().message(SystemMessage::kTitle)), "タイトルへ戻りますか？");
  const auto lines = PanelTextLines(run.sys().message(SystemMessage::kExit));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(SjisToUtf8(lines[1]), "また来てね");
}

// The third case types 14 characters and keeps the first 12, up to し. An empty entry takes the
// configured default and leaves S6 at 0, yet the name is still stored as NAME1.
TEST(NameEntry, SetNameTakesDoubleByteNamesCutToTwelveCharacters) {
  struct Case {
    std::vector<const char*> typed;  // each finishes the field
    const char* name;
    int changed;  // S6
  } cases[] = {
      {{"ハナ"}, "ハナ", 1},
      {{"abc", "ハナ"}, "ハナ", 1},  // a single-byte name starts the field again
      {{"あいうえおかきくけこさしすせ"}, "あいうえおかきくけこさし", 1},
      {{""}, "ハル", 0},  // empty: the default name
  };
  const Patches p{{"default_name1", Sjis("ハル")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // V1 is set after @SETNAME, so it can become 1 only once the name entry has closed and the
    // script has gone on.
    SystemRun run("@SETNAME ,0\n!V1 = 1\n" + kIdle, p);
    ASSERT_TRUE(run.Boot());
    run.Frames(10);
    ASSERT_EQ(run.kind(), ConfirmKind::NameEntry);
    EXPECT_NE(DumpStateJson(*run.engine).find("\"confirm\": {\"kind\": 1, \"text\": \"名前を変更しますか？\"}"),
              std::string::npos);
    // Each text is an input frame of its own. In the second case "abc" is refused and the panel
    // stays open to take "ハナ".
    for (const char* typed : c.typed) run.Type(typed);
    run.Frames(2);
    EXPECT_EQ(run.kind(), ConfirmKind::None);
    EXPECT_EQ(SjisToUtf8(run.engine->config().names[0]), c.name);
    EXPECT_EQ(run.S(SystemValue::kNamesChanged), c.changed);
    EXPECT_EQ(SjisToUtf8(run.Setting("NAME1")), c.name);
    run.Frames(3);
    EXPECT_EQ(run.V(1), 1);  // the story goes on
  }
}

// A refused name is not refused in silence: a red line in the panel says why until the
// player types again.
TEST(NameEntry, ARefusedNameSaysWhy) {
  SystemRun run("@SETNAME ,0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(10);
  ASSERT_EQ(run.kind(), ConfirmKind::NameEntry);
  // The current screen is counted anew on each call. A pixel is red above 0x90 (144) in red and
  // below 0x40 (64) in the other two, so the no button at (160, 0, 0) would count too; the 0 below
  // also shows that it is not drawn.
  auto red_pixels = [&] {
    return std::count_if(run.kit.Screen().pixels.begin(), run.kit.Screen().pixels.end(), [](Pixel p) {
      return ((p >> 16) & 0xFF) > 0x90 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
    });
  };
  EXPECT_EQ(red_pixels(), 0);
  run.Type("abc");
  run.Frames(2);
  ASSERT_EQ(run.kind(), ConfirmKind::NameEntry);  // the field starts again
  EXPECT_GT(red_pixels(), 20);
  // 200 frames without typing outlast the message, so it also goes away by itself.
  run.Frames(200);
  EXPECT_EQ(red_pixels(), 0);  // a few seconds
}

TEST(NameEntry, ARightClickLeavesTheNamesAsTheyWere) {
  // The number after the text picks the name, counted from 0: 2 belongs to NAME3, as 0 belongs to
  // NAME1 in the test above.
  SystemRun run("@SETNAME 名前は？,2\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(10);
  ASSERT_EQ(run.kind(), ConfirmKind::NameEntry);
  EXPECT_EQ(SjisToUtf8(run.sys().panel_text()), "名前は？");
  run.ClickAt(20, 20, kButtonRight);
  EXPECT_EQ(run.kind(), ConfirmKind::None);
  EXPECT_EQ(run.Setting("NAME3"), "-");
  EXPECT_EQ(run.S(SystemValue::kNamesChanged), 0);
}

TEST(ScreenMode, TheWKeyMaximisesAndComesBackWithTheWindowMenu) {
  SystemRun run(kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  // The menu is kept from before the switch, so that the return to the window can be checked to
  // bring back the same items.
  const auto window_menu = run.kit.MenuItems();
  ASSERT_FALSE(window_menu.empty());
  run.Key("w");
  EXPECT_EQ(run.engine->shell().screen_mode, 2);
  EXPECT_FALSE(run.kit.Windowed());
  EXPECT_TRUE(run.kit.MenuItems().empty());
  EXPECT_EQ(run.ScreenModeSetting(), 2);
  EXPECT_NE(DumpStateJson(*run.engine).find("\"screen_mode\": 2"), std::string::npos);
  // The bar along the top edge follows the mouse there.
  run.MoveTo(300, 5);
  EXPECT_EQ(run.sys().menu_style(), 2);
  // The bar's items start at 16 and are 120 wide, so x = 300 gives (300 - 16) / 120 = 2 whole
  // items before it: the pointer is on the third.
  EXPECT_EQ(run.sys().menu_hovered(), 3);  // "セーブ"
  // Leaving the top edge is enough to hide the bar; no click is needed.
  run.MoveTo(300, 200);
  EXPECT_EQ(run.sys().menu_style(), 0);
  run.Key("w");
  EXPECT_EQ(run.engine->shell().screen_mode, 0);
  EXPECT_TRUE(run.kit.Windowed());
  EXPECT_EQ(run.kit.MenuItems(), window_menu);
  EXPECT_EQ(run.ScreenModeSetting(), 0);
}

TEST(ScreenMode, FullScreenChoosesADisplayModeAndTheBarReturnsToTheWindow) {
  struct Case {
    uint8_t preset;
    Size mode;
  } cases[] = {{0, {1024, 768}}, {1, {800, 600}}, {3, {1280, 720}}};
  for (const Case& c : cases) {
    SystemRun run(kIdle, {{"screen_preset", c.preset}});
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    // Mode 1 is full screen with a display mode of its own, unlike mode 2 of the W key, so the
    // preset decides the size expected here.
    run.engine->roles().system_screens().SetScreenMode(*run.engine, 1);
    EXPECT_EQ(run.engine->shell().screen_mode, 1);
    EXPECT_EQ(run.sys().fullscreen_mode(), c.mode);
    EXPECT_FALSE(run.kit.Windowed());
    // "ウィンドウ" on the top bar.
    run.MoveTo(16 + 5 * 120 + 10, 5);
    // x is 16 + 600 + 10 = 626, which is 10 into the sixth item. The pointer was moved there first
    // because the bar appears only while the mouse is at the top edge.
    run.ClickAt(16 + 5 * 120 + 10, 5);
    EXPECT_EQ(run.engine->shell().screen_mode, 0);
    EXPECT_TRUE(run.kit.Windowed());
  }
}

// The golden frames: the popup with a hovered item, and the exit panel with its yes button
// lit, drawn with the IPA Gothic face the project installs. TSUMUGI_UPDATE_GOLDEN=1 writes
// the files anew.
void ExpectGolden(const render::Image& frame, const char* file, Rect text) {
  ExpectGoldenFrame(frame, file, {text}, 60);
}

TEST(SystemScreensGolden, PopupMenu) {
  // The font face and size are fixed here so that the text in the golden picture does not depend
  // on the title's defaults.
  SystemRun run(kIdle, {{"quick_save_page", 10}, {"font_face", 1}, {"font_size", 20}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  run.ClickAt(200, 150, kButtonRight);
  // y is 150 + 1 + 40 + 8 = 199, which is 8 into the third item.
  run.MoveTo(220, 150 + 1 + 2 * 20 + 8);
  // Checking the hovered item first makes a wrong highlight fail here with a number instead of as
  // a difference between pictures.
  ASSERT_EQ(run.sys().menu_hovered(), 3);
  ExpectGolden(run.kit.Screen(), "system_menu.png", {200, 150, 80, 122});
}

TEST(SystemScreensGolden, ExitPanel) {
  SystemRun run(kIdle, {{"font_face", 1}, {"font_size", 20}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  // Open also runs the ten frames of the opening animation, so the picture is taken of a panel
  // that is fully shown.
  run.Open(ConfirmKind::Exit);
  run.MoveTo(kYesAt.x + 5, kYesAt.y + 5);
  ASSERT_EQ(run.sys().panel_hovered(), 1);
  ExpectGolden(run.kit.Screen(), "confirmation_panel.png", {160, 160, 320, 160});
}

}  // namespace
}  // namespace tsu::testing
