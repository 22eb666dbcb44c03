// The effects role on the shake, the scroll and the manga symbols.
#include "engine/graphics/screen_effects.h"

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/script/variables.h"

namespace tsu {

// The kind is passed on as the shake's mode byte, which ScreenShake raises by one to get its mode:
// kind 0 is the horizontal shake.
void ScreenEffects::StartShake(EngineContext& ctx, int kind, int amplitude, int ms) {
  shake_.Start(ctx, kind, amplitude, ms);
}

bool ScreenEffects::ShakeRunning(EngineContext&) { return shake_.holding(); }
// Asking for the offsets also moves the shake on, so this is to be called once per frame and the
// result shared between the layers; a second call would make the shake run twice as fast.
ShakeOffsets ScreenEffects::FrameShake(EngineContext& ctx) { return shake_.Offsets(ctx); }

void ScreenEffects::ScrollPicture(EngineContext& ctx, const std::string& name, int direction, int speed) {
  // The qualifier is needed: inside this member, the plain name would find the member itself and
  // not the free function.
  ScrollView view = tsu::ScrollPicture(ctx, name, direction, speed);
  // An empty name means that no scroll ran and the background was left alone, so the view
  // remembered from before still holds.
  if (!view.name.empty()) view_ = std::move(view);
}

void ScreenEffects::StartMangaSymbol(EngineContext& ctx, const std::string& name, int slot) {
  manga_.Start(ctx, name, slot);
}

// The symbols get the shake object itself because they share it with the SHAKE command: they may
// start or stop its continuous mode.
void ScreenEffects::UpdateMangaSymbols(EngineContext& ctx) { manga_.Step(ctx, shake_); }
bool ScreenEffects::BlockingMangaRunning(EngineContext&) { return manga_.devoted(); }
void ScreenEffects::DrawMangaSymbols(EngineContext& ctx, int layer) { manga_.Draw(ctx, layer); }

void ScreenEffects::ResetEffects(EngineContext& ctx) {
  // The symbols stop first, while the shake they may be using is still there; the shake's own Stop
  // then ends whatever is left, a command's shake included.
  manga_.Stop(ctx, shake_, -1);
  shake_.Stop(ctx);
  view_ = {};
}

void ScreenEffects::RebuildImages(EngineContext& ctx, bool lost) { manga_.Rebuild(ctx, -1, lost); }

std::array<std::string, 5> ScreenEffects::MangaNames(EngineContext&) { return manga_.Names(); }

// Nothing reports a background change to this class, so the view is recognised by comparing the
// current background's name and size with what the scroll left.
bool ScreenEffects::ViewShown(EngineContext& ctx) const {
  if (view_.name.empty()) return false;
  const BackgroundLayer& bg = ctx.graphics().background();
  // A background shown again by name is the whole picture, no longer the view.
  return bg.name == view_.name && bg.width == ctx.config().screen_width && bg.height == ctx.config().screen_height;
}

void ScreenEffects::StoreForSave(EngineContext& ctx) {
  const bool shown = ViewShown(ctx);
  // 0, 0 stands for no view. A view that ended at the picture's origin is stored the same way,
  // which loses nothing: the plain background shows that part anyway.
  ctx.vars().S(SystemValue::kScrollViewX) = shown ? view_.at.x : 0;
  ctx.vars().S(SystemValue::kScrollViewY) = shown ? view_.at.y : 0;
}

// The graphics must be restored before this runs, because the name of the view is read from the
// background now shown. The position comes from the variables StoreForSave wrote, which are
// cleared once read.
void ScreenEffects::RestoreAfterLoad(EngineContext& ctx, const std::array<std::string, 5>& manga_names) {
  Variables& v = ctx.vars();
  const Point at{v.S(SystemValue::kScrollViewX), v.S(SystemValue::kScrollViewY)};
  v.S(SystemValue::kScrollViewX) = v.S(SystemValue::kScrollViewY) = 0;
  view_ = {};
  const std::string& background = ctx.graphics().background().name;
  if ((at.x != 0 || at.y != 0) && !background.empty()) {
    // The view takes its own copy of the name, since showing it replaces the background the name
    // was read from.
    ScrollView view{background, at};
    if (ShowScrollView(ctx, view)) view_ = std::move(view);
  }
  // After the sprites, which the symbols may be anchored on.
  for (int i = 0; i < kManpuSlots; ++i) {
    // The index is the slot number, so the symbols return to the slots they had and empty names
    // leave gaps.
    if (!manga_names[static_cast<size_t>(i)].empty()) manga_.Start(ctx, manga_names[static_cast<size_t>(i)], i);
  }
}

std::string ScreenEffects::StateJson() const {
  std::string out = "{\"shake\": {\"mode\": " + std::to_string(shake_.mode()) +
                    ", \"remaining\": " + std::to_string(shake_.remaining()) + "}, \"manga\": [";
  for (size_t i = 0; i < manga_.slots().size(); ++i) {
    const ManpuSlot& s = manga_.slots()[i];
    std::string name;
    // Conversion comes before escaping because the second byte of a Shift-JIS character can be
    // 0x5C, the backslash, and would be escaped by mistake. The cast in the second test keeps
    // UTF-8 bytes from 0x80 up, which a signed char would make negative; control characters are
    // dropped.
    for (char c : SjisToUtf8(s.name)) {
      if (c == '"' || c == '\\') name += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) name += c;
    }
    // The position written is the anchor plus the symbol's own offset, so it is where the symbol
    // stands on the screen.
    out += std::string(i ? ", " : "") + "{\"name\": \"" + name + "\", \"state\": " + std::to_string(s.state) +
           ", \"frame\": " + std::to_string(s.machine.frame) + ", \"at\": [" +
           std::to_string(s.anchor.x + s.machine.x) + ", " + std::to_string(s.anchor.y + s.machine.y) +
           "], \"layer\": " + std::to_string(s.machine.layer) + ", \"alpha\": " + std::to_string(s.machine.alpha) +
           ", \"frames\": " + std::to_string(s.frames.size()) + "}";
  }
  return out + "], \"devoted\": " + (manga_.devoted() ? "true" : "false") + "}";
}

}  // namespace tsu
