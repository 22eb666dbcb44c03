// Transitions: capture, per-frame step math and the generated rule masks.
#include "engine/graphics/transition.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/graphics/rule_mask.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"

namespace tsu {
namespace {

// System values this family reads and sets (bank S).
constexpr int kForceWhileSkipping = SystemValue::kWaitsWhileSkipping;  // 3: transitions even while skipping
constexpr int kSpeedValue = SystemValue::kTransitionSpeed;             // speed modifier of types 11-24
constexpr int kStartedMark = SystemValue::kTransitionStarted;          // cleared when a transition starts

// The kit's draw screen is the game screen: the letterbox bars of the full-screen modes
// belong to the presentation, so the transition draws at (0, 0).
constexpr int kOriginX = 0;
constexpr int kOriginY = 0;

constexpr int kSoftEdge = 64;
constexpr int kHardEdge = 1;

constexpr int kStripeColumns = 32;
constexpr int kStripeRows = 24;

// Per speed modifier 0-4: the level step of the rule types (times k + 1), the stripes'
// reach per level as a fraction, and the iris radius per level.
constexpr std::array<int, 5> kRuleStep{8, 16, 4, 2, 1};
constexpr std::array<std::pair<int, int>, 5> kStripeReach{{{1, 1}, {3, 1}, {1, 2}, {1, 3}, {1, 4}}};
constexpr std::array<int, 5> kIrisGrowth{20, 40, 10, 5, 3};

// Speed modifiers outside 0-4 run at the normal speed.
size_t Speed(EngineContext& engine) {
  const int s = engine.vars().S(kSpeedValue);
  return s >= 0 && s <= 4 ? static_cast<size_t>(s) : 0;
}

// The generated mask a transition number builds when it starts, or -1.
int GeneratedMaskOf(int n) {
  switch (n) {
    case 15:
      return 0;
    case 14:  // builds it, but draws through the MASK rule
    case 16:
      return 1;
    case 19:
      return 2;
    case 20:
      return 3;
    case 21:
      return 5;
    case 22:
      return 8;
    case 23:
      return 9;
    case 24:
      return 7;
    default:
      return -1;
  }
}

bool IsRuleType(int type) {
  return (type >= 5 && type <= 10) || (type >= 14 && type <= 16) || (type >= 19 && type <= 24) ||
         type == Transitions::kMaskFade;
}

int StartLevel(int n) {
  switch (n) {
    case 11:
    case 12:
    case 13:
    case 17:
    case 18:
      return 0;
    default:
      return 255;
  }
}

int ScreenW(EngineContext& engine) { return engine.config().screen_width; }
int ScreenH(EngineContext& engine) { return engine.config().screen_height; }

// The mask image of a rule picture, stretched to the screen when its size differs (the
// mask draw covers only the pixels the mask has).
Handle MakeScreenMask(EngineContext& engine, Handle soft) {
  Kit& kit = engine.kit();
  const int w = ScreenW(engine), h = ScreenH(engine);
  const Size size = kit.SoftImageSize(soft);
  if (size.w <= 0 || size.h <= 0) return kNoHandle;
  if (size.w == w && size.h == h) return kit.MakeRuleMask(soft);
  render::Image fitted;
  if (const render::Image* image = kit.SoftImage(soft)) {
    fitted = FitRulePicture(*image, w, h);
  } else if (const render::PalettedImage* paletted = kit.PalettedSoftImage(soft)) {
    fitted = FitRulePicture(*paletted, w, h);
  }
  const Handle scratch = kit.AdoptSoftImage(std::move(fitted));
  const Handle mask = kit.MakeRuleMask(scratch);
  kit.DeleteSoftImage(scratch);
  return mask;
}

}  // namespace

bool Transitions::Start(EngineContext& engine, int n) {
  ShellState& sh = engine.shell();
  Variables& v = engine.vars();
  if (n == 4) {
    // No animation: the story pauses until the next frame.
    sh.step_counter1 = 0;
    sh.stop_after_step = true;
    return true;
  }
  if (n <= 0) return false;  // 0: the new state shows on the next frame; -1: nothing
  const bool skipping = sh.skip_mode || v.G(GlobalValue::kShortEffectsWhileSkipping) != 0;
  if (skipping && v.S(kForceWhileSkipping) == 0) return false;

  v.S(kStartedMark) = 0;
  Capture(engine);
  type_ = n;
  level_ = StartLevel(n);
  total_ = 0;
  if (n > kTimedCrossfade) {
    type_ = kTimedCrossfade;
    level_ = total_ = (n - kTimedCrossfade) * 100;
  }
  if (const int mask = GeneratedMaskOf(n); mask >= 0) MakeRuleMask(engine, mask);
  sh.playback_state = 2 - v.S(kForceWhileSkipping);
  return true;
}

bool Transitions::MaskFade(EngineContext& engine, int ms, Handle rule) {
  if (engine.shell().skip_mode) return false;
  SetRuleMask(engine, rule);
  Variables& v = engine.vars();
  v.S(kStartedMark) = 0;
  Capture(engine);
  type_ = kMaskFade;
  level_ = total_ = ms;
  engine.shell().playback_state = 2 - v.S(kForceWhileSkipping);
  return true;
}

void Transitions::SetRuleMask(EngineContext& engine, Handle rule) {
  Kit& kit = engine.kit();
  if (mask_rule_ != kNoHandle) kit.DeleteGraph(mask_rule_);
  mask_rule_ = rule == kNoHandle ? kNoHandle : MakeScreenMask(engine, rule);
}

void Transitions::MakeRuleMask(EngineContext& engine, int type) {
  Kit& kit = engine.kit();
  ReleaseGenerated(kit);
  const int w = ScreenW(engine), h = ScreenH(engine);
  generated_soft_ = kit.CreatePalettedSoftImage(w, h);
  render::PalettedImage* soft = kit.PalettedSoftImage(generated_soft_);
  if (soft == nullptr) return;
  *soft = NewGreyPicture(w, h);
  FillRuleMask(*soft, type, engine.random());
  generated_mask_ = kit.MakeRuleMask(generated_soft_);
}

// The transition's step of the frame: its level moves by the frame's periods, and it ends
// when the level runs out.
void Transitions::Advance(EngineContext& engine) {
  if (type_ == 0) return;
  const int k = engine.shell().frame_skip;
  const int w = ScreenW(engine), h = ScreenH(engine);
  bool ends = false;
  switch (type_) {
    case 1:
    case 2:
    case 3: {
      static constexpr std::array<int, 3> kStep{32, 16, 4};
      level_ -= kStep[static_cast<size_t>(type_ - 1)] * (k + 1);
      ends = level_ < 0 || (type_ != 2 && engine.kit().GraphSize(capture_).w <= 0);
      break;
    }
    case kTimedCrossfade:
      level_ -= 17;
      ends = level_ < 0 || total_ <= 0;
      break;
    case 11:
    case 12:
    case 13: {
      level_ += k + 1;
      const auto [num, den] = kStripeReach[Speed(engine)];
      const int r = level_ * num / den;
      ends = type_ == 12 ? r > h / kStripeRows + kStripeRows : r > w / kStripeColumns + kStripeColumns;
      break;
    }
    case 17:
    case 18:
      level_ += k + 1;
      ends = level_ * kIrisGrowth[Speed(engine)] > w * 3 / 5;
      break;
    default:
      // Numbers without an effect of their own show the new state on this frame.
      if (!IsRuleType(type_)) {
        ends = true;
        break;
      }
      level_ -= RuleStep(engine, k);
      // The skipped frames are used up by the slow hard wipe, not passed on to later animations.
      if (type_ == 10) engine.shell().frame_skip = 0;
      ends = level_ < 0 || (type_ == kMaskFade && total_ <= 0);
      break;
  }
  if (ends) Finish(engine);
}

int Transitions::RuleStep(EngineContext& engine, int k) const {
  switch (type_) {
    case 5:
      return 16 * (k + 1);
    case 6:
      return 8 * (k + 1);
    case 7:
      return 4 * (k + 1);
    case 8:
      return 16 * (k + 1);
    case 9:
      return 8 * (k + 1);
    case 10:
      return 4 + 8 * k;
    case kMaskFade:
      return 17;
    default:
      return kRuleStep[Speed(engine)] * (k + 1);
  }
}

void Transitions::Draw(EngineContext& engine) {
  if (type_ == 0) return;
  Kit& kit = engine.kit();
  switch (type_) {
    case 1:
    case 2:
    case 3:
      kit.SetBlend(level_);
      kit.DrawGraph(kOriginX, kOriginY, capture_, false);
      break;
    case kTimedCrossfade:
      kit.SetBlend(level_ * 255 / total_);
      kit.DrawGraph(kOriginX, kOriginY, capture_, false);
      break;
    case 11:
    case 12:
    case 13:
      DrawStripes(engine);
      break;
    case 17:
    case 18:
      DrawIris(engine);
      break;
    default:
      DrawRule(engine);
      break;
  }
  kit.SetBlend(255);
}

void Transitions::DrawRule(EngineContext& engine) {
  const bool hard = type_ >= 8 && type_ <= 10;
  const Handle mask = type_ <= 10 || type_ == kMaskFade || type_ == 14 ? mask_rule_ : generated_mask_;
  const int border = type_ == kMaskFade ? 255 - level_ * 255 / total_ : 255 - level_;
  engine.kit().DrawRuleGraph(kOriginX, kOriginY, capture_, mask, border, hard ? kHardEdge : kSoftEdge, false);
}

void Transitions::DrawStripes(EngineContext& engine) {
  Kit& kit = engine.kit();
  const int w = ScreenW(engine), h = ScreenH(engine);
  const auto [num, den] = kStripeReach[Speed(engine)];
  const int r = level_ * num / den;
  if (type_ == 12) {
    const int blocks = h / kStripeRows;
    for (int c = 0; c < blocks; ++c) {
      const int b = std::min(c + kStripeRows - r, kStripeRows);
      if (b <= 0) continue;
      const int y = c * kStripeRows;
      kit.DrawPartGraph(kOriginX, kOriginY + y, Rect{0, y, w, b}, capture_, false);
    }
    return;
  }
  const int blocks = w / kStripeColumns;
  for (int c = 0; c < blocks; ++c) {
    const int b = std::min(c + kStripeColumns - r, kStripeColumns);
    if (b <= 0) continue;
    const int x = type_ == 11 ? c * kStripeColumns : w - b - c * kStripeColumns;
    kit.DrawPartGraph(kOriginX + x, kOriginY, Rect{x, 0, b, h}, capture_, false);
  }
}

void Transitions::DrawIris(EngineContext& engine) {
  Kit& kit = engine.kit();
  const int w = ScreenW(engine), h = ScreenH(engine);
  const int r = level_ * kIrisGrowth[Speed(engine)];
  const int limit = w * 3 / 5;
  const int cx = w / 2, cy = h / 2;
  const bool keep_outside = type_ == 17;
  auto span = [&](int y, int x0, int x1) {
    if (x1 > x0) kit.DrawPartGraph(kOriginX + x0, kOriginY + y, Rect{x0, y, x1 - x0, 1}, capture_, false);
  };
  auto row = [&](int y, int m) {
    if (keep_outside) {
      span(y, 0, cx - m);
      span(y, w - (cx - m), w);
    } else {
      span(y, cx - m, cx + m);
    }
  };
  if (keep_outside && cy - r > 0) {
    kit.DrawPartGraph(kOriginX, kOriginY, Rect{0, 0, w, cy - r}, capture_, false);
    kit.DrawPartGraph(kOriginX, kOriginY + h + r - cy, Rect{0, h + r - cy, w, cy - r}, capture_, false);
  }
  // The midpoint walk over one octant; each step covers four rows.
  const int radius = keep_outside ? r : limit - r;
  int x = radius, i = 0, d = radius;
  while (i <= x) {
    if (i <= cy) {
      row(cy - i, std::min(x, cx));
      row(cy + i, std::min(x, cx));
    }
    if (x <= cy) {
      row(cy - x, std::min(i, cx));
      row(cy + x, std::min(i, cx));
    }
    d -= 2 * i - 1;
    i += 1;
    if (d < 0) {
      d += 2 * (x - 1);
      x -= 1;
    }
  }
}

void Transitions::RunFrames(EngineContext& engine) {
  while (running() && !engine.shell().quit_requested) engine.RunFrameNested();
}

void Transitions::Reset(EngineContext&) {
  capture_ = kNoHandle;
  mask_rule_ = kNoHandle;
  generated_soft_ = kNoHandle;
  generated_mask_ = kNoHandle;
}

void Transitions::Capture(EngineContext& engine) {
  Kit& kit = engine.kit();
  // A frame nobody saw left the back buffer an older page: draw what stands now.
  if (std::exchange(engine.shell().frame_unpainted, false)) engine.roles().display().RedrawFrame(engine);
  if (capture_ != kNoHandle) kit.DeleteGraph(capture_);
  const int w = ScreenW(engine), h = ScreenH(engine);
  capture_ = kit.MakeScreenCapture(Rect{kOriginX, kOriginY, w, h});
  if (kit.Graph(capture_) == nullptr) capture_ = kit.MakeScreenCapture(Rect{kOriginX, kOriginY, w, h});  // once more
}

void Transitions::Finish(EngineContext& engine) {
  Kit& kit = engine.kit();
  type_ = 0;
  level_ = 0;
  total_ = 0;
  engine.shell().playback_state = 0;
  if (capture_ != kNoHandle) kit.DeleteGraph(capture_);
  capture_ = kNoHandle;
  ReleaseGenerated(kit);
  engine.vars().S(kSpeedValue) = 0;
}

void Transitions::ReleaseGenerated(Kit& kit) {
  if (generated_mask_ != kNoHandle) kit.DeleteGraph(generated_mask_);
  if (generated_soft_ != kNoHandle) kit.DeleteSoftImage(generated_soft_);
  generated_mask_ = kNoHandle;
  generated_soft_ = kNoHandle;
}

}  // namespace tsu
