// The shake's per-frame offsets and the scroll's frame loop.
#include "engine/graphics/shake_scroll.h"

#include <algorithm>
#include <cstdint>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "kit/render/draw.h"

namespace tsu {

// --- Shake -------------------------------------------------------------------------------

void ScreenShake::Start(EngineContext& engine, int mode_byte, int amplitude, int duration) {
  // Mode byte 0 becomes kHorizontal, 1 kVertical and 2 kRandom; mode 0 is kept for no shake.
  mode_ = mode_byte + 1;
  amplitude_ = amplitude == 0 ? 10 : amplitude;
  if (duration == 0) duration = 80;
  // One count per 10 ms, or per 20 ms in skip mode, and three calls of Offsets per count. The
  // default 80 ms gives 8 counts, 24 frames; skipping halves that.
  total_ = duration / (engine.shell().skip_mode ? 20 : 10);
  // Durations too short for one count, and negative ones, still shake for 2 counts, or 6 frames.
  if (total_ <= 0) total_ = 2;
  remaining_ = total_;
  sub_ = 0;
  engine.shell().playback_state = 1;
}

void ScreenShake::StartContinuous(EngineContext& engine, int amplitude) {
  // A command's shake that held the story lets it go: this one never ends by itself.
  if (holding()) Finish(engine);
  mode_ = kContinuous;
  amplitude_ = amplitude;
  // A remaining_ of 0 makes holding() false and keeps Offsets from counting down, so this mode
  // lasts until it is stopped.
  total_ = remaining_ = sub_ = 0;
}

void ScreenShake::StopContinuous() {
  // A command's shake may have replaced the continuous one since; its mode differs, so it runs on.
  if (mode_ == kContinuous && remaining_ == 0) mode_ = kNone;
}

void ScreenShake::Stop(EngineContext& engine) {
  // Only a counted shake raised the playback flag. Finishing a continuous one could clear a flag
  // that something else had set.
  if (holding()) Finish(engine);
  mode_ = kNone;
}

void ScreenShake::Finish(EngineContext& engine) {
  mode_ = kNone;
  remaining_ = 0;
  sub_ = 0;
  // The flag is shared with the transitions and the picture-frame animation.
  if (!engine.transitions().running() && !engine.graphics().frame_animation_open()) engine.shell().playback_state = 0;
}

ShakeOffsets ScreenShake::Offsets(EngineContext& engine) {
  ShakeOffsets o;
  if (mode_ == kNone) return o;
  const int64_t a = amplitude_;
  auto random = [&]() -> int64_t {
    // Gives -a to a - 1. An amplitude of 0 or less gives 0 without drawing, which also avoids a
    // modulo by zero.
    return a > 0 ? static_cast<int64_t>(engine.random()() % static_cast<uint64_t>(2 * a)) - a : 0;
  };
  // Falls in a straight line with the counts left: amplitude 10 over 8 counts gives 10, 8, 7, 6,
  // 5, 3, 2, 1. A continuous shake has a total_ of 0 and keeps its full strength.
  auto decay = [&](int64_t v) { return static_cast<int>(total_ > 0 ? v * remaining_ / total_ : v); };
  switch (mode_) {
    case kHorizontal:
    case kVertical: {
      int v = decay(a);
      // Odd counts turn the sign, so the same shake swings 10, -8, 7, -6 and so on, three frames
      // at each value.
      if (remaining_ % 2 == 1) v = -v;
      (mode_ == kHorizontal ? o.shake.x : o.shake.y) = v;
      break;
    }
    case kRandom:
      o.shake.x = decay(random());
      o.shake.y = decay(random());
      break;
    case kContinuous:
      // The continuous shake goes into extra and not into shake, so the caller can apply it apart
      // from the offset of a command's shake.
      o.extra.x = static_cast<int>(random());
      o.extra.y = static_cast<int>(random());
      break;
    default:
      break;
  }
  // Counting comes after the offsets are worked out, so the first frame has full strength and the
  // last one still moves, though Finish has already released the story by the time it returns.
  if (remaining_ > 0 && ++sub_ > 2) {
    sub_ = 0;
    if (--remaining_ == 0) Finish(engine);
  }
  return o;
}

// --- Scroll ------------------------------------------------------------------------------

namespace {

// The window-menu items a scroll greys out (its frames read no menu).
constexpr const char* kMenuItems[] = {"セーブ", "ロード", "設定", "ゲーム終了", "回想終了", "タイトルへ戻る"};

struct ScrollPath {
  Point start;
  Point step;  // per pixel of progress
  int distance = 0;
  Point view;  // where the scroll ends, in picture pixels
};

bool PathOf(int direction, int pw, int ph, int w, int h, ScrollPath& path) {
  switch (direction) {
    case 0:
      // For a 640 x 960 picture on a 640 x 480 screen this starts at y = -480, showing the lower
      // half, and moves down 480 pixels to the top. Direction 2 goes the other way and ends with
      // the view at y = 480. A picture smaller than the screen gives a negative distance, so no
      // frame is drawn.
      path = {{0, h - ph}, {0, 1}, ph - h, {0, 0}};
      return true;
    case 1:
      path = {{w - pw, 0}, {1, 0}, pw - w, {0, 0}};
      return true;
    case 2:
      path = {{0, 0}, {0, -1}, ph - h, {0, std::max(0, ph - h)}};
      return true;
    case 3:
      path = {{0, 0}, {-1, 0}, pw - w, {std::max(0, pw - w), 0}};
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ShowScrollView(EngineContext& engine, const ScrollView& view) {
  Graphics& g = engine.graphics();
  Kit& kit = engine.kit();
  // The whole picture is shown first, and its pixels are then replaced by the cut-out under the
  // same name. If the load below fails, the background stays as this call left it.
  g.ShowBackground(engine, view.name, -1);
  if (view.at.x == 0 && view.at.y == 0) return true;  // the picture at the origin is that view
  const render::Image* picture = kit.SoftImage(g.LoadPicture(engine, view.name));
  if (!picture) return false;
  const int w = engine.config().screen_width, h = engine.config().screen_height;
  render::Image copy(w, h, false);
  render::CopyRect(copy.View(), picture->View(), {view.at.x, view.at.y, w, h}, 0, 0);
  g.AdoptBackgroundPicture(engine, std::move(copy), view.name);
  return true;
}

ScrollView ScrollPicture(EngineContext& engine, std::string_view name_in, int direction, int speed_code) {
  Kit& kit = engine.kit();
  Graphics& g = engine.graphics();
  const std::string name = SjisUpper(name_in);
  engine.roles().saves().MarkPictureSeen(engine, name);
  Size size;
  const Handle soft = g.LoadPicture(engine, name, &size);
  const int w = engine.config().screen_width, h = engine.config().screen_height;
  ScrollPath path;
  // Nothing has touched the background or the menu yet, so a missing picture or an unknown
  // direction can leave with an empty view.
  if (soft == kNoHandle || !PathOf(direction, size.w, size.h, w, h, path)) return {};
  const Handle graph = kit.MakeGraph(soft);
  // Kept in a local so that the menu is given back exactly when it was greyed, even if the screen
  // mode changes during the frames.
  const bool menu = engine.shell().screen_mode == 0;
  if (menu) {
    for (const char* item : kMenuItems) kit.EnableMenuItem(Sjis(item), false);
  }
  ScrollView view{name, path.view};
  // With the end view already in place, a break out of the loop needs no repair: the result is the
  // same as after a full scroll.
  ShowScrollView(engine, view);

  const int speed = 1 << std::clamp(speed_code, 0, 5);
  const Point origin = engine.input().picture_offset;
  int held = kit.MouseButtons();
  // The end position itself is not drawn here: 480 pixels at speed 32 stop after p = 448, and the
  // background supplies the last step.
  for (int p = 0; p < path.distance; p += speed) {
    const int buttons = kit.MouseButtons();
    // Only a bit that is down now and not in held counts as a press: held = 1 and buttons = 3
    // leave 2 and end the scroll.
    if ((buttons & ~held) != 0) break;
    held &= buttons;  // a button let go counts again when pressed
    kit.ClearScreen();
    kit.SetBlend(255);
    kit.DrawGraph(origin.x + path.start.x + path.step.x * p, origin.y + path.start.y + path.step.y * p, graph, false);
    engine.PaceFrameNested();
    if (engine.shell().quit_requested) break;
  }
  kit.DeleteGraph(graph);
  if (menu) engine.roles().system_screens().ReenableSystemMenu(engine);
  return view;
}

}  // namespace tsu
