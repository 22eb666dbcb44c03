// Frame composition: the full-screen animations, the game layers in their fixed order
// with the retry of lost pictures, the screens and the layers of other subsystems through the screen stack and their
// roles, the running transition and the letterbox bars.
#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/graphics_config.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"

namespace tsu {

namespace {

// Composes one frame of the game. ComposeFrame runs with an advance pass, a draw pass or both:
// advancing moves animations, zoom, shake and lost pictures on, and drawing paints what that left
// behind. A full-screen movie or picture sequence replaces the whole frame; otherwise the engine
// mode picks either its own screen or GameLayers, and the sub-screen, panel, system menu and
// transition follow on top. State passes between the two through members such as animation_,
// background_, slots_ and frame_shake_, so an advance must come before the draw that shows its
// result.
constexpr int kDrawnBodyAge = 4;
constexpr int kDrawnPartAge = 8;
constexpr int kReloadedAge = 9;
// Length of one picture of a background frame animation, about 30 a second: 100 ms after the start
// gives 100 / 33 = 3, which is the file numbered 4.
constexpr int kFramePeriodMs = 33;

Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

// Only the prefix is converted here, so the name must already be in Shift_JIS when it is appended.
void ReportEngine(EngineContext& engine, const char* prefix_utf8, const std::string& name) {
  engine.reporter().Report(ErrorKind::kRuntime, Sjis(prefix_utf8) + name);
}

// The digit count picks the zero padding and is clamped to 1..5, so the table index stays within
// 0..4. With 3 digits, "op" and 7 the path ends in op007.JPG. Padding is a minimum width: number
// 100 with 2 digits is still written in full.
std::string FramePath(int digits, const std::string& name, int number) {
  static constexpr const char* kPatterns[] = {"tl_jpg\\%s%d.JPG", "tl_jpg\\%s%02d.JPG", "tl_jpg\\%s%03d.JPG",
                                              "tl_jpg\\%s%04d.JPG", "tl_jpg\\%s%05d.JPG"};
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, kPatterns[std::clamp(digits, 1, 5) - 1], name.c_str(), number);
  return buffer;
}

}  // namespace

// --- Full-screen animations ---------------------------------------------------------

void Graphics::StartMovieAnimation(EngineContext& engine, std::string_view name) {
  animation_.movie_name = std::string(name);
  // State 1 waits before opening. AdvanceMovieAnimation then goes through 2 (opened, waiting), 3
  // (playing), 4 (pausing), 5 (waiting to close) and 6 (waiting to delete the file) back to 0,
  // which means no movie.
  animation_.movie_state = 1;
  // The hold lasts until AdvanceMovieAnimation reaches state 0, on failure as well as at the end.
  // A new way out of the state machine must release it too, or the script stays held.
  engine.shell().HoldScript(kHeldByMovie, true);
  animation_.countdown = GraphicsConfigOf(engine.config()).movie_wait;
}

void Graphics::StartFrameAnimation(EngineContext& engine, std::string_view name) {
  const GraphicsConfig c = GraphicsConfigOf(engine.config());
  // Frees the picture of an earlier sequence that may still be open, since the handle is
  // overwritten next.
  engine.kit().DeleteGraph(animation_.frame_graph);
  animation_.frame_graph = kNoHandle;
  animation_.frames_name = std::string(name);
  // The rate doubles as the running flag: AdvanceFrameAnimation does nothing while it is 0.
  animation_.fps = c.frame_fps;
  animation_.digits = c.frame_digits;
  animation_.start = engine.kit().Tick();
  // No computed frame number equals -1, so the first advance is sure to load a picture.
  animation_.frame = -1;
  engine.shell().playback_state = 1;
}

void Graphics::RequestMovieSkip() {
  // A skip enters the closing states instead of going straight to 0, so the movie is still paused
  // and closed, its extracted file deleted and the script released. From state 4 on the closing is
  // already under way, and going back to 4 would start its waits again.
  if (animation_.movie_state >= 1 && animation_.movie_state <= 3) animation_.movie_state = 4;
}

// The common end of a picture sequence, reached from AdvanceFrameAnimation when the next picture
// cannot be loaded. Clearing fps is what stops further steps.
void Graphics::EndFrameAnimation(EngineContext& engine) {
  animation_.fps = 0;
  engine.kit().DeleteGraph(animation_.frame_graph);
  animation_.frame_graph = kNoHandle;
  animation_.frame = -1;
  engine.shell().playback_state = 0;
  engine.roles().system_screens().ReenableSystemMenu(engine);
}

// The movie's step of this frame; true while it stands in for the frame.
bool Graphics::AdvanceMovieAnimation(EngineContext& engine) {
  FullScreenAnimation& a = animation_;
  // Set again only at the bottom, for states that leave the switch by break. While the movie waits
  // to open or to play, the function returns true early with this false, so the frame is taken
  // over but DrawMovieAnimation paints nothing.
  a.movie_shown = false;
  if (a.movie_state == 0) return false;
  Kit& kit = engine.kit();
  const int wait = GraphicsConfigOf(engine.config()).movie_wait;
  switch (a.movie_state) {
    case 1: {
      // Decremented before the test: a wait of 10 opens the movie on the tenth step, and a wait of
      // 0 or 1 on the first.
      if (--a.countdown > 0) return true;
      fs::path path = engine.archives() ? engine.archives()->ExtractMedia(a.movie_name, false) : fs::path();
      a.movie = path.empty() ? kNoHandle : kit.OpenMovie(path.string());
      // No archives, an empty path and a failed open all end here. The script is released at once
      // and ComposeFrame goes on to compose a normal frame in the same call.
      if (a.movie == kNoHandle) {
        a.movie_state = 0;
        engine.shell().HoldScript(kHeldByMovie, false);
        return false;
      }
      a.movie_state = 2;
      a.countdown = wait * 5;
      engine.roles().sound().ApplyMovieVolume(engine, a.movie);
      return true;
    }
    case 2:
      if (--a.countdown <= 0) {
        kit.PlayMovie(a.movie);
        a.movie_state = 3;
      }
      return true;
    case 3:
      // Any state other than 1 counts as the end of playback, so a movie that stops for another
      // reason also moves on to closing.
      if (kit.MovieState(a.movie) != 1) a.movie_state = 4;
      break;
    // Pausing and closing are separate states. The handle stays valid through the wait in state 5,
    // so the last picture keeps being drawn until CloseMovie.
    case 4:
      kit.PauseMovie(a.movie);
      a.movie_state = 5;
      a.countdown = wait * 3;
      break;
    case 5:
      if (--a.countdown <= 0) {
        // The handle is reset together with the close, because DrawMovieAnimation still runs
        // during state 6 and uses it to decide whether there is anything to draw.
        kit.CloseMovie(a.movie);
        a.movie = kNoHandle;
        a.movie_state = 6;
        a.countdown = wait * 5;
      }
      break;
    case 6:
      if (--a.countdown <= 0) {
        // The extracted file goes only after the movie was closed and a further wait has passed,
        // never while the handle is in use.
        if (engine.archives()) engine.archives()->DeleteExtractedMedia();
        a.movie_state = 0;
      }
      break;
    default:
      a.movie_state = 0;
      break;
  }
  // The one exit for states that left the switch with 0, whether from the end of state 6 or from
  // an unknown state.
  if (a.movie_state == 0) {
    engine.shell().HoldScript(kHeldByMovie, false);
    return false;
  }
  a.movie_shown = true;
  return true;
}

void Graphics::DrawMovieAnimation(EngineContext& engine) {
  const FullScreenAnimation& a = animation_;
  if (!a.movie_shown || a.movie == kNoHandle) return;
  const Point o = engine.input().picture_offset;
  engine.kit().DrawStretchGraph({o.x, o.y, engine.config().screen_width, engine.config().screen_height}, a.movie,
                                false);
}

// The animation's step of this frame (its picture for the time); true while it stands in
// for the frame.
bool Graphics::AdvanceFrameAnimation(EngineContext& engine) {
  FullScreenAnimation& a = animation_;
  if (a.fps == 0) return false;
  Kit& kit = engine.kit();
  // The picture follows the clock, not the number of calls, so slow frames skip pictures. At 30
  // pictures a second, 500 ms gives 500 * 30 / 1000 = 15, which loads number 16. The product is
  // taken in 64 bits so that a long run cannot overflow it.
  const int frame = static_cast<int>(static_cast<int64_t>(kit.Tick() - a.start) * a.fps / 1000);
  if (frame != a.frame) {
    kit.DeleteGraph(a.frame_graph);
    a.frame_graph = kNoHandle;
    auto image = engine.archives() ? engine.archives()->LoadImageFile(FramePath(a.digits, a.frames_name, frame + 1))
                                   : std::nullopt;
    // The sequence has no stored length: the first number that fails to load ends it, a gap in the
    // middle included. Returning false lets the normal frame be composed in this same call.
    if (!image) {
      EndFrameAnimation(engine);
      return false;
    }
    a.frame_graph = kit.MakeGraph(std::move(*image));
    a.frame = frame;
  }
  return true;
}

void Graphics::DrawFrameAnimation(EngineContext& engine) {
  const Point o = engine.input().picture_offset;
  engine.kit().DrawStretchGraph({o.x, o.y, engine.config().screen_width, engine.config().screen_height},
                                animation_.frame_graph, false);
}

// --- The frame ----------------------------------------------------------------------

void Graphics::ComposeFrame(EngineContext& engine, FramePass pass) {
  Kit& kit = engine.kit();
  const ScreenStack& screens = engine.screens();
  if (pass.draw) {
    kit.SetBlend(255);
    kit.SetBrightness(255, 255, 255);
  }
  // The game layers clear the screen themselves unless an opaque background covers it.
  const EngineMode mode = engine.shell().engine_mode;
  const bool game_layers = engine.shell().sub_screen != SubScreen::Panic &&
                           (mode == EngineMode::Game || mode == EngineMode::Choice || mode == EngineMode::Halted);
  const Screen* sub = screens.Active(Layer::kSubScreen);
  // A sub-screen that hides the game suppresses GameLayers in both passes, so background, zoom and
  // sprite steps stand still under it as well.
  const bool covered = game_layers && sub && sub->CoversGame();
  if (pass.draw && (!game_layers || movie_animation_running() || frame_animation_open())) kit.ClearScreen();
  // A movie or an animation in front stands in for the frame.
  bool movie = movie_animation_running(), frames = !movie && frame_animation_open();
  if (pass.advance) {
    movie = AdvanceMovieAnimation(engine);
    frames = !movie && AdvanceFrameAnimation(engine);
  }
  if (movie || frames) {
    if (pass.draw) {
      if (movie) DrawMovieAnimation(engine);
      if (frames) DrawFrameAnimation(engine);
      DrawLetterbox(engine);
    }
    // Leaving here keeps the layers, the screens over them and the running transition from being
    // stepped or drawn while the animation has the frame.
    return;
  }
  auto draw = [&](Layer layer) { screens.Frame(engine, layer, pass); };
  // The panic screen stands in for the mode's screen.
  const bool panic = engine.shell().sub_screen == SubScreen::Panic;
  if (panic) {
    draw(Layer::kSubScreen);
  } else {
    switch (mode) {
      case EngineMode::ClickMap:
      case EngineMode::Battle:
      case EngineMode::Viewer:
      case EngineMode::SelectionTree:
        draw(Layer::kMode);
        break;
      case EngineMode::ScrollRoll:
        draw(Layer::kMode);
        // This mode returns before the sub-screen, the menus and the transition, so it has to draw
        // the bars itself.
        if (pass.draw) DrawLetterbox(engine);
        return;
      case EngineMode::Halted:
      case EngineMode::Game:
      case EngineMode::Choice:
        if (!covered) GameLayers(engine, pass);
        break;
    }
  }
  // Screens over the game, bottom layer first: the sub-screen, the panel, the system menu.
  if (!panic) draw(Layer::kSubScreen);
  draw(Layer::kConfirmation);
  draw(Layer::kSystemMenu);
  // The transition is stepped after every layer has advanced and drawn after every layer is
  // painted, so it covers the finished picture. The blend is reset afterwards for whatever draws
  // next.
  if (pass.advance) engine.transitions().Advance(engine);
  if (pass.draw) {
    engine.transitions().Draw(engine);
    kit.SetBlend(255);
    DrawLetterbox(engine);
  }
}

// Draws from back to front, so the order of the calls is the stacking order. With both passes set,
// the background and sprites advance before anything is painted, which lets the draw code skip a
// missing picture instead of loading it.
void Graphics::GameLayers(EngineContext& engine, FramePass pass) {
  Kit& kit = engine.kit();
  Roles& roles = engine.roles();
  Variables& v = engine.vars();
  const Point origin = engine.input().picture_offset;
  if (pass.advance) {
    // The shake is taken once per advance and kept in frame_shake_, so a draw without an advance
    // repeats the same offsets instead of moving the picture again.
    frame_shake_ = roles.effects().FrameShake(engine);
    AdvanceZoom(engine);
    AdvanceBackground(engine);
    AdvanceSprites(engine);
  }
  const ShakeOffsets shake = frame_shake_;
  const Point at = Add(origin, shake.shake);
  if (pass.draw) {
    DrawBackground(engine, origin, shake.shake, shake.extra);
    DrawObjects(engine, 1, at);
    roles.effects().DrawMangaSymbols(engine, 0);
    // A count of -1 means the slots hold freely placed chars, drawn with their own alpha and zoom.
    // Any other count means a sprite layout.
    if (sprite_count_ == -1) {
      DrawChars(engine, at);
    } else {
      DrawSprites(engine, at);
    }
    roles.effects().DrawMangaSymbols(engine, 1);
    // The overlay's position value selects one of three depths: 1 directly above the background
    // (in DrawBackground), 0 here above the sprites, 2 above the message window. Any other value
    // leaves it undrawn.
    if (v.S(SystemValue::kOverlayPosition) == 0) DrawOverlay(engine, at);
    DrawObjects(engine, 2, at);
  }
  const SubScreen sub = engine.shell().sub_screen;
  MessageWindowRole& window = roles.message_window();
  // Under either backlog screen the message window and quick buttons are neither stepped nor
  // drawn, but the click-wait icon below still is.
  if (sub != SubScreen::Backlog && sub != SubScreen::BacklogPanel) {
    window.Frame(engine, pass);
    if (pass.advance) window.AdvanceQuickButtons(engine);
    if (pass.draw) window.DrawQuickButtons(engine);
    // The title-specific overlay is the battle's, drawn by its own screen in its mode.
  }
  if (pass.advance) window.AdvanceClickWaitIcon(engine);
  if (!pass.draw) return;
  window.DrawClickWaitIcon(engine);
  DrawObjects(engine, 3, at);
  if (v.S(SystemValue::kOverlayPosition) == 2) DrawOverlay(engine, at);
  if (engine.shell().engine_mode == EngineMode::Choice) roles.choices().DrawButtons(engine);
  kit.SetBlend(255);
}

// A zoomed background moves one step towards its target each frame it is shown.
void Graphics::AdvanceZoom(EngineContext& engine) {
  Variables& v = engine.vars();
  const int32_t kind = v.S(SystemValue::kBackgroundKind);
  if ((kind != kBgZoomed && kind != kBgZoomRelease) || v.S(SystemValue::kZoomSteps) <= 0) return;
  v.S(SystemValue::kZoomCx) += v.S(SystemValue::kZoomStepX);
  v.S(SystemValue::kZoomCy) += v.S(SystemValue::kZoomStepY);
  v.S(SystemValue::kZoom) += v.S(SystemValue::kZoomStepZ);
  // The added steps may not land exactly on the target, so the last one sets the centre to it. The
  // zoom factor keeps its summed value. Once the count is 0 the early return above holds the
  // picture still.
  if (--v.S(SystemValue::kZoomSteps) == 0) {
    v.S(SystemValue::kZoomCx) = v.S(SystemValue::kZoomTx);
    v.S(SystemValue::kZoomCy) = v.S(SystemValue::kZoomTy);
  }
}

// The background's steps of the frame: a looping movie starts again, a frame animation
// takes the picture for the time, and a picture or part lost since it was placed is
// reported and loaded again.
void Graphics::AdvanceBackground(EngineContext& engine) {
  Kit& kit = engine.kit();
  switch (engine.vars().S(SystemValue::kBackgroundKind)) {
    case kBgZoomed:
    case kBgZoomRelease:
      break;
    case kBgMovie:
      if (background_.movie != kNoHandle && background_.movie_loop && kit.MovieState(background_.movie) != 1) {
        kit.SeekMovie(background_.movie, 0);
        kit.PlayMovie(background_.movie);
      }
      break;
    case kBgFrames: {
      int frame = static_cast<int>((kit.Tick() - background_.frames_start) / kFramePeriodMs);
      // At the end the clock restarts from now. With 30 pictures the wrap comes at 990 ms, and any
      // time beyond that is dropped rather than carried into the next round.
      if (frame >= background_.frame_count) {
        background_.frames_start = kit.Tick();
        frame = 0;
      }
      if (frame != background_.frame && engine.archives()) {
        char path[400];
        std::snprintf(path, sizeof path, "tl_jpg\\%s %07d.JPG", background_.frames_name.c_str(), frame + 1);
        if (auto image = engine.archives()->LoadImageFile(path)) {
          kit.DeleteGraph(background_.frame_graph);
          background_.frame_graph = kit.MakeGraph(std::move(*image));
        }
        // Updated even when the load failed, so a missing picture leaves the previous one showing
        // and is not asked for again until the frame number changes.
        background_.frame = frame;
      }
      break;
    }
    default: {
      // The main picture is only reported here; the reload below is for the parts.
      if (kit.GraphSize(background_.graph).w <= 0 && !background_.name.empty()) {
        ReportEngine(engine, "描画エラー:", background_.name);
      }
      for (BackgroundLayer::Part& part : background_.parts) {
        if (background_parts_.Holding(part.index, part.name) || part.name.empty()) continue;
        ReportEngine(engine, "描画リトライ:", part.name);
        part.index = background_parts_.Load(engine, part.name);
        background_parts_.SetAge(part.index, kReloadedAge);
        // A part that still cannot be held loses its name, and the test at the top of the loop
        // then passes over it, so it is not reported and loaded on every frame.
        if (!background_parts_.Holding(part.index, part.name)) part.name.clear();
      }
      break;
    }
  }
}

void Graphics::DrawBackground(EngineContext& engine, Point origin, Point shake, Point extra) {
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  const int w = engine.config().screen_width, h = engine.config().screen_height;
  kit.SetBlend(255);
  const int32_t kind = v.S(SystemValue::kBackgroundKind);
  // The other kinds may leave areas open and start from a cleared screen. The plain kinds clear
  // only what their picture does not cover, further down.
  if (kind != kBgPlain && kind != kBgZoomRequested) kit.ClearScreen();
  switch (kind) {
    case kBgZoomed:
    case kBgZoomRelease: {
      // Zoom and centre carry 8 fraction bits, and the zoom counts in thousandths. On a 1280 wide
      // screen with a 1280 wide picture centred at 640, zoom 1000 gives x1 = 0 and x2 = 1280,
      // while zoom 2000 gives -640 and 1920. The 64-bit values keep the products from overflowing.
      const int64_t z = v.S(SystemValue::kZoom) >> 8, cx = v.S(SystemValue::kZoomCx) >> 8,
                    cy = v.S(SystemValue::kZoomCy) >> 8;
      const int64_t pw = v.S(SystemValue::kZoomW), ph = v.S(SystemValue::kZoomH);
      const int x1 = static_cast<int>(z * -cx / 1000 + w / 2), y1 = static_cast<int>(z * -cy / 1000 + h / 2);
      const int x2 = static_cast<int>((pw - cx) * z / 1000 + w / 2),
                y2 = static_cast<int>((ph - cy) * z / 1000 + h / 2);
      const Point o = Add(origin, shake);
      kit.DrawStretchGraph({o.x + x1, o.y + y1, x2 - x1, y2 - y1}, background_.zoom_graph, false);
      break;
    }
    case kBgMovie:
      if (background_.movie != kNoHandle) kit.DrawStretchGraph({origin.x, origin.y, w, h}, background_.movie, false);
      break;
    case kBgFrames:
      kit.DrawStretchGraph({origin.x, origin.y, w, h}, background_.frame_graph, false);
      break;
    default: {
      // The extra shake offset moves only this kind of background; objects, sprites and overlay
      // take the plain shake.
      const Point o = Add(Add(origin, shake), extra);
      const Rect covered{o.x, o.y, background_.width, background_.height};
      const Rect screen{0, 0, kit.ScreenSize().w, kit.ScreenSize().h};
      const bool pictured = kit.GraphSize(background_.graph).w > 0;
      if (!pictured) {
        kit.ClearScreen();
      } else if (const Rect shown = covered.Intersect(screen); shown != screen) {
        // Only the strips the picture leaves open: a shaken background moves every frame.
        const render::Pixel black = render::MakePixel(0, 0, 0);
        if (shown.w <= 0 || shown.h <= 0) {
          kit.ClearScreen();
        } else {
          // The strips are top, bottom, left and right of the visible part. A 1280x720 picture
          // shifted to (10, -5) on a screen of that size shows as {10, 0, 1270, 715}: the left
          // strip is 10 wide, the bottom one 5 high, and the other two are empty.
          kit.DrawBox({0, 0, screen.w, shown.y}, black);
          kit.DrawBox({0, shown.y + shown.h, screen.w, screen.h - shown.y - shown.h}, black);
          kit.DrawBox({0, shown.y, shown.x, shown.h}, black);
          kit.DrawBox({shown.x + shown.w, shown.y, screen.w - shown.x - shown.w, shown.h}, black);
        }
      }
      if (pictured) kit.DrawGraph(o.x, o.y, background_.graph, false);
      for (const BackgroundLayer::Part& part : background_.parts) {
        // Looked up by index and name together, so a cache entry that now holds another picture is
        // not drawn in this part's place.
        if (const PartEntry* e = background_parts_.Holding(part.index, part.name)) {
          kit.DrawGraph(o.x + part.at.x, o.y + part.at.y, e->graph);
        }
      }
      break;
    }
  }
  if (v.S(SystemValue::kOverlayPosition) == 1) DrawOverlay(engine, Add(origin, shake));
}

void Graphics::DrawOverlay(EngineContext& engine, Point at) {
  if (overlay_graph_ == kNoHandle) return;
  engine.kit().SetBlend(255);
  engine.kit().DrawGraph(at.x, at.y, overlay_graph_);
}

// Each slot has its fields in a row in the system variables: layer, x, y and blend. Only slots
// whose first field equals the asked layer are drawn, in slot order, so a higher slot covers a
// lower one.
void Graphics::DrawObjects(EngineContext& engine, int layer, Point at) {
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  for (int i = 0; i < kObjectSlots; ++i) {
    const int base = SystemValue::kObjects + i * kObjectFields;
    if (v.S(base) != layer) continue;
    kit.SetBlend(v.S(base + 3));
    kit.DrawGraph(at.x + v.S(base + 1), at.y + v.S(base + 2), objects_[static_cast<size_t>(i)].graph);
  }
  kit.SetBlend(255);
}

const PartEntry* Graphics::SlotBody(EngineContext& engine, SpriteSlot& s) {
  const PartEntry* e = sprite_bodies_.Holding(s.body, s.body_name);
  if (!e && !s.body_name.empty()) {
    // The body's entry aged out or went to another picture since it was placed.
    ReportEngine(engine, "描画リトライ:", s.body_name);
    s.body = sprite_bodies_.Load(engine, s.body_name);
    sprite_bodies_.SetAge(s.body, kReloadedAge);
    e = sprite_bodies_.Holding(s.body, s.body_name);
    // The whole slot is emptied, parts included. Callers must therefore test the returned pointer
    // before using the slot any further.
    if (!e) s = SpriteSlot{};  // reported once by the load; not retried every frame
  }
  return e;
}

void Graphics::AdvanceSlotParts(EngineContext& engine, SpriteSlot& s) {
  // Parts start at 1 because the body is kept apart in s.body. The second bound keeps a larger
  // part count from running past the slot's arrays. Unlike a lost body, a lost part gives up only
  // its own name.
  for (int p = 1; p < s.part_count && p < kSpriteSetLines; ++p) {
    const size_t k = static_cast<size_t>(p);
    const PartEntry* e = sprite_parts_.Holding(s.parts[k], s.part_names[k]);
    if (!e && !s.part_names[k].empty()) {
      ReportEngine(engine, "描画リトライ:", s.part_names[k]);
      s.parts[k] = sprite_parts_.Load(engine, s.part_names[k]);
      sprite_parts_.SetAge(s.parts[k], kReloadedAge);
      e = sprite_parts_.Holding(s.parts[k], s.part_names[k]);
      if (!e) s.part_names[k].clear();
    }
    if (e) sprite_parts_.SetAge(s.parts[k], kDrawnPartAge);
  }
}

// The sprites' steps of the frame, in their drawing order: a body or part lost since it was
// placed is reported and loaded again, and each shown picture's cache age is renewed.
void Graphics::AdvanceSprites(EngineContext& engine) {
  if (sprite_count_ == -1) {
    for (SpriteSlot& s : slots_) {
      if (s.part_count == 0) continue;
      // Renewing the age of each shown picture keeps it from aging out of the cache while it is on
      // screen. Chars have no parts to renew, in line with DrawChars.
      if (SlotBody(engine, s)) sprite_bodies_.SetAge(s.body, kDrawnBodyAge);
    }
    return;
  }
  const int n = std::clamp(sprite_count_, 0, kSpriteSlots);
  if (n == 0) return;
  const auto order = SpriteDrawOrder(n, engine.vars().S(SystemValue::kSpriteOrder));
  for (int k = 0; k < n; ++k) {
    SpriteSlot& s = slots_[static_cast<size_t>(order[static_cast<size_t>(k)])];
    // SlotBody may have emptied the slot, so a null result must skip both the age and the parts.
    if (s.part_count == 0 || !SlotBody(engine, s)) continue;
    sprite_bodies_.SetAge(s.body, kDrawnBodyAge);
    AdvanceSlotParts(engine, s);
  }
}

void Graphics::DrawSlotParts(EngineContext& engine, const SpriteSlot& s, int x, int y) {
  for (int p = 1; p < s.part_count && p < kSpriteSetLines; ++p) {
    const size_t k = static_cast<size_t>(p);
    if (const PartEntry* e = sprite_parts_.Holding(s.parts[k], s.part_names[k])) {
      engine.kit().DrawGraph(x + s.part_offsets[k].x, y + s.part_offsets[k].y, e->graph);
    }
  }
}

void Graphics::DrawSprites(EngineContext& engine, Point at) {
  const int n = std::clamp(sprite_count_, 0, kSpriteSlots);
  if (n == 0) return;
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  const auto order = SpriteDrawOrder(n, v.S(SystemValue::kSpriteOrder));
  for (int k = 0; k < n; ++k) {
    const int i = order[static_cast<size_t>(k)];
    const SpriteSlot& s = slots_[static_cast<size_t>(i)];
    if (s.part_count == 0) continue;
    // Alpha and offsets belong to the slot number i, not to the drawing position k. All are stored
    // times 256: an alpha of 65280 blends at 255, and a dx of 2560 moves the sprite 10 pixels.
    kit.SetBlend(v.S(SystemValue::kSpriteAlpha + i) / 256);
    const int x = at.x + s.left_x + (v.S(SystemValue::kSpriteDx + i) >> 8);
    const int y = at.y + s.top_y + (v.S(SystemValue::kSpriteDy + i) >> 8);
    const PartEntry* body = sprite_bodies_.Holding(s.body, s.body_name);
    if (!body) continue;
    kit.DrawGraph(x, y, body->graph);
    DrawSlotParts(engine, s, x, y);
  }
  kit.SetBlend(255);
}

void Graphics::DrawChars(EngineContext& engine, Point at) {
  Kit& kit = engine.kit();
  for (const SpriteSlot& s : slots_) {
    if (s.part_count == 0) continue;
    const PartEntry* e = sprite_bodies_.Holding(s.body, s.body_name);
    if (!e) continue;
    kit.SetBlend(s.alpha);
    // Zoom 0 means natural size, placed by the top left corner. Otherwise it is a percentage
    // around the centre: a width of 400 at 150 becomes 600, starting 300 left of centre_x.
    if (s.zoom == 0) {
      kit.DrawGraph(at.x + s.left_x, at.y + s.top_y, e->graph);
    } else {
      const int w = s.width * s.zoom / 100, h = s.height * s.zoom / 100;
      kit.DrawStretchGraph({at.x + s.centre_x - w / 2, at.y + s.centre_y - h / 2, w, h}, e->graph);
    }
  }
  kit.SetBlend(255);
}

void Graphics::DrawFace(EngineContext& engine) {
  if (face_.state == 0) return;
  Kit& kit = engine.kit();
  const Point o = engine.input().picture_offset;
  kit.SetBlend(face_.alpha);
  kit.DrawGraph(o.x + face_.left_x, o.y + face_.top_y, face_.body);
  // State 2 adds the second picture over the body, placed relative to the body's corner. Other
  // nonzero states show the body alone.
  if (face_.state == 2) {
    kit.DrawGraph(o.x + face_.left_x + face_.part_offset.x, o.y + face_.top_y + face_.part_offset.y, face_.part);
  }
  kit.SetBlend(255);
}

void Graphics::DrawLetterbox(EngineContext& engine) {
  Kit& kit = engine.kit();
  const Point o = engine.input().picture_offset;
  const int dw = kit.ScreenSize().w, dh = kit.ScreenSize().h;
  const render::Pixel black = render::MakePixel(0, 0, 0);
  // Blend and brightness are global to the kit, so they are reset first; otherwise values left by
  // an earlier draw would tint the bars.
  kit.SetBlend(255);
  kit.SetBrightness(255, 255, 255);
  if (o.x != 0) {
    kit.DrawBox({0, 0, o.x, dh}, black);
    // The far bars reuse the offset as their size, which assumes equal margins on both sides. On a
    // 1600 wide screen with an offset of 160 they cover 0 to 160 and 1440 to 1600.
    kit.DrawBox({dw - o.x, 0, o.x, dh}, black);
  }
  if (o.y != 0) {
    // The bars are drawn last, so the top one would cover an open system menu and is left out
    // then. The bottom one is drawn regardless.
    if (!engine.roles().system_screens().SystemMenuOpen(engine)) kit.DrawBox({0, 0, dw, o.y}, black);
    kit.DrawBox({0, dh - o.y, dw, o.y}, black);
  }
}

}  // namespace tsu
