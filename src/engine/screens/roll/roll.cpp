// The scrolling roll: its state, the script's pacing, the rising lines, the cross-fading
// pictures and the fade-out that returns to the game.
#include "engine/screens/roll/roll.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/script/variables.h"
#include "engine/sound/sound_system.h"
#include "engine/text/message_window.h"

namespace tsu {

namespace {
// Runs the roll as a clocked loop: RollScreen::Update lets the script step when allowed, the step
// hands in lines and pictures, UpdateRoll moves and fades them, and DrawRoll paints them. RollLine
// withdraws script_may_step_ and UpdateRoll grants it again once the period has passed, which
// paces the script. EndRoll starts the fade-out by setting ending_; each DrawRoll call then
// advances it, and the last one frees the graphs and returns the engine to Game mode.
constexpr int kDefaultRefreshRate = 60;
constexpr int kMusicFadeStep = 4;
constexpr int kLinePadding = 20;  // the text image's width beyond the text itself
constexpr int kFadeTopY = 128;    // lines fade out above this height
constexpr const char* kMaximizeItem = "最大化";
}  // namespace

void Roll::SetRollMode(EngineContext& ctx, int mode, int x, int period, int spacing) {
  if (mode != 0) {
    StartRoll(ctx, x, period, spacing);
  } else if (running_ && ending_ == 0) {
    // A stop is ignored once the fade-out runs, since setting ending_ to 1 again would restart it.
    EndRoll(ctx);
  }
}

void Roll::StartRoll(EngineContext& ctx, int x, int period, int spacing) {
  Kit& kit = ctx.kit();
  // Must come before the assign below, which overwrites the slots and would lose their graph
  // handles.
  FreeLines(kit);
  FreePictures(kit);
  centre_x_ = x;
  // Kept in tenths of a millisecond, like the step in UpdateRoll: a period of 100 becomes 1000,
  // and at 60 Hz each move adds 166, so the seventh move passes it.
  period_ = period * 10;
  // At least 1, because it divides the screen height below and is the height of each text image.
  line_height_ = std::max(1, spacing);
  script_may_step_ = true;
  next_line_ = 0;
  current_picture_ = 0;
  accumulator_ = 0;
  fast_ = hold_ = false;
  ending_ = 0;
  // One screen of lines plus ten spare slots, used as a ring: height 600 and spacing 40 give 25.
  lines_.assign(static_cast<size_t>(ctx.config().screen_height / line_height_ + 10), Line{});
  running_ = true;
  ctx.shell().SetEngineMode(EngineMode::ScrollRoll);
  ctx.vars().S(SystemValue::kMusicOnce) = 1;
  kit.EnableMenuItem(Sjis(kMaximizeItem), false);
}

void Roll::EndRoll(EngineContext& ctx) {
  // The drawable lines and pictures stay for the fade-out; nothing new joins them.
  ending_ = 1;
  if (auto* sound = dynamic_cast<SoundSystem*>(&ctx.roles().sound())) sound->FadeOutMusic(ctx, kMusicFadeStep);
  ctx.kit().EnableMenuItem(Sjis(kMaximizeItem), true);
}

void Roll::RollLine(EngineContext& ctx, const std::string& text_sjis) {
  // Withdrawn before the early returns, so an empty text also costs a full period and leaves a gap
  // in the column.
  script_may_step_ = false;
  if (ending_ != 0 || lines_.empty()) return;
  Kit& kit = ctx.kit();
  next_line_ = (next_line_ + 1) % lines_.size();
  Line& line = lines_[next_line_];
  kit.DeleteGraph(line.graph);
  line = Line{};
  if (text_sjis.empty()) return;
  const int font_size = ctx.config().message_font_size;
  // A full-width Shift-JIS character takes two bytes, so each byte counts as half the font size:
  // 10 bytes at size 24 give 120 + 20 = 140.
  const int width = static_cast<int>(text_sjis.size()) * font_size / 2 + kLinePadding;
  render::Image image(width, line_height_, true, 0);
  if (auto* window = dynamic_cast<MessageWindow*>(&ctx.roles().message_window()); window && font_size > 2) {
    window->atlas().DrawSizedText(text_sjis, 0, 0, image, render::MakePixel(255, 255, 255), font_size - 2, font_size);
  }
  line.graph = kit.MakeGraph(std::move(image));
  line.x = centre_x_ - width / 2;
  line.y = kStartY;
  // Steps of 2 from 1 land exactly on 255; from 0 they would reach 256.
  line.alpha = 1;
}

void Roll::RollPicture(EngineContext& ctx, const std::string& name) {
  Kit& kit = ctx.kit();
  // Reuses the slot of the older picture, while the one shown until now starts to fade. If the new
  // name fails to load, the slot stays empty and the old picture fades to nothing.
  current_picture_ = 1 - current_picture_;
  Picture& picture = pictures_[static_cast<size_t>(current_picture_)];
  kit.DeleteGraph(picture.graph);
  const Handle soft = ctx.graphics().LoadPicture(ctx, name);
  picture.graph = soft == kNoHandle ? kNoHandle : kit.MakeGraph(soft);
  picture.alpha = 0;
}

void Roll::HoldRoll(EngineContext&, int) { hold_ = true; }

void Roll::RollClick(EngineContext& ctx) {
  if (ctx.vars().E(kClearedFlag)) fast_ = true;
}

void Roll::UpdateRoll(EngineContext& ctx) {
  ShellState& sh = ctx.shell();
  const int refresh = ctx.vars().S(SystemValue::kRefreshRate);
  const int step = 10000 / (refresh > 0 ? refresh : kDefaultRefreshRate);
  // Skipped frames are made up as extra moves, and the counter is cleared so that they count once.
  int moves = 1 + sh.frame_skip;
  sh.frame_skip = 0;
  if (fast_ && ending_ == 0) moves = kFastMoves;
  Kit& kit = ctx.kit();
  for (int m = 0; m < moves; ++m) {
    accumulator_ += step;
    for (Line& line : lines_) {
      if (line.graph == kNoHandle) continue;
      // A hold stops only the rise; the fades and the script's clock go on.
      if (!hold_) line.y -= 1;
      if (line.alpha < 255) line.alpha += 2;
      // Overrides the fade-in near the top: y 127 gives 254, y 64 gives 128, and at 0 the line is
      // freed.
      if (line.y < kFadeTopY) line.alpha = line.y * 2;
      if (line.y <= 0) {
        kit.DeleteGraph(line.graph);
        line = Line{};
      }
    }
    for (int i = 0; i < 2; ++i) {
      Picture& p = pictures_[static_cast<size_t>(i)];
      p.alpha = i == current_picture_ ? std::min(255, p.alpha + 1) : std::max(0, p.alpha - 1);
    }
    if (accumulator_ > period_) {
      script_may_step_ = true;
      accumulator_ = 0;
    }
  }
  // The loop may just have granted a step, but the script must stay still during the fade-out.
  if (ending_ != 0) script_may_step_ = false;
}

void Roll::DrawRoll(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  // The fade-out is counted in draws, not in moves, so skipped frames do not shorten it.
  const int factor = ending_ != 0 ? kFadeFrames - ending_ : kFadeFrames;
  if (ending_ != 0) ++ending_;
  if (factor <= 0) {
    FreeLines(kit);
    FreePictures(kit);
    lines_.clear();
    running_ = false;
    ending_ = 0;
    script_may_step_ = false;
    ctx.ReloadPersistentImages(false);
    ShellState& sh = ctx.shell();
    sh.SetEngineMode(EngineMode::Game);
    sh.wait_state = WaitState::Running;
    ctx.vars().S(SystemValue::kMusicOnce) = 0;
    kit.SetBlend(255);
    return;
  }
  const Point o = ctx.input().picture_offset;
  for (const Picture& p : pictures_) {
    if (p.graph == kNoHandle) continue;
    kit.SetBlend(factor * p.alpha / 256);
    kit.DrawGraph(o.x, o.y, p.graph);
  }
  for (const Line& line : lines_) {
    if (line.graph == kNoHandle) continue;
    kit.SetBlend(factor * line.alpha / 256);
    kit.DrawGraph(o.x + line.x, o.y + line.y, line.graph);
  }
  kit.SetBlend(255);
}

void Roll::FreeLines(Kit& kit) {
  for (Line& line : lines_) {
    kit.DeleteGraph(line.graph);
    line = Line{};
  }
}

void Roll::FreePictures(Kit& kit) {
  for (Picture& p : pictures_) {
    kit.DeleteGraph(p.graph);
    p = Picture{};
  }
}

// --- The screen -----------------------------------------------------------------------

namespace {
Roll* RollOf(EngineContext& ctx) { return dynamic_cast<Roll*>(&ctx.roles().roll()); }
}  // namespace

InputResult RollScreen::MouseDown(EngineContext& ctx, int) {
  if (Roll* roll = RollOf(ctx)) roll->RollClick(ctx);
  return InputResult::kTaken;
}

void RollScreen::Update(EngineContext& ctx) {
  Roll* roll = RollOf(ctx);
  if (!roll) return;
  // A step that adds no line leaves the permission standing, so the next update runs another.
  if (roll->script_may_step()) ctx.roles().story().RunScriptStep(ctx);
  // The step may have left the roll's mode already (a script start from outside).
  if (ctx.shell().engine_mode == EngineMode::ScrollRoll) roll->UpdateRoll(ctx);
}

void RollScreen::Draw(EngineContext& ctx) {
  if (Roll* roll = RollOf(ctx)) roll->DrawRoll(ctx);
}

std::unique_ptr<Screen> MakeRollScreen(Roles& roles) {
  roles.Install(std::make_unique<Roll>());
  return std::make_unique<RollScreen>();
}

}  // namespace tsu
