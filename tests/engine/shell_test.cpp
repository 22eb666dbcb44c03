// The frame loop, its timing and the routing of input to the screen in front, run on
// the headless kit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/core/values.h"
#include "support/recording_roles.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

using testing::Recorder;
using testing::TitleRun;
using Patches = testing::ConfigPatches;

// Boots a title on the headless kit with the recorder in the engine's roles, then puts it in Game
// mode with game context 1. A test thus starts with an empty call list and counts what its own
// frames caused.
struct Fixture {
  Recorder recorder;  // outlives the engine, whose roles point at it
  TitleRun run;
  // Points into this same object, so a copied or moved Fixture would still aim at the old
  // recorder.
  Recorder* hooks = &recorder;

  explicit Fixture(const Patches& patches = {}) : run(patches) {
    // The roles go in before Boot, so start-up already runs against the recorder; the calls it
    // logs are dropped at the end of the constructor.
    recorder.Install(*run.engine);
    // EXPECT and not ASSERT: gtest's ASSERT macros return from the function, which a constructor
    // does not allow. After a failed boot the test therefore goes on.
    EXPECT_TRUE(run.engine->Boot());
    ShellState& s = run.engine->shell();
    s.SetEngineMode(EngineMode::Game);
    run.engine->vars().S(SystemValue::kGameContext) = 1;
    hooks->calls.clear();
  }
  ShellState& shell() { return run.engine->shell(); }
  // Stamps the event for the next frame to be presented, whatever frame the caller had set. Events
  // queued with no Frames call between them therefore land in the same frame, which some tests
  // rely on.
  void Event(InputEvent ev) {
    ev.frame = run.kit.PresentedFrames() + 1;
    run.kit.QueueEvent(ev);
  }
  void Key(int code, bool down) { Event({.kind = InputEvent::Kind::Key, .key = code, .on = down}); }
  // The press is run here, but the release is only queued for the frame after it. The caller has
  // to run one more frame, or the button stays down.
  void Click(int x, int y, int buttons = kButtonLeft) {
    Event({.kind = InputEvent::Kind::Down, .x = x, .y = y, .buttons = buttons});
    run.Frames(1);
    Event({.kind = InputEvent::Kind::Up, .x = x, .y = y, .buttons = buttons});
  }
  void Frames(int n) { run.Frames(n); }
};

TEST(FrameTiming, FrameSkipCountsWholePeriodsUpTo143Ms) {
  struct Case {
    uint32_t elapsed;
    int skip;
  };
  // The results are whole 16 ms periods, rounded down: 31 / 16 gives 1 and 143 / 16 gives 8. At
  // 144 ms it would be 9, but from there on the answer falls to 0, so a long stall is not caught
  // up.
  for (auto c :
       {Case{0, 0}, Case{15, 0}, Case{16, 1}, Case{31, 1}, Case{32, 2}, Case{143, 8}, Case{144, 0}, Case{1000, 0}}) {
    EXPECT_EQ(Engine::FrameSkipFor(c.elapsed), c.skip) << c.elapsed << " ms";
  }
}

TEST(FrameTiming, SlowFramesSetFrameSkipAndTheCounterAdvances) {
  Fixture f;
  uint32_t counter = f.shell().frame_counter;
  // 40 ms of work holds two whole 16 ms periods, hence a skip of 2; the 150 ms set below lies past
  // the 143 ms limit and gives 0.
  f.run.kit.SetWorkTime(40);
  f.Frames(1);
  EXPECT_EQ(f.shell().frame_skip, 2);
  f.run.kit.SetWorkTime(150);
  f.Frames(1);
  EXPECT_EQ(f.shell().frame_skip, 0);
  // The counter goes up by one per frame run, not by the periods skipped: two frames, plus 2.
  EXPECT_EQ(f.shell().frame_counter, counter + 2);
}

TEST(FrameTiming, TimedWaitHoldsTheStoryForSevenFramesWhileInputAndCompositionGoOn) {
  Fixture f;
  f.shell().timed_wait = 100;
  // With the settings open, the wait can be seen to hold the sub-screen's update as well as the
  // story.
  f.shell().sub_screen = SubScreen::Settings;
  int frames = 0;
  while (f.shell().timed_wait != 0) {
    // The x differs on each pass, so every frame of the wait has a mouse move to take in.
    f.Event({.kind = InputEvent::Kind::Move, .x = frames, .y = 5});
    f.Frames(1);
    ++frames;
  }
  // At 16 ms a frame, six frames make 96 ms and the seventh, at 112 ms, passes the 100 ms of the
  // wait.
  EXPECT_EQ(frames, 7);
  EXPECT_EQ(f.hooks->Count("compose"), 7);
  EXPECT_EQ(f.hooks->Count("step"), 0);
  EXPECT_FALSE(f.hooks->Called("settings-update"));
  EXPECT_FALSE(f.hooks->Called("manga"));
  // The settings have to be closed before the story can step again; the very next frame then runs
  // one step.
  f.shell().sub_screen = SubScreen::None;
  f.Frames(1);
  EXPECT_EQ(f.hooks->Count("step"), 1);
}

TEST(FrameTiming, ScriptStepsRunWithinTheBudgetAndStopOnYield) {
  Fixture f;
  Step result = Step::kNext;
  int steps = 0;
  // Stands in for the script: it returns whatever `result` holds at that moment, so the test can
  // switch from going on to yielding without installing a new hook.
  f.recorder.step = [&](EngineContext& e) {
    ++steps;
    e.kit().Tick();
    // The context hands out a plain Kit reference; the cast gets at the headless kit's clock, so
    // each step costs exactly 5 ms. The tick after the steps is 5, 10 and then 15 ms, and 15 is
    // over the budget.
    static_cast<HeadlessKit&>(e.kit()).AdvanceClock(5);
    return result;
  };
  f.Frames(1);
  // Steps of 5 ms that ask to go on run while the tick is within 12 ms of the frame start.
  EXPECT_EQ(steps, 3);
  steps = 0;
  // After one such step only 5 of the 12 ms are used, so it is the result that ends the frame's
  // steps and not the clock.
  result = Step::kEndsStep;
  f.Frames(1);
  EXPECT_EQ(steps, 1);
}

// Opens a confirmation and the settings over the game, then repeats the same click while closing
// the front one each time. The click has to reach the topmost screen and not the one behind it.
TEST(InputRouting, ConfirmationBeforeSubScreenBeforeMode) {
  Fixture f;
  f.shell().confirm_kind = ConfirmKind::Exit;
  f.shell().sub_screen = SubScreen::Settings;
  f.Click(10, 10);
  f.Frames(1);
  EXPECT_TRUE(f.hooks->Called("confirm-click"));
  EXPECT_FALSE(f.hooks->Called("settings-click"));

  // Without clearing, the calls of the click before would still be in the list and could satisfy
  // or break the checks that follow.
  f.hooks->calls.clear();
  f.shell().confirm_kind = ConfirmKind::None;
  f.Click(10, 10);
  f.Frames(1);
  EXPECT_TRUE(f.hooks->Called("settings-click"));
  EXPECT_FALSE(f.hooks->Called("message-click"));

  f.hooks->calls.clear();
  f.shell().sub_screen = SubScreen::None;
  f.Click(10, 10);
  f.Frames(1);
  EXPECT_TRUE(f.hooks->Called("message-click"));
}

TEST(InputRouting, AKeyPressedWithAnActingClickIsLost) {
  Fixture f;
  f.Key(scan::kA, true);
  // Queued with no frame run since the key, so both arrive together. The click wins, and the key
  // is not kept for the two frames that follow.
  f.Event({.kind = InputEvent::Kind::Down, .x = 10, .y = 10, .buttons = kButtonLeft});
  f.Frames(3);
  EXPECT_TRUE(f.hooks->Called("message-click"));
  EXPECT_FALSE(f.hooks->Called("quick 4"));
  // An acting frame skips the update: no script step ran in it.
  EXPECT_EQ(f.hooks->Count("step"), 2);
}

// Runs each key in a title of its own, with at most one disable switch set, and checks that it
// does its action or nothing at all.
TEST(InputRouting, KeysActUnlessDisabledOrOutOfContext) {
  struct Case {
    int code;
    int disable;  // the key_disable switch set, -1 = none
    int game_context;
    const char* expected;  // nullptr = nothing happens
  };
  // A, for example, acts in context 1, but not in context 0 nor with switch 2 set. L and W also
  // act in context 0. S and L share switch 1.
  const Case cases[] = {
      {scan::kA, -1, 1, "quick 4"},         {scan::kA, 2, 1, nullptr},
      {scan::kA, -1, 0, nullptr},           {scan::kS, -1, 1, "quick 5"},
      {scan::kS, -1, 2, nullptr},           {scan::kS, 1, 1, nullptr},
      {scan::kL, -1, 0, "quick 6"},         {scan::kL, 1, 1, nullptr},
      {scan::kR, -1, 1, "quick 10"},        {scan::kR, 3, 1, nullptr},
      {scan::kW, -1, 0, "screen-mode 2"},   {scan::kW, 0, 0, nullptr},
      {scan::kBackspace, -1, 1, "quick 3"}, {scan::kBackspace, -1, 0, nullptr},
      {scan::kPageUp, -1, 1, "backlog"},    {scan::kPageUp, 5, 1, nullptr},
  };
  for (const Case& c : cases) {
    Patches patches;
    if (c.disable >= 0) patches.push_back({"key_disable[" + std::to_string(c.disable) + "]", 1});
    // The switches are part of the configuration given at construction, so a new title is needed
    // per case.
    Fixture f(patches);
    // Replaces the context 1 that the Fixture has set.
    f.run.engine->vars().S(SystemValue::kGameContext) = c.game_context;
    f.Key(c.code, true);
    f.Frames(1);
    // Looks for any action and not just the key's own, so a disabled key that sets off a different
    // one fails too.
    bool acted = std::any_of(f.hooks->calls.begin(), f.hooks->calls.end(), [](const std::string& s) {
      return s.rfind("quick", 0) == 0 || s.rfind("screen-mode", 0) == 0 || s == "backlog";
    });
    if (c.expected) {
      EXPECT_TRUE(f.hooks->Called(c.expected)) << "key " << c.code;
    } else {
      EXPECT_FALSE(acted) << "key " << c.code << " should do nothing";
      EXPECT_TRUE(f.hooks->Called("step")) << "a key that did not act does not skip the update";
    }
  }
}

// The script's mirror of the skip mode (S8) is the script's: the player's Ctrl and a click
// that stops skipping leave it as it was.
TEST(InputRouting, CtrlHoldsSkipModeAndAClickWhileSkippingOnlyStopsIt) {
  Fixture f;
  // Reads the variable afresh at each call, so the checks see its value at that point.
  const auto mirror = [&] { return f.run.engine->vars().S(SystemValue::kSkipMirror); };
  f.Key(scan::kLCtrl, true);
  f.Frames(1);
  EXPECT_TRUE(f.shell().skip_mode);
  EXPECT_EQ(mirror(), 0);
  // Skipping by Ctrl lasts while the key is down: the release alone ends it in the next frame.
  f.Key(scan::kLCtrl, false);
  f.Frames(1);
  EXPECT_FALSE(f.shell().skip_mode);
  EXPECT_EQ(mirror(), 0);

  // Unlike Ctrl, this call also sets the mirror to 1. The click below then clears skip_mode but
  // leaves the 1, and it is used up by stopping the skip, so the message does not advance.
  f.run.engine->SetSkipMode(true);
  EXPECT_EQ(mirror(), 1);
  f.Click(10, 10);
  f.Frames(1);
  EXPECT_FALSE(f.shell().skip_mode);
  EXPECT_EQ(mirror(), 1);
  EXPECT_FALSE(f.hooks->Called("message-click"));
}

TEST(InputRouting, SpaceOrAClickShowsAHiddenWindow) {
  Fixture f;
  f.shell().sub_screen = SubScreen::WindowHidden;
  f.Key(scan::kSpace, true);
  f.Frames(1);
  EXPECT_EQ(f.shell().sub_screen, SubScreen::None);
  EXPECT_TRUE(f.hooks->Called("show-window 500"));

  f.hooks->calls.clear();
  // Space is let go and pressed again to get a new press. With the window back on screen, the same
  // key now does its ordinary action, quick 2.
  f.Key(scan::kSpace, false);
  f.Frames(1);
  f.Key(scan::kSpace, true);
  f.Frames(1);
  EXPECT_TRUE(f.hooks->Called("quick 2"));

  f.hooks->calls.clear();
  f.shell().sub_screen = SubScreen::WindowHidden;
  // The click that brings the window back is spent on that and must not also advance the message.
  f.Click(10, 10);
  f.Frames(1);
  EXPECT_EQ(f.shell().sub_screen, SubScreen::None);
  EXPECT_TRUE(f.hooks->Called("show-window 500"));
  EXPECT_FALSE(f.hooks->Called("message-click"));
}

TEST(InputRouting, WheelTowardThePlayerDoesNotEndAVoiceWaitButAClickDoes) {
  Fixture f;
  f.hooks->voice_playing = true;
  f.shell().wait_state = WaitState::VoiceWait;
  // A negative amount is a turn toward the player. Here it stops the voice but leaves the wait
  // standing, while in a page wait the same turn ends the wait.
  f.Event({.kind = InputEvent::Kind::Wheel, .amount = -1});
  f.Frames(2);
  EXPECT_EQ(f.shell().wait_state, WaitState::VoiceWait);
  EXPECT_TRUE(f.hooks->Called("stop-voice"));
  f.Click(10, 10);
  f.Frames(1);
  EXPECT_EQ(f.shell().wait_state, WaitState::Running);
}

TEST(InputRouting, WheelTowardThePlayerEndsAPageWait) {
  Fixture f;
  f.shell().wait_state = WaitState::PageWait;
  f.Event({.kind = InputEvent::Kind::Wheel, .amount = -1});
  f.Frames(1);
  EXPECT_EQ(f.shell().wait_state, WaitState::Running);
  EXPECT_TRUE(f.hooks->Called("end-page"));
}

TEST(InputRouting, MouseMoveIsDispatchedOnChangeAndEveryEighthFrame) {
  Fixture f;
  // Any 16 frames in a row hold exactly two eighth frames, so the count does not depend on how
  // many frames the start-up took. The mouse stands still, so no dispatch comes from a change.
  f.Frames(16);
  EXPECT_EQ(f.hooks->Count("window-move"), 2);
  f.hooks->calls.clear();
  f.Event({.kind = InputEvent::Kind::Move, .x = 3, .y = 4});
  f.Frames(1);
  EXPECT_EQ(f.hooks->Count("window-move"), 1);
  EXPECT_EQ(f.run.engine->input().mouse_x, 3);
}

TEST(InputRouting, DroppedFileStartsTheScriptOfItsName) {
  Fixture f;
  // Starts from a mode other than Game, so the check below proves that the drop itself switches
  // the mode.
  f.shell().SetEngineMode(EngineMode::Choice);
  f.Event({.kind = InputEvent::Kind::Drop, .text = "/home/author/scripts/Scene01.S"});
  f.Frames(1);
  // Folder and extension are cut off and the letter case is kept.
  EXPECT_TRUE(f.hooks->Called("start Scene01"));
  EXPECT_EQ(f.shell().engine_mode, EngineMode::Game);
  // The dropped file is taken once; if it stayed, a later frame could start the script again.
  EXPECT_FALSE(f.run.kit.DroppedFile().has_value());
}

// The three blocks cover policy 1, the unpatched configuration, where a resize stays and a menu
// item offers the way back, and policy 2, tried here with a window made smaller.
TEST(WindowSize, PolicyOneUndoesAResizeAndPolicyZeroOffersStandardSize) {
  {
    Fixture f(Patches{{"window_size_policy", 1}});
    f.run.kit.UserResize(1.5);
    f.Frames(1);
    EXPECT_EQ(f.run.kit.WindowScale(), 1.0);
  }
  {
    Fixture f;
    f.run.kit.UserResize(1.5);
    f.Frames(1);
    EXPECT_EQ(f.run.kit.WindowScale(), 1.5);
    auto items = f.run.kit.MenuItems();
    // The menu holds its texts in Shift-JIS, so the literal is converted before comparing; the
    // queued menu event takes it as UTF-8.
    EXPECT_NE(std::find(items.begin(), items.end(), Sjis("標準サイズ")), items.end());
    f.Event({.kind = InputEvent::Kind::Menu, .text = "標準サイズ"});
    f.Frames(1);
    EXPECT_EQ(f.run.kit.WindowScale(), 1.0);
    items = f.run.kit.MenuItems();
    // Back at scale 1.0 the item has nothing left to offer and is gone from the menu.
    EXPECT_EQ(std::find(items.begin(), items.end(), Sjis("標準サイズ")), items.end());
  }
  {
    Fixture f(Patches{{"window_size_policy", 2}});
    f.run.kit.UserResize(0.5);
    f.Frames(1);
    EXPECT_EQ(f.run.kit.WindowScale(), 1.0);
  }
}

TEST(WindowMenu, ItemsActInWindowModeOnly) {
  for (int mode : {0, 1, 2}) {
    // A new title per mode keeps the call list of one pass out of the next.
    Fixture f;
    f.shell().screen_mode = mode;
    f.Event({.kind = InputEvent::Kind::Menu, .text = "ゲーム終了"});
    f.Frames(1);
    EXPECT_EQ(f.hooks->Called("confirm 2"), mode == 0) << "screen mode " << mode;
  }
}

TEST(Entry, MissingConfigurationEndsSilently) {
  testing::TempDir dir;
  HeadlessKit kit;
  EngineOptions options;
  // Keeps the settings inside the temporary folder, so the run does not touch those of the
  // machine. The folder holds no configuration, and Run then returns 0 without a frame or a
  // message.
  options.settings_root = dir.path() / "settings";
  Engine engine(kit, dir.path(), options);
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(kit.PresentedFrames(), 0);
  EXPECT_TRUE(kit.MessageBoxes().empty());
}

TEST(Entry, ExceptionsAreShownInAMessageBox) {
  for (bool engine_error : {true, false}) {
    // Declared before the title so that it outlives the engine whose roles point at it.
    Recorder throwing;
    throwing.compose = [engine_error](EngineContext&) {
      // Both kinds of exception end Run with 1 and a single message box. The engine's own error
      // must have its text at the end of the box, after a colon.
      if (engine_error) throw EngineError("broken");
      throw std::logic_error("internal");
    };
    TitleRun run(Patches{{"screen_preset", 0}});
    throwing.Install(*run.engine);
    EXPECT_EQ(run.engine->Run(), 1);
    // ASSERT, because the next line indexes the first box.
    ASSERT_EQ(run.kit.MessageBoxes().size(), 1u);
    EXPECT_EQ(run.kit.MessageBoxes()[0].ends_with(": broken"), engine_error);
  }
}

TEST(Entry, BootOpensTheConfiguredScreenAndPresentsFor200Ms) {
  Recorder recorder;
  TitleRun run(Patches{{"screen_preset", 3}});
  recorder.Install(*run.engine);
  ASSERT_TRUE(run.engine->Boot());
  EXPECT_EQ(run.kit.Screen().width, 1280);
  EXPECT_EQ(run.kit.Screen().height, 720);
  // Twelve frames would make only 192 ms; the thirteenth brings it to 208.
  EXPECT_EQ(run.kit.PresentedFrames(), 13);  // 13 × 16 ms reach 200 ms
  EXPECT_TRUE(run.kit.Windowed());
}

TEST(Entry, ShutDownInFullScreenLeavesItAndRemembersIt) {
  Fixture f(Patches{{"title_id", "T"}, {"window_caption", "C"}});
  f.shell().screen_mode = 1;
  f.run.engine->ShutDown();
  EXPECT_TRUE(f.hooks->Called("screen-mode 0"));
  const auto& config = f.run.engine->config();
  // The fallback is 0, so the 1 can only come from a value that ShutDown stored. It has to be the
  // mode from before the switch to window mode.
  EXPECT_EQ(f.run.engine->settings().ReadInt("Software\\" + config.registry_key, config.registry_section, "CFG_SCR", 0),
            1);
}

TEST(Entry, SmallWorkAreaScalesTheWindow) {
  TitleRun run(Patches{{"screen_preset", 3}});
  // Set before Boot, which fits the window to it: 600 / 784 gives a scale of about 0.77.
  run.kit.SetWorkAreaHeight(600);
  ASSERT_TRUE(run.engine->Boot());
  EXPECT_DOUBLE_EQ(run.kit.WindowScale(), 600.0 / (720 + 64));
}

// Mixes in a whole pixel per step and depends on their order, so a box that moved changes the hash
// as well as one that changed colour. It serves to compare frames within these tests.
uint64_t Fnv1a(const render::Image& image) {
  uint64_t h = 1469598103934665603ull;
  for (render::Pixel p : image.pixels) h = (h ^ p) * 1099511628211ull;
  return h;
}

// Runs a title from start-up to 30 presented frames and returns one hash per frame. Colour comes
// from the engine's random numbers and position from the mouse, so seed and input both show in the
// picture.
std::vector<uint64_t> HashedRun(uint64_t seed) {
  Recorder recorder;
  TitleRun run({}, seed);
  recorder.compose = [](EngineContext& e) {
    Kit& kit = e.kit();
    kit.ClearScreen();
    auto colour = static_cast<render::Pixel>(e.random()());
    kit.SetBlend(128);
    kit.DrawBox({e.input().mouse_x, e.input().mouse_y, 40, 30}, colour);
    // Puts the blend back to full so that the half blend does not reach whatever is drawn next.
    kit.SetBlend(255);
  };
  recorder.Install(*run.engine);
  // The first event falls on frame 14, just after the 13 frames presented by the start-up.
  run.kit.SetInput(ParseInputScript("14 move 100 50\n16 click 200 100\n18 wheel 1\n").events);
  std::vector<uint64_t> hashes;
  run.kit.OnPresent([&](int, const render::Image& img) { hashes.push_back(Fnv1a(img)); });
  run.engine->Run([&] { return run.kit.PresentedFrames() < 30; });
  return hashes;
}

TEST(Headless, SameSeedAndInputGiveTheSameFrames) {
  auto a = HashedRun(7);
  EXPECT_EQ(a.size(), 30u);
  EXPECT_EQ(a, HashedRun(7));
  // Another seed has to change the pictures; otherwise the equality above would also hold for
  // frames that ignore the seed.
  EXPECT_NE(a, HashedRun(8));
}

TEST(Headless, InputScriptErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
  };
  for (auto c : {Case{"1 move 1 2\n2 jump\n", 2}, Case{"x move 1 2\n", 1}, Case{"# note\n\n3 key nokey down\n", 3},
                 Case{"1 click 1 2 sideways\n", 1}, Case{"1 wheel\n", 1}, Case{"0 move 1 1\n", 1}, Case{"after\n", 1},
                 Case{"after a\n1 shot ../up.png\n", 2}}) {
    auto script = ParseInputScript(c.text);
    EXPECT_FALSE(script.error.empty()) << c.text;
    EXPECT_EQ(script.error_line, c.line) << c.text;
  }
  auto ok = ParseInputScript("5 click 10 20 right # comment\n2 key 0x1D down\n3 menu ゲーム 終了\n");
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  // The events come out in frame order and not as written: the key of frame 2, the menu of frame
  // 3, then the click's press at 5 and its release at 6. The menu text keeps its inner space.
  ASSERT_EQ(ok.events.size(), 4u);
  EXPECT_EQ(ok.events[0].key, 0x1D);
  EXPECT_EQ(ok.events[1].text, "ゲーム 終了");
  EXPECT_EQ(ok.events[3].frame, 6);  // the click's button comes up a frame later
  EXPECT_EQ(ok.events[3].kind, InputEvent::Kind::Up);
  auto tap = ParseInputScript("4 tap 10 20\n");
  ASSERT_EQ(tap.events.size(), 2u);
  EXPECT_EQ(tap.events[1].frame, 4);  // a tap's button comes up before the same frame
  EXPECT_EQ(tap.events[1].kind, InputEvent::Kind::Up);
}

// Lines after `after SCRIPT` wait for the story to reach that script, the first time
// only, and count their frames from there; `shot` lines name the frame's picture.
TEST(Headless, AnchoredInputCountsFromTheScriptsStart) {
  auto script = ParseInputScript("2 move 5 5\nafter part\n3 move 30 40\n1 shot a.png\nafter other\n1 move 9 9\n");
  ASSERT_TRUE(script.error.empty()) << script.error;
  HeadlessKit kit;
  kit.SetInput(script.events);
  ASSERT_TRUE(kit.Start({}));
  std::vector<std::pair<std::string, int>> shots;
  // Notes the frame count at the moment of the picture, which shows which frame the anchored line
  // was counted to.
  kit.OnShot([&](const std::string& name, const render::Image&) { shots.emplace_back(name, kit.PresentedFrames()); });
  for (int i = 0; i < 10; ++i) kit.Present();
  EXPECT_EQ(kit.MousePosition(), (Point{5, 5}));
  EXPECT_TRUE(kit.InputExhausted());  // the anchored lines wait for the story
  kit.ReachAnchor("PART");
  kit.ReachAnchor("PART");  // reached again: nothing new
  kit.Present();
  EXPECT_EQ(kit.MousePosition(), (Point{5, 5}));
  kit.Present();
  EXPECT_EQ(kit.MousePosition(), (Point{30, 40}));  // ready for frame 13, the third after the anchor
  EXPECT_EQ(shots, (std::vector<std::pair<std::string, int>>{{"a.png", 11}}));
  // The move after `other` is still waiting, but its script is not reached and so it does not
  // count as input left.
  EXPECT_TRUE(kit.InputExhausted());
}

}  // namespace
}  // namespace tsu
