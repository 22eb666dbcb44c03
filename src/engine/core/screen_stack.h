// The screens in their fixed layer order, topmost first. A layer shows the screen
// registered for the current value of its state (the confirmation kind, the sub-screen,
// the playback state, the engine mode); the state values stay the truth the scripts,
// saves and the state dump see.
#pragma once

#include <array>
#include <map>
#include <memory>

#include "engine/core/screen.h"
#include "engine/core/state.h"

namespace tsu {

enum class Layer {
  kSystemMenu,    // the right-click menu and the name-entry dialog
  kConfirmation,  // the one yes/no panel
  kSubScreen,     // backlog, configuration, save and load, hidden window, panic
  kPlayback,      // a movie or animation in front of the story
  kMode,          // the story, choices, click map, battle, viewer, roll, selection tree
};
inline constexpr int kLayerCount = 5;

class ScreenStack {
 public:
  explicit ScreenStack(const ShellState& shell) : shell_(shell) {}

  // The screen shown on `layer` while its state value is `key` (the system menu layer has
  // one screen, key 0, which decides for itself when it is open).
  void Register(Layer layer, int key, std::unique_ptr<Screen> screen);
  template <typename Enum>
  void Register(Layer layer, Enum key, std::unique_ptr<Screen> screen) {
    Register(layer, static_cast<int>(key), std::move(screen));
  }
  // The screen in front on `layer`, or null when the layer is empty.
  Screen* Active(Layer layer) const;
  // The screen registered for a state, shown or not (to open it); null when none is.
  Screen* Find(Layer layer, int key) const;
  template <typename Enum>
  Screen* Find(Layer layer, Enum key) const {
    return Find(layer, static_cast<int>(key));
  }

  // Routing to one layer (the shell's dispatch runs its own steps between layers): kPass
  // when the layer is empty.
  InputResult MouseDown(EngineContext& ctx, Layer layer, int bits) const;
  InputResult MouseUp(EngineContext& ctx, Layer layer, int bits) const;
  InputResult Wheel(EngineContext& ctx, Layer layer, int delta) const;
  InputResult Key(EngineContext& ctx, Layer layer, KeyAction action) const;
  // Routing through the layers `from` down to `to`: the first screen that does not pass.
  InputResult MouseDown(EngineContext& ctx, int bits, Layer from = Layer::kSystemMenu, Layer to = Layer::kMode) const;
  // The move goes to the screens `from` down to `to` until one holds the mouse; true when
  // one did.
  bool MouseMove(EngineContext& ctx, Layer from = Layer::kSystemMenu, Layer to = Layer::kMode) const;
  // Every registered screen, for a reset of the story.
  template <typename F>
  void ForEach(F&& f) const {
    for (const auto& layer : screens_) {
      for (const auto& [key, screen] : layer) f(*screen);
    }
  }
  // The controls of the screen in front: the system menu's while it is open, else those
  // of the topmost screen shown (none when it has none, even if a screen below has).
  std::vector<Rect> Controls(EngineContext& ctx) const;
  // Draws the screen of one layer, if any.
  void Draw(EngineContext& ctx, Layer layer) const;
  // The frame of the screen of one layer, if any: its advance and its draw as `pass` says.
  void Frame(EngineContext& ctx, Layer layer, FramePass pass) const;

 private:
  int StateOf(Layer layer) const;

  const ShellState& shell_;
  std::array<std::map<int, std::unique_ptr<Screen>>, kLayerCount> screens_;
};

}  // namespace tsu
