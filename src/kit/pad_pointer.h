// A game controller as a pointer: the stick and the d-pad move the mouse over the game
// screen and settle it on the control under it, the buttons stand for the mouse buttons,
// the wheel and the skip key. Shared by both backends (SDL's controller events, the
// headless input script's `pad` lines), so a scripted run plays as a pad player would.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/rect.h"

namespace tsu {

enum class PadButton { kA, kB, kX, kY, kBack, kStart, kLeftShoulder, kRightShoulder, kUp, kDown, kLeft, kRight };
inline constexpr int kPadButtonCount = 12;
// The key the right shoulder holds: left Ctrl (DirectInput numbering), which skips.
inline constexpr int kPadSkipKey = 0x1D;

// "a", "b", "x", "y", "back", "start", "lb", "rb", "up", "down", "left", "right".
std::optional<PadButton> PadButtonFromName(std::string_view name);

class PadPointer {
 public:
  // The game screen's size, which the pointer stays inside.
  void SetScreen(Size screen) { screen_ = screen; }
  // The controls of the screen in front (game pixels), refreshed every frame.
  void SetControls(std::vector<Rect> controls) { controls_ = std::move(controls); }
  const std::vector<Rect>& controls() const { return controls_; }

  void Press(PadButton button, bool down);
  // Stick deflection, each axis -1..1 (right and down positive); small values are rest.
  void SetStick(double x, double y);
  // Every button released and the stick at rest (the pad was unplugged).
  void Release();

  // Once a frame: where the pointer goes from `mouse`, or nullopt to leave the mouse
  // alone. A d-pad press jumps to the nearest control that way (a step without
  // controls); the stick glides, and on coming to rest over a control settles on its
  // centre.
  std::optional<Point> Step(Point mouse);

  // Mouse button bits: A the left button, B and Start the right one.
  int Buttons() const;
  // Wheel notches since the last call: the left shoulder looks back (away from the player).
  int TakeWheel();
  // The right shoulder holds skipping, as Ctrl does.
  bool SkipHeld() const { return held_[static_cast<size_t>(PadButton::kRightShoulder)]; }

 private:
  bool Held(PadButton b) const { return held_[static_cast<size_t>(b)]; }
  std::optional<Point> Jump(Point from, int dx, int dy) const;
  Point Clamp(Point p) const;

  Size screen_{640, 480};
  std::vector<Rect> controls_;
  std::array<bool, kPadButtonCount> held_{};
  std::vector<PadButton> pressed_;  // d-pad presses not yet acted on
  int wheel_ = 0;
  double stick_x_ = 0;
  double stick_y_ = 0;
  bool gliding_ = false;
  double glide_x_ = 0;  // the pointer's sub-pixel position while gliding
  double glide_y_ = 0;
};

}  // namespace tsu
