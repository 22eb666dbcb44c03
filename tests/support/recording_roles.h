// Roles and screens that record what the shell asks of them, in order, over the engine's
// own: the spine and the input routing are tested without the subsystems behind them.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/graphics_display.h"
#include "engine/screens/basic/basic_screens.h"
#include "engine/script/interpreter_story.h"
#include "engine/shell/engine.h"

namespace tsu::testing {

struct Recorder {
  std::vector<std::string> calls;
  int script_steps = 0;
  bool voice_playing = false;
  bool run_startup = false;  // false: the spine runs without a title
  // Replaces the recorded script step ("step", ends the step) when set.
  std::function<Step(EngineContext&)> step;
  std::function<void(EngineContext&)> compose;

  bool Called(const std::string& name) const { return std::find(calls.begin(), calls.end(), name) != calls.end(); }
  int Count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
  void Log(std::string call) { calls.push_back(std::move(call)); }

  // Installs the recording roles, and recording screens for the exit panel and the
  // configuration screen.
  void Install(Engine& engine);
};

namespace recording {

struct Story : InterpreterStory {
  Recorder& r;
  explicit Story(Recorder& rec) : r(rec) {}
  void RunStartup(EngineContext& ctx) override {
    if (r.run_startup) InterpreterStory::RunStartup(ctx);
  }
  Step RunScriptStep(EngineContext& ctx) override {
    if (r.step) return r.step(ctx);
    ++r.script_steps;
    r.Log("step");
    return Step::kEndsStep;
  }
  void StartDroppedScript(EngineContext&, const std::string& name) override { r.Log("start " + SjisToUtf8(name)); }
};

struct Display : GraphicsDisplay {
  Recorder& r;
  explicit Display(Recorder& rec) : r(rec) {}
  void ComposeFrame(EngineContext& ctx) override {
    r.Log("compose");
    if (r.compose) r.compose(ctx);
  }
};

// Draws the face alone where the window would be, as the engine did before its window.
struct Window : NullMessageWindowRole {
  Recorder& r;
  explicit Window(Recorder& rec) : r(rec) {}
  void Draw(EngineContext& ctx) override { ctx.graphics().DrawFace(ctx); }
  Rect WindowRect(EngineContext& ctx) override {
    return {ctx.vars().S(SystemValue::kWindowX), ctx.vars().S(SystemValue::kWindowY), 0, 0};
  }
  void MouseMove(EngineContext&) override { r.Log("window-move"); }
  void Click(EngineContext&) override { r.Log("message-click"); }
  void EndPage(EngineContext&) override { r.Log("end-page"); }
  void Show(EngineContext&, int ms) override { r.Log("show-window " + std::to_string(ms)); }
  void QuickAction(EngineContext&, int n) override { r.Log("quick " + std::to_string(n)); }
};

struct Sound : NullSoundRole {
  Recorder& r;
  explicit Sound(Recorder& rec) : r(rec) {}
  void StopVoice(EngineContext&) override { r.Log("stop-voice"); }
  bool VoicePlaying(EngineContext&) override { return r.voice_playing; }
};

struct SystemScreens : NullSystemScreensRole {
  Recorder& r;
  explicit SystemScreens(Recorder& rec) : r(rec) {}
  void SetScreenMode(EngineContext&, int m) override { r.Log("screen-mode " + std::to_string(m)); }
  void OpenConfirmation(EngineContext&, ConfirmKind k) override {
    r.Log("confirm " + std::to_string(static_cast<int>(k)));
  }
  void OpenBacklog(EngineContext&, bool) override { r.Log("backlog"); }
};

struct Effects : NullEffectsRole {
  Recorder& r;
  explicit Effects(Recorder& rec) : r(rec) {}
  void UpdateMangaSymbols(EngineContext&) override { r.Log("manga"); }
};

// A screen that logs its clicks and updates as "<name>-click" and "<name>-update".
struct Screen : HoldingScreen {
  Recorder& r;
  std::string name;
  Screen(Recorder& rec, std::string n, Traits traits) : HoldingScreen(traits), r(rec), name(std::move(n)) {}
  InputResult MouseDown(EngineContext&, int) override {
    r.Log(name + "-click");
    return InputResult::kTaken;
  }
  void Update(EngineContext&) override { r.Log(name + "-update"); }
};

}  // namespace recording

inline void Recorder::Install(Engine& engine) {
  Roles& roles = engine.roles();
  roles.Install(std::make_unique<recording::Story>(*this));
  roles.Install(std::make_unique<recording::Display>(*this));
  roles.Install(std::make_unique<recording::Window>(*this));
  roles.Install(std::make_unique<recording::Sound>(*this));
  roles.Install(std::make_unique<recording::SystemScreens>(*this));
  roles.Install(std::make_unique<recording::Effects>(*this));
  using Traits = HoldingScreen::Traits;
  engine.screens().Register(Layer::kConfirmation, ConfirmKind::Exit,
                            std::make_unique<recording::Screen>(*this, "confirm", Traits{.follows_mouse = true}));
  engine.screens().Register(Layer::kSubScreen, SubScreen::Settings,
                            std::make_unique<recording::Screen>(
                                *this, "settings", Traits{true, InputResult::kTaken, InputResult::kAbsorbed}));
}

}  // namespace tsu::testing
