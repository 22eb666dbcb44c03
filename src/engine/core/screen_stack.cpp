// Routing input and drawing through the layers of screens.
#include "engine/core/screen_stack.h"

namespace tsu {

namespace {
// Layer's values count up from 0, so each doubles as a slot in screens_. A layer added to the enum
// needs kLayerCount raised too, or this index runs past the array.
constexpr size_t Index(Layer layer) { return static_cast<size_t>(layer); }
}  // namespace

// The stack owns the screen from here on. Registering the same layer and key again destroys the
// earlier screen, leaving pointers got from Active or Find dangling.
void ScreenStack::Register(Layer layer, int key, std::unique_ptr<Screen> screen) {
  screens_[Index(layer)][key] = std::move(screen);
}

// Read from shell_ on each call and never cached, so a changed state value takes effect at the
// very next lookup.
int ScreenStack::StateOf(Layer layer) const {
  switch (layer) {
    case Layer::kSystemMenu:
      return 0;
    case Layer::kConfirmation:
      return static_cast<int>(shell_.confirm_kind);
    case Layer::kSubScreen:
      return static_cast<int>(shell_.sub_screen);
    case Layer::kPlayback:
      return shell_.playback_state;
    case Layer::kMode:
      return static_cast<int>(shell_.engine_mode.get());
  }
  return 0;
}

Screen* ScreenStack::Active(Layer layer) const {
  // An empty state (no panel, no sub-screen, nothing playing) shows nothing on its layer.
  const int state = StateOf(layer);
  // Mode 0 is EngineMode::Halted, a real key that may have a screen, so only the three middle
  // layers treat 0 as empty.
  if (state == 0 && layer != Layer::kSystemMenu && layer != Layer::kMode) return nullptr;
  const auto& on_layer = screens_[Index(layer)];
  auto it = on_layer.find(state);
  // A state value without a registered screen counts as an empty layer, so input falls through to
  // the layers below.
  return it == on_layer.end() ? nullptr : it->second.get();
}

Screen* ScreenStack::Find(Layer layer, int key) const {
  const auto& on_layer = screens_[Index(layer)];
  auto it = on_layer.find(key);
  return it == on_layer.end() ? nullptr : it->second.get();
}

InputResult ScreenStack::MouseDown(EngineContext& ctx, Layer layer, int bits) const {
  Screen* s = Active(layer);
  return s ? s->MouseDown(ctx, bits) : InputResult::kPass;
}

InputResult ScreenStack::MouseUp(EngineContext& ctx, Layer layer, int bits) const {
  Screen* s = Active(layer);
  return s ? s->MouseUp(ctx, bits) : InputResult::kPass;
}

InputResult ScreenStack::Wheel(EngineContext& ctx, Layer layer, int delta) const {
  Screen* s = Active(layer);
  return s ? s->Wheel(ctx, delta) : InputResult::kPass;
}

InputResult ScreenStack::Key(EngineContext& ctx, Layer layer, KeyAction action) const {
  Screen* s = Active(layer);
  return s ? s->Key(ctx, action) : InputResult::kPass;
}

// Active runs afresh for each layer, so a screen that passes but changes a state value alters
// which screens below are asked in the same walk.
InputResult ScreenStack::MouseDown(EngineContext& ctx, int bits, Layer from, Layer to) const {
  for (int i = static_cast<int>(from); i <= static_cast<int>(to); ++i) {
    InputResult r = MouseDown(ctx, static_cast<Layer>(i), bits);
    // kTaken and kAbsorbed both stop the walk, and the caller gets whichever it was.
    if (r != InputResult::kPass) return r;
  }
  return InputResult::kPass;
}

bool ScreenStack::MouseMove(EngineContext& ctx, Layer from, Layer to) const {
  for (int i = static_cast<int>(from); i <= static_cast<int>(to); ++i) {
    Screen* s = Active(static_cast<Layer>(i));
    if (s && s->MouseMove(ctx)) return true;
  }
  return false;
}

// Bypasses the screen's Frame, so nothing advances and an overridden Frame does not run.
void ScreenStack::Draw(EngineContext& ctx, Layer layer) const {
  if (Screen* s = Active(layer)) s->Draw(ctx);
}

void ScreenStack::Frame(EngineContext& ctx, Layer layer, FramePass pass) const {
  if (Screen* s = Active(layer)) s->Frame(ctx, pass);
}

std::vector<Rect> ScreenStack::Controls(EngineContext& ctx) const {
  std::vector<Rect> rects;
  // With the menu closed and sub_screen at Settings (4), layer 0 adds nothing, layer 1 is empty
  // and layer 2 ends the loop.
  for (int i = 0; i < kLayerCount; ++i) {
    const Layer layer = static_cast<Layer>(i);
    Screen* screen = Active(layer);
    if (screen == nullptr) continue;
    screen->Controls(ctx, rects);
    // The menu's layer always has its screen, which has controls only while open.
    if (!rects.empty() || layer != Layer::kSystemMenu) break;
  }
  return rects;
}

}  // namespace tsu
