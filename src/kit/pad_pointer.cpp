// The gamepad's pointer: d-pad jumps between controls, stick glides, buttons map to mouse.
#include "kit/pad_pointer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace tsu {
namespace {

constexpr std::array<std::string_view, kPadButtonCount> kNames{"a",  "b",  "x",  "y",    "back", "start",
                                                               "lb", "rb", "up", "down", "left", "right"};
// Below this deflection the stick is at rest (worn sticks never quite centre).
constexpr double kDeadZone = 0.2;
// Game pixels a frame at full deflection, relative to the screen's width.
constexpr double kGlidePerFrame = 1.0 / 60;
// A d-pad press without controls moves this many pixels.
constexpr int kStep = 16;

Point Centre(const Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

}  // namespace

std::optional<PadButton> PadButtonFromName(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<PadButton>(i);
  }
  return std::nullopt;
}

void PadPointer::Press(PadButton button, bool down) {
  bool& held = held_[static_cast<size_t>(button)];
  if (down && !held) {
    if (button == PadButton::kLeftShoulder) ++wheel_;
    if (button >= PadButton::kUp) pressed_.push_back(button);
  }
  held = down;
}

void PadPointer::SetStick(double x, double y) {
  stick_x_ = std::abs(x) < kDeadZone ? 0 : std::clamp(x, -1.0, 1.0);
  stick_y_ = std::abs(y) < kDeadZone ? 0 : std::clamp(y, -1.0, 1.0);
}

void PadPointer::Release() {
  held_.fill(false);
  pressed_.clear();
  stick_x_ = stick_y_ = 0;
  gliding_ = false;
}

int PadPointer::Buttons() const {
  int bits = 0;
  if (Held(PadButton::kA)) bits |= 1;
  if (Held(PadButton::kB) || Held(PadButton::kStart)) bits |= 2;
  return bits;
}

int PadPointer::TakeWheel() { return std::exchange(wheel_, 0); }

Point PadPointer::Clamp(Point p) const {
  return {std::clamp(p.x, 0, std::max(0, screen_.w - 1)), std::clamp(p.y, 0, std::max(0, screen_.h - 1))};
}

// The control whose centre lies most nearly in the direction (dx, dy): distance along
// the direction plus twice the distance across it, so a control straight ahead beats a
// nearer one off to the side.
std::optional<Point> PadPointer::Jump(Point from, int dx, int dy) const {
  std::optional<Point> best;
  int64_t best_cost = std::numeric_limits<int64_t>::max();
  for (const Rect& r : controls_) {
    if (r.empty() || r.Contains(from.x, from.y)) continue;
    const Point c = Centre(r);
    const int64_t along = int64_t{c.x - from.x} * dx + int64_t{c.y - from.y} * dy;
    if (along <= 0) continue;
    const int64_t across = std::abs(int64_t{c.x - from.x} * dy - int64_t{c.y - from.y} * dx);
    const int64_t cost = along + 2 * across;
    if (cost < best_cost) {
      best_cost = cost;
      best = c;
    }
  }
  if (best || !controls_.empty()) return best;
  return Clamp(Point{from.x + dx * kStep, from.y + dy * kStep});
}

std::optional<Point> PadPointer::Step(Point mouse) {
  std::optional<Point> to;
  for (PadButton b : std::exchange(pressed_, {})) {
    const Point from = to.value_or(mouse);
    const int dx = b == PadButton::kLeft ? -1 : b == PadButton::kRight ? 1 : 0;
    const int dy = b == PadButton::kUp ? -1 : b == PadButton::kDown ? 1 : 0;
    if (auto p = Jump(from, dx, dy)) to = p;
    gliding_ = false;
  }
  if (stick_x_ != 0 || stick_y_ != 0) {
    if (!gliding_) {
      const Point start = to.value_or(mouse);
      glide_x_ = start.x;
      glide_y_ = start.y;
      gliding_ = true;
    }
    const double speed = std::max(1.0, screen_.w * kGlidePerFrame);
    glide_x_ = std::clamp(glide_x_ + stick_x_ * speed, 0.0, std::max(0.0, screen_.w - 1.0));
    glide_y_ = std::clamp(glide_y_ + stick_y_ * speed, 0.0, std::max(0.0, screen_.h - 1.0));
    return Point{static_cast<int>(glide_x_), static_cast<int>(glide_y_)};
  }
  if (gliding_) {
    // Came to rest: settle on the control under the pointer.
    gliding_ = false;
    const Point at = to.value_or(mouse);
    for (const Rect& r : controls_) {
      if (r.Contains(at.x, at.y)) return Centre(r);
    }
  }
  return to;
}

}  // namespace tsu
