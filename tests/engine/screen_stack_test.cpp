// The screen stack: which screen is in front on each layer, and the routing of input
// through the layers to the topmost screen that takes it.
#include "engine/core/screen_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/resources/resources.h"

namespace tsu {
namespace {

// Checks which screen the stack holds active on each layer and how clicks and mouse moves travel
// down through the layers. Probes stand in for real screens: each writes its name to a log shared
// by the test and gives a preset answer, so the log shows the route and the return value shows its
// end. The fixture's shell state decides which registered screen is active, so tests change shell
// between calls and clear the log before each new route.
struct Probe : Screen {
  std::string name;
  InputResult down;
  bool follows;
  std::vector<std::string>* log;
  Probe(std::string n, InputResult d, bool f, std::vector<std::string>* l)
      : name(std::move(n)), down(d), follows(f), log(l) {}
  InputResult MouseDown(EngineContext&, int) override {
    log->push_back(name);
    return down;
  }
  bool MouseMove(EngineContext&) override {
    log->push_back(name + " move");
    return follows;
  }
};

// The probes never reach the engine: a context with nothing behind it.
struct NullContext : EngineContext {
  // Both arguments are empty, and the overrides below do the least they can so that the class can
  // be created. The stack only hands this context on to the probes, which ignore it.
  NullContext() : EngineContext({}, {}) {}
  bool StartTitle() override { return false; }
  int RunFrameNested() override { return 0; }
  int PaceFrameNested() override { return 0; }
  void ResetToGame() override {}
  void NewGameReset() override {}
  void ReloadPersistentImages(bool) override {}
  std::optional<LoadedScript> LoadScriptEntry(std::string_view) override { return std::nullopt; }
  void DebugLog(int, const std::string&) override {}
  void OnMessageText(const std::string&) override {}
};

struct StackFixture : ::testing::Test {
  ShellState shell;
  // The stack follows later changes to shell, so shell must be declared before it: members are
  // built in this order and destroyed in reverse.
  ScreenStack stack{shell};
  std::vector<std::string> log;
  NullContext ctx;

  void Add(Layer layer, int key, const char* name, InputResult down, bool follows = false) {
    // The stack takes ownership of the probe, while the probe keeps a bare pointer to the
    // fixture's log. The key is the state value at which the screen becomes active on its layer.
    stack.Register(layer, key, std::make_unique<Probe>(name, down, follows, &log));
  }
};

TEST_F(StackFixture, EachLayerShowsTheScreenItsStateNames) {
  Add(Layer::kSubScreen, static_cast<int>(SubScreen::Settings), "settings", InputResult::kTaken);
  Add(Layer::kMode, static_cast<int>(EngineMode::Game), "game", InputResult::kTaken);
  // Registering a screen does not open it; the layer stays empty until the state names its key.
  EXPECT_EQ(stack.Active(Layer::kSubScreen), nullptr) << "no sub-screen is open";
  shell.sub_screen = SubScreen::Settings;
  EXPECT_NE(stack.Active(Layer::kSubScreen), nullptr);
  EXPECT_EQ(stack.Active(Layer::kMode), nullptr) << "the engine is halted";
  shell.SetEngineMode(EngineMode::Game);
  EXPECT_NE(stack.Active(Layer::kMode), nullptr);
  shell.sub_screen = SubScreen::Backlog;
  // Settings is still registered, but an unmatched state gives nullptr and does not fall back to
  // another screen of the layer.
  EXPECT_EQ(stack.Active(Layer::kSubScreen), nullptr) << "nothing registered for the backlog";
}

TEST_F(StackFixture, AClickGoesToTheTopmostScreenThatTakesIt) {
  shell.confirm_kind = ConfirmKind::Exit;
  shell.sub_screen = SubScreen::Settings;
  shell.SetEngineMode(EngineMode::Game);
  Add(Layer::kSystemMenu, 0, "menu", InputResult::kPass);
  Add(Layer::kConfirmation, static_cast<int>(ConfirmKind::Exit), "panel", InputResult::kPass);
  Add(Layer::kSubScreen, static_cast<int>(SubScreen::Settings), "settings", InputResult::kTaken);
  Add(Layer::kMode, static_cast<int>(EngineMode::Game), "game", InputResult::kTaken);
  EXPECT_EQ(stack.MouseDown(ctx, 1), InputResult::kTaken);
  // The menu and the panel pass the click on, settings takes it, and the game below never sees it.
  EXPECT_EQ(log, (std::vector<std::string>{"menu", "panel", "settings"}));

  log.clear();
  shell.sub_screen = SubScreen::None;
  EXPECT_EQ(stack.MouseDown(ctx, 1), InputResult::kTaken);
  // Closing the sub-screen in the state is enough to take it off the route, though it stays
  // registered.
  EXPECT_EQ(log, (std::vector<std::string>{"menu", "panel", "game"}));

  log.clear();
  // The range starts below the menu and the panel and ends above the game. Neither layer inside it
  // has an active screen, so the click passes and no probe is called.
  EXPECT_EQ(stack.MouseDown(ctx, 1, Layer::kSubScreen, Layer::kPlayback), InputResult::kPass)
      << "only the layers asked";
  EXPECT_TRUE(log.empty());
}

TEST_F(StackFixture, AnAbsorbedClickStopsTheRouting) {
  shell.playback_state = 1;
  shell.SetEngineMode(EngineMode::Game);
  Add(Layer::kPlayback, 1, "movie", InputResult::kAbsorbed);
  Add(Layer::kMode, static_cast<int>(EngineMode::Game), "game", InputResult::kTaken);
  // An absorbed click ends the route just as a taken one does, but the caller gets kAbsorbed back
  // and can tell the two apart.
  EXPECT_EQ(stack.MouseDown(ctx, 1), InputResult::kAbsorbed);
  EXPECT_EQ(log, (std::vector<std::string>{"movie"}));
}

TEST_F(StackFixture, MovesGoDownUntilAScreenHoldsTheMouse) {
  shell.sub_screen = SubScreen::Backlog;
  shell.SetEngineMode(EngineMode::Game);
  Add(Layer::kSubScreen, static_cast<int>(SubScreen::Backlog), "backlog", InputResult::kTaken, false);
  Add(Layer::kMode, static_cast<int>(EngineMode::Game), "game", InputResult::kTaken, true);
  // The backlog is told of the move and answers false, so the move goes on to the game, which
  // answers true; that becomes the result.
  EXPECT_TRUE(stack.MouseMove(ctx));
  EXPECT_EQ(log, (std::vector<std::string>{"backlog move", "game move"}));
  log.clear();
  // The same state gives false here because the range ends at the sub-screen, before the game that
  // would hold the mouse.
  EXPECT_FALSE(stack.MouseMove(ctx, Layer::kConfirmation, Layer::kSubScreen));
  EXPECT_EQ(log, (std::vector<std::string>{"backlog move"}));
}

}  // namespace
}  // namespace tsu
