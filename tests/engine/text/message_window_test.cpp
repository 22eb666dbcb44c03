// The message window in a headless title: fades, layout modes, the click-wait icon, the
// quick buttons and their actions, the panic picture, frames from "win_parts" and the state
// dump's message object.
#include "engine/text/message_window.h"

#include <gtest/gtest.h>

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
#include "support/recording_roles.h"

namespace tsu::testing {
namespace {

using render::MakePixel;
using render::Pixel;

// Checks the message window by booting small scripts in a headless engine, stepping it frame by
// frame and comparing engine state with pixels on the presented screen. WindowRun joins script,
// configuration patches and flat-coloured pictures into one title, so a probed pixel's colour
// tells which picture was drawn there. Input is queued for the next frame and takes effect only
// when frames are run, so the number of frames stepped is part of what the tests check. Some tests
// call the window's actions directly instead of clicking, and one compares a whole frame with a
// stored image.
constexpr Pixel kBlack = MakePixel(0, 0, 0), kRed = MakePixel(255, 0, 0), kGreen = MakePixel(0, 255, 0),
                kBlue = MakePixel(0, 0, 255), kYellow = MakePixel(255, 255, 0), kCyan = MakePixel(0, 255, 255);
// The label jumps back to itself, so the title keeps producing frames after the statements under
// test. Nothing placed after this text would run, which is why scripts append it last.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

using Patches = testing::ConfigPatches;

// A window at (40, 300) of 560 × 160, text at (20, 20), name box at (0, -30), opaque,
// button k at (400 + 30 k, 10) from the window; `extra` patches on top.
Patches WindowPatches(const Patches& extra = {}) {
  // The last two numbers are the name box's offset from the window; tests override one by index,
  // as with "message_window[11]".
  Patches p{{"message_window", {40, 300, 20, 20, 520, 120, 20, 3, 26, 36, 0, -30}}, {"default_window_opacity", 255}};
  // k counts from 0 but the window's buttons count from 1, and each takes two entries, x and y.
  // Button 4 is k = 3, entries 6 and 7: 400 + 90 = 490 from the window, so x 530 and y 310 on the
  // screen.
  for (int k = 0; k < 16; ++k) p.push_back({"quick_button_xy[" + std::to_string(2 * k) + "]", {400 + 30 * k, 10}});
  // Extras go last because a later patch for the same key must win, as when a test replaces the
  // opacity of 255 with 128.
  p.insert(p.end(), extra.begin(), extra.end());
  return p;
}

// The button pictures are incomplete on purpose for the tests below: 1 and 3 have A and C, 2 has B
// and C but no A, and 4 has A alone. Adding a missing one changes what the hover and press tests
// see.
std::vector<Picture> WindowPictures() {
  return {{"BACK", 640, 480, kBlack},     {"sys_tw", 560, 160, kRed},     {"sys_np", 120, 30, kBlue},
          {"SYS_QB01A", 20, 20, kGreen},  {"SYS_QB01C", 20, 20, kCyan},   {"SYS_QB04A", 20, 20, kGreen},
          {"SYS_QB02B", 20, 20, kYellow}, {"SYS_QB02C", 20, 20, kYellow}, {"SYS_QB03A", 20, 20, kGreen},
          {"SYS_QB03C", 20, 20, kCyan}};
}

// Puts the black background in front of the script, so a pixel outside the window reads kBlack.
struct WindowRun : GraphicsRun {
  WindowRun(const std::string& script, const Patches& patches = WindowPatches(),
            std::vector<Picture> pictures = WindowPictures())
      : GraphicsRun({{"_start", "@BG BACK,0\n" + script}}, pictures, patches) {}
  MessageWindow& w() { return engine->message_window(); }
  // The event is stamped for the next presented frame, so the one frame run here is what delivers
  // it. On return the window has already reacted once to the new position.
  void MoveTo(int x, int y) {
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Move, .x = x, .y = y});
    Frames(1);
  }
  // Press and release fall on separate frames, so a click costs two frames, and on return the
  // button is already up.
  void ClickAt(int x, int y) {
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Down, .x = x, .y = y, .buttons = 1});
    Frames(1);
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Up, .x = x, .y = y, .buttons = 1});
    Frames(1);
  }
};

TEST(MessageWindow, OpenFadesOverRefreshPeriodsOrAtOnce) {
  // 60 Hz: 300 ms are 5 steps; 100 ms (1 step) and anything while skipping open at once.
  struct Case {
    const char* ms;
    int frames_to_shown;
  } cases[] = {{"300", 5}, {"100", 1}, {"0", 1}};
  for (const Case& c : cases) {
    WindowRun run(std::string("@WIN_OPEN ") + c.ms + "\n!V1 = 1\n" + kIdle);
    ASSERT_TRUE(run.Boot());
    int frames = 0;
    // The flag turns 1 only when the fade is complete, so the count is the fade's length. The
    // limit of 20 keeps a window that never opens from hanging the test.
    while (run.S(SystemValue::kWindowShown) == 0 && frames < 20) {
      run.Frames(1);
      ++frames;
    }
    EXPECT_EQ(frames, c.frames_to_shown) << c.ms;
    EXPECT_EQ(run.w().fade_level(), MessageWindow::kFadeFull) << c.ms;
    // The script waited for the fade: the next statement ran only after it.
    run.Frames(1);
    EXPECT_EQ(run.V(1), 1) << c.ms;
  }
}

TEST(MessageWindow, CloseClearsTheShownFlagAtOnceAndFadesOut) {
  WindowRun run("@WIN_OPEN 0\n@WIN_CLOSE 300\n!V1 = 1\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  // Stops on the first frame with the flag set, before the close has run; stepping a fixed number
  // could miss the shown state, since the close follows directly in the script.
  for (int i = 0; i < 10 && run.S(SystemValue::kWindowShown) == 0; ++i) run.Frames(1);
  ASSERT_EQ(run.S(SystemValue::kWindowShown), 1);
  run.Frames(1);
  ASSERT_EQ(run.S(SystemValue::kWindowShown), 0);
  EXPECT_GT(run.w().fade_level(),
            0);  // hidden for the story, still fading out on the screen
  // Neither the window's full red nor the bare background: the picture is partly blended in the
  // middle of the fade.
  EXPECT_NE(run.At(100, 400), kRed);
  EXPECT_NE(run.At(100, 400), kBlack);
  // One frame more than the 5 steps that a 300 ms fade takes.
  run.Frames(6);
  EXPECT_EQ(run.w().fade_level(), 0);
  EXPECT_EQ(run.At(100, 400), kBlack);
  EXPECT_EQ(run.V(1), 1);
}

TEST(MessageWindow, LayoutModesPlaceTheWindowAndItsPicture) {
  // TW_MODE 1: no window picture, but the name box and the buttons (from the window at
  // 0, 0) still draw.
  {
    Patches patches = WindowPatches();
    // With the window at 0, 0 the usual offset of -30 would put the 30 pixel high box wholly above
    // the screen. At 20 it covers y 20 to 49, so the probe at y 45 hits it.
    patches.push_back({"message_window[11]", 20});  // the name box 20 below the window's top
    WindowRun run("@WIN_OPEN 0\n@TW_MODE 1\n>ハル\n" + kIdle, patches);
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    EXPECT_EQ(run.w().layout_mode(), 1);
    EXPECT_EQ(run.w().name_state(), 1);
    EXPECT_EQ(run.S(SystemValue::kWindowX), 0);
    EXPECT_EQ(run.At(100, 400), kBlack);
    EXPECT_EQ(run.At(405, 15), kGreen);  // button 1 at 0 + 400, 0 + 10
    EXPECT_EQ(run.At(100, 45), kBlue);   // the name box at 0 + 0, 0 + 20
  }
  // Mode 0: the picture at the configured place, buttons from it.
  {
    WindowRun run("@WIN_OPEN 0\n" + kIdle);
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    EXPECT_EQ(run.w().layout_mode(), 0);
    EXPECT_EQ(run.At(100, 400), kRed);
    EXPECT_EQ(run.At(445, 315), kGreen);
    // One pixel left of the window's edge at x 40, which pins the position and not just the
    // presence.
    EXPECT_EQ(run.At(39, 400), kBlack);
  }
  // CHG_TW: its ten numbers go to the layout values, its picture becomes the window.
  {
    std::vector<Picture> pictures = WindowPictures();
    pictures.push_back({"TW2", 100, 50, kBlue});
    WindowRun run("@WIN_OPEN 0\n@CHG_TW TW2,100,200,10,20,300,80,0,-20,280,60\n" + kIdle, WindowPatches(), pictures);
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    EXPECT_EQ(run.w().layout_mode(), 2);
    // The numbers do not land in one run: the first six go to S184 to S189, the next two, the name
    // box offset, to S194 and S195, and the last two to S182 and S183.
    const int expected[][2] = {{184, 100}, {185, 200}, {186, 10},  {187, 20},  {188, 300},
                               {189, 80},  {194, 0},   {195, -20}, {182, 280}, {183, 60}};
    for (auto [s, value] : expected) EXPECT_EQ(run.S(s), value) << "S" << s;
    EXPECT_EQ(run.S(SystemValue::kCharPitch),
              26);  // pitch and line height of the normal set
    // The new picture covers x 100 to 199 and y 200 to 249. The next probe lies where the old
    // window was and must be bare again.
    EXPECT_EQ(run.At(150, 220), kBlue);
    EXPECT_EQ(run.At(100, 400), kBlack);
  }
}

TEST(MessageWindow, AutomaticLayoutFitsCharactersAndLinesToTheTextArea) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle, WindowPatches({{"message_window_switch", window_switch::kAutoLayout}}));
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  // Integer division gives 20 - 1 = 19 characters, and 110 / 36 = 3 lines.
  EXPECT_EQ(run.S(SystemValue::kCharsPerLine), 520 / 26 - 1);
  EXPECT_EQ(run.S(SystemValue::kLinesPerPage), (120 - 10) / 36);
}

TEST(MessageWindow, ClickWaitIconRunsItsFramesForwardOrPingPong) {
  struct Case {
    // Ping-pong turns at both ends without repeating the end frame (3, 2 and 0, 1), while the
    // plain run wraps from 3 to 0.
    uint8_t switches;
    std::vector<int> frames;
  } cases[] = {{window_switch::kIconPingPong, {1, 2, 3, 2, 1, 0, 1, 2}}, {0, {1, 2, 3, 0, 1, 2, 3, 0}}};
  for (const Case& c : cases) {
    std::vector<Picture> pictures = WindowPictures();
    // Four frames of 8 × 8 side by side, matching the 4 in click_icon_frames. All are yellow, so
    // the pixel check proves the place and icon_frame() the order.
    pictures.push_back({"sys_clickw", 4 * 8, 8, kYellow});
    WindowRun run("@WIN_OPEN 0\n@CLICK\n" + kIdle,
                  WindowPatches({{"message_window_switch", c.switches}, {"click_icon_frames", {4, 1}}}), pictures);
    ASSERT_TRUE(run.Boot());
    for (int i = 0; i < 10 && run.engine->shell().wait_state != WaitState::ClickWait; ++i) run.Frames(1);
    ASSERT_EQ(run.engine->shell().wait_state, WaitState::ClickWait);
    // The icon has already advanced once when the wait is first seen, so the sequences start at 1,
    // not 0.
    std::vector<int> seen{run.w().icon_frame()};
    for (size_t i = 1; i < c.frames.size(); ++i) {
      run.Frames(1);
      seen.push_back(run.w().icon_frame());
    }
    EXPECT_EQ(seen, c.frames) << int{c.switches};
    EXPECT_EQ(run.At(45, 305),
              kYellow);  // the strip's frame at the window + the icon offset 0, 0
  }
}

TEST(MessageWindow, HoverNeedsTheAPictureAndNoAutoAdvanceLock) {
  // Button 4 has its A picture, button 2 only B and C: 2 is absent, neither drawn nor hovered.
  struct Case {
    // Written to S20 by the script; 1 stops hovering even over a button that has its picture.
    const char* lock;
    int x;
    int hovered;
  } cases[] = {{"0", 535, 4}, {"1", 535, 0}, {"0", 475, 0}};
  for (const Case& c : cases) {
    WindowRun run(std::string("@WIN_OPEN 0\n!S20 = ") + c.lock + "\n" + kIdle);
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    run.MoveTo(c.x, 315);
    run.Frames(1);
    EXPECT_EQ(run.w().hovered_button(), c.hovered) << c.lock << " " << c.x;
    // -1 marks an absent button, as opposed to 1 for hovered and 2 for pressed or active.
    EXPECT_EQ(run.w().button_state(2), -1);
    EXPECT_EQ(run.At(475, 315), kRed);  // nothing of button 2 over the window
  }
}

TEST(MessageWindow, HoverZoomGrowsByTenAndShrinksByFive) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle, WindowPatches({{"button_hover_zoom", 25}}));
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.MoveTo(535, 315);  // button 4
  // MoveTo has already run a frame, so the first sample is 10. Growth is capped at the configured
  // 25 (10, 20, 25, 25), and the first frame away from the button gives 20.
  std::vector<int> zoom{run.w().button_zoom(4)};
  for (int i = 0; i < 3; ++i) {
    run.Frames(1);
    zoom.push_back(run.w().button_zoom(4));
  }
  run.MoveTo(10, 10);
  zoom.push_back(run.w().button_zoom(4));
  run.Frames(1);
  zoom.push_back(run.w().button_zoom(4));
  EXPECT_EQ(zoom, (std::vector<int>{10, 20, 25, 25, 20, 15}));
  // Drawn stretched about its centre: half sizes 20 × 115 / 200 = 11 around (540, 320), one
  // pixel beyond the picture's own place at (530, 310).
  EXPECT_EQ(run.At(529, 309), kGreen);
  EXPECT_EQ(run.At(528, 308), kRed);
}

TEST(MessageWindow, ButtonClicksRunTheirActions) {
  // Button 4 switches auto mode on at the text speed's level; button 1 (with the C picture) turns
  // skipping on over a read line.
  WindowRun run("@WIN_OPEN 0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.ClickAt(535, 315);
  EXPECT_TRUE(run.engine->shell().auto_mode);
  // A higher speed value gives a lower level: 255 gives 1, and 0 gives 255 / 16 + 1 = 16.
  EXPECT_EQ(run.engine->shell().auto_level, (255 - run.engine->vars().G(GlobalValue::kAutoSpeed)) / 16 + 1);
  // The mouse is up again here, so state 2 comes from auto mode being on. The state does not
  // depend on the picture either: button 4 has no C.
  EXPECT_EQ(run.w().button_state(4), 2);
  run.ClickAt(10, 10);  // any click ends auto mode first
  EXPECT_FALSE(run.engine->shell().auto_mode);
  // Without the read mark, skip settings 0 and 1 would both leave skipping off.
  run.S(SystemValue::kLineRead) = 1;
  run.ClickAt(445, 315);
  EXPECT_TRUE(run.engine->shell().skip_mode);
}

TEST(MessageWindow, APressedButtonShowsItsCPictureUntilTheMouseIsUp) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.MoveTo(505, 315);  // button 3
  // Down and up are queued separately, not through ClickAt, so that the frame with the button held
  // can be inspected.
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Down, .x = 505, .y = 315, .buttons = 1});
  run.Frames(1);
  EXPECT_EQ(run.w().button_state(3), 2);
  EXPECT_EQ(run.At(505, 315), kCyan);
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Up, .x = 505, .y = 315, .buttons = 1});
  run.Frames(1);
  EXPECT_EQ(run.w().button_state(3), 1);
  EXPECT_EQ(run.At(505, 315), kGreen);  // hovered, without a B picture: the A picture
}

TEST(MessageWindow, SkipButtonFollowsTheSkipSetting) {
  // Setting 0 skips read lines only and raises no request. Setting 1 also skips only read lines
  // but leaves a request standing even on an unread one. Setting 2 skips an unread line without a
  // request.
  struct Case {
    int setting;
    int line_read;
    bool skip;
    bool request;
  } cases[] = {{0, 1, true, false}, {0, 0, false, false}, {1, 1, true, true}, {1, 0, false, true}, {2, 0, true, false}};
  for (const Case& c : cases) {
    WindowRun run("@WIN_OPEN 0\n" + kIdle);
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    run.engine->vars().G(GlobalValue::kSkipFollowsReadMarks) = c.setting;
    run.S(SystemValue::kLineRead) = c.line_read;
    run.w().QuickButtonAction(*run.engine, 1);
    EXPECT_EQ(run.engine->shell().skip_mode, c.skip) << c.setting << " " << c.line_read;
    EXPECT_EQ(run.w().skip_request(), c.request) << c.setting << " " << c.line_read;
    EXPECT_EQ(run.w().SkipToggle(*run.engine), c.request);
  }
}

TEST(MessageWindow, HideButtonClosesTheWindowUntilTheNextClick) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  // Called directly because button 2 has no A picture here and so cannot be hovered with the
  // mouse.
  run.w().QuickButtonAction(*run.engine, 2);
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::WindowHidden);
  // Long enough for the window to fade away completely; the 40 frames after the click likewise let
  // it return to full red.
  run.Frames(70);
  EXPECT_EQ(run.At(100, 400), kBlack);
  run.ClickAt(10, 10);
  run.Frames(40);
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_EQ(run.At(100, 400), kRed);
}

TEST(MessageWindow, PanicButtonShowsItsPictureOnlyWhenTheFileExists) {
  for (bool present : {false, true}) {
    WindowRun run("@WIN_OPEN 0\n" + kIdle);
    if (present)
      WriteFileAtomic(run.dir.path() / "PANIC.BMP", render::EncodeBmp(render::Image(640, 480, false, kBlue)));
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    run.w().QuickButtonAction(*run.engine, 16);
    run.Frames(1);
    EXPECT_EQ(run.engine->shell().sub_screen, present ? SubScreen::Panic : SubScreen::None);
    // This point lies outside the window, so blue can come only from the panic picture.
    EXPECT_EQ(run.At(100, 100), present ? kBlue : kBlack);
    if (!present) continue;
    run.ClickAt(10, 10);
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
    EXPECT_FALSE(run.w().panic_shown());
    EXPECT_EQ(run.At(100, 100), kBlack);
  }
}

TEST(MessageWindow, ButtonsWaitWhileAnotherScreenIsOpen) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  // Action 4 would otherwise switch auto mode on, so the open screen alone must hold it back.
  run.engine->shell().sub_screen = SubScreen::SaveLoad;
  run.w().QuickButtonAction(*run.engine, 4);
  EXPECT_FALSE(run.engine->shell().auto_mode);
}

TEST(MessageWindow, PicturesComeBackAfterTheKitLostThem) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.kit.DeleteAllGraphs();
  // The graphics have to be reloaded before the next frame is drawn; the black background would
  // otherwise not tell a lost window from a closed one.
  run.engine->roles().display().ReloadGraphics(*run.engine);
  run.Frames(1);
  EXPECT_EQ(run.At(100, 400), kRed);
  EXPECT_EQ(run.At(445, 315), kGreen);
  EXPECT_EQ(run.At(535, 315), kGreen);
}

TEST(MessageWindow, SnapshotsHoldTheShownWindowAtItsOpacity) {
  struct Case {
    const char* script;
    uint8_t opacity;
    Pixel expected;
  } cases[] = {{"@WIN_OPEN 0\n", 255, kRed}, {"@WIN_OPEN 0\n", 128, MakePixel(128, 0, 0)}, {"", 255, kBlack}};
  for (const Case& c : cases) {
    WindowRun run(std::string(c.script) + kIdle, WindowPatches({{"default_window_opacity", c.opacity}}));
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    const render::Image* image = run.kit.SoftImage(run.g().ComposeSnapshot(*run.engine));
    ASSERT_NE(image, nullptr);
    // The alpha byte is forced to opaque so that only the colours are compared. Red at opacity 128
    // over black gives 255 × 128 / 255 = 128.
    EXPECT_EQ(image->At(100, 400) | 0xFF000000u, c.expected) << c.script << int{c.opacity};
  }
}

TEST(MessageWindow, FramesFromPartsKeepCornersAndTileEdgesAndInside) {
  render::Image parts(6, 6);
  for (int y = 0; y < 6; ++y) {
    // Each pixel holds its own coordinates, so a wrong colour in the result names the source pixel
    // it was taken from.
    for (int x = 0; x < 6; ++x) parts.At(x, y) = MakePixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255);
  }
  // The 2 × 2 corners stay at the ends, leaving 7 × 3 between them to tile with period 2. Column 8
  // takes source 2 + (8 - 2) % 2 = 2, the start of a tile cut short by the right corner. The
  // bottom corners begin at row 5, which takes source row 4.
  const render::Image frame = FrameFromParts(parts, 11, 7);
  struct Probe {
    int x, y, sx, sy;
  } probes[] = {{0, 0, 0, 0}, {1, 1, 1, 1},  {10, 6, 5, 5}, {9, 0, 4, 0},  // corners
                {2, 0, 2, 0}, {3, 0, 3, 0},  {4, 0, 2, 0},  {8, 3, 2, 3},  // top edge and inside tile
                {0, 4, 0, 2}, {10, 3, 5, 3}, {5, 5, 3, 4}};
  for (const Probe& p : probes) EXPECT_EQ(frame.At(p.x, p.y), parts.At(p.sx, p.sy)) << p.x << "," << p.y;
}

TEST(MessageWindow, AMissingChoiceButtonIsFramedFromTheGreySquare) {
  WindowRun run(kIdle);
  ASSERT_TRUE(run.Boot());
  // No choice button picture is supplied, so number 1 is generated at 500 × 40 with a
  // half-transparent grey inside, while number 2 stays unloaded.
  const WindowPicture& button = run.w().choice_button(1);
  ASSERT_TRUE(button.loaded());
  EXPECT_EQ(button.size(), (Size{500, 40}));
  EXPECT_EQ(button.image->At(250, 20), MakePixel(64, 64, 64, 128));
  EXPECT_FALSE(run.w().choice_button(2).loaded());
}

TEST(MessageWindow, StateDumpHasTheMessageObject) {
  WindowRun run("@WIN_OPEN 0\n" + kIdle);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  // The name goes in as Shift-JIS bytes and must come out of the dump converted. The search text
  // fixes key order and spacing too, so any change to the dump's format shows up here.
  run.w().SetSpeakerName(*run.engine, Sjis("ハル"), 0xFFFFFF);
  const std::string dump = DumpStateJson(*run.engine);
  EXPECT_NE(dump.find("\"message\": {\"lines\": [], \"rows\": [], \"name\": \"ハル\", "
                      "\"window_shown\": true, "
                      "\"text_appearing\": false, \"skip\": false, \"auto\": "
                      "0, \"backlog\": 0}"),
            std::string::npos)
      << dump;
}

}  // namespace
}  // namespace tsu::testing

namespace tsu::testing {
namespace {

// The golden frame: the window with a speaker's name box, a coloured line of text, a
// hovered and a plain quick button and the click-wait icon, drawn with the IPA Gothic face
// the project installs. TSUMUGI_UPDATE_GOLDEN=1 writes the file anew.
TEST(MessageWindowGolden, WindowWithNameTextAndButtons) {
  const Patches p{{"message_window", {20, 340, 24, 28, 560, 80, 21, 2, 22, 30, 16, -30}},
                  {"font_face", 1},  // the Gothic face
                  {"font_size", 20},
                  {"default_window_opacity", 220},
                  {"message_window_switch", window_switch::kCentredName},
                  {"name_text_offset", {0, -6}},
                  {"click_icon_offset", {570, 96}},
                  {"name_box_size", {140, 44}},
                  {"click_icon_frames", {2, 4}},
                  {"quick_button_xy[0]", {440, 96}},   // button 1
                  {"quick_button_xy[6]", {500, 96}}};  // button 4
  // Both frames of the icon strip are the same cyan, so the stored image does not depend on which
  // one is showing.
  const std::vector<Picture> pictures = {{"BACK", 640, 480, MakePixel(90, 60, 40)},
                                         {"sys_tw", 600, 120, MakePixel(20, 30, 80, 200)},
                                         {"sys_np", 140, 32, MakePixel(40, 60, 130, 235)},
                                         {"sys_clickw", 32, 16, kCyan},
                                         {"SYS_QB01A", 40, 16, kGreen},
                                         {"SYS_QB04B", 40, 16, kYellow},
                                         {"SYS_QB04A", 40, 16, kGreen}};
  WindowRun run("@WIN_OPEN 0\n>ハル\nようこそ、[C F80]紡ぎ[C FFF]の世界へ。\n" + kIdle, p, pictures);
  ASSERT_TRUE(run.Boot());
  // Both conditions are needed: the script must have reached the page wait and the text must have
  // finished appearing, or the frame would hold a partly typed line.
  for (int i = 0; i < 300 && (run.engine->shell().wait_state != WaitState::PageWait ||
                              run.engine->roles().message_window().PageTyping(*run.engine));
       ++i) {
    run.Frames(1);
  }
  ASSERT_FALSE(run.engine->roles().message_window().PageTyping(*run.engine));
  // The centre of button 4: 20 + 500 + 20 = 540 and 340 + 96 + 8 = 444. Its B picture is yellow,
  // so the hovered button differs from the plain green one.
  run.MoveTo(540, 444);
  run.Frames(2);
  ASSERT_EQ(run.w().hovered_button(), 4);
  // The two rectangles below follow from the patches: the text area at 20 + 24, 340 + 28 is 44,
  // 368, and the name box at 20 + 16, 340 - 30 is 36, 310. Moving the window or either offset
  // means changing them too.
  const render::Image& frame = run.kit.Screen();

  // The window, name box, buttons and icon are exact, and so is nearly all of the text.
  ExpectGoldenFrame(frame, "message_window.png", {{44, 368, 560, 80}, {36, 310, 140, 44}}, 60);
}

}  // namespace
}  // namespace tsu::testing
