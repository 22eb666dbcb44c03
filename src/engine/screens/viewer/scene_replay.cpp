// Starts a scene replay and ends it, putting the story and its context back.
#include "engine/screens/viewer/scene_replay.h"

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/script/error_reporter.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {
// Plays one scene apart from the story. Start notes the interpreter's place and the game context
// before it switches scripts; End clears up what the scene left on screen and in sound, puts both
// back and hands out the origin. The kept place counts only while active_ is set. A failed Start
// restores the interpreter and leaves the members as they were.
constexpr int kSceneTransition = 3;
const char* const kEndReplayItem = "回想終了";
}  // namespace

void ShowBlankBackground(EngineContext& ctx, int transition) {
  // "S000" names the colour black: the empty scene between the room and a replay.
  ctx.graphics().ShowBackground(ctx, "S000", transition);
}

InterpreterSaveState PlaceAfterCommand(EngineContext& ctx) {
  Interpreter& in = ctx.interpreter();
  InterpreterSaveState state = in.SaveState();
  // The saved position is replaced by slot 0's present one, so going back does not run the opening
  // command again.
  state.pc = in.slot(0).pc;
  state.line = 0;  // the position itself, not the line, is the place
  return state;
}

bool SceneReplay::Start(EngineContext& ctx, const std::string& target, const ReplayOrigin& origin) {
  Interpreter& in = ctx.interpreter();
  // A scene started inside a replay keeps the first way back; otherwise End would return into the
  // replay, with context 2.
  const InterpreterSaveState back = active_ ? back_ : PlaceAfterCommand(ctx);
  const int context_before = active_ ? context_before_ : ctx.vars().S(SystemValue::kGameContext);
  std::string name = target;
  // The first dot alone becomes a colon: "A.B" is started as "A:B".
  if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = ':';
  in.ClearCallStack();
  if (name.empty() || !in.StartScript(name, true)) {
    if (name.empty()) ctx.reporter().Report(ErrorKind::kRuntime, Sjis("回想のスクリプトがない"));
    in.RestoreState(back);
    return false;
  }
  active_ = true;
  origin_ = origin;
  back_ = back;
  context_before_ = context_before;
  ctx.vars().S(SystemValue::kGameContext) = 2;
  ctx.vars().S(SystemValue::kWindowShown) = 0;
  ctx.roles().system_screens().ClearBacklog(ctx);
  ShowBlankBackground(ctx, kSceneTransition);
  // Added in screen mode 0 only, while End asks for its removal whatever the mode is by then.
  if (ctx.shell().screen_mode == 0) ctx.kit().AddMenuItem(Sjis(kEndReplayItem));
  ctx.shell().SetEngineMode(EngineMode::Game);
  ctx.shell().wait_state = WaitState::Running;
  return true;
}

std::optional<ReplayOrigin> SceneReplay::End(EngineContext& ctx) {
  if (!active_) {
    // The context is set to 0 even without a replay to end.
    ctx.vars().S(SystemValue::kGameContext) = 0;
    return std::nullopt;
  }
  active_ = false;
  ctx.kit().RemoveMenuItem(Sjis(kEndReplayItem));
  ctx.roles().sound().StopAll(ctx);
  ctx.roles().message_window().EndPage(ctx);
  ctx.roles().display().ResetForNewScript(ctx);
  ShowBlankBackground(ctx, 0);
  ctx.vars().S(SystemValue::kGameContext) = context_before_;
  // Without a restored place there is nothing to run on from, so the engine halts.
  if (!ctx.interpreter().RestoreState(back_)) ctx.shell().SetEngineMode(EngineMode::Halted);
  ctx.shell().wait_state = WaitState::Running;
  return origin_;
}

}  // namespace tsu
