// The picture's place and filtering in a resizable window, and mouse mapping back.
#include "kit/window_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tsu {
namespace {

constexpr std::array<std::pair<ScaleFilter, std::string_view>, 3> kNames{{
    {ScaleFilter::kAuto, "auto"},
    {ScaleFilter::kSmooth, "smooth"},
    {ScaleFilter::kInteger, "integer"},
}};

// Rounds towards minus infinity for a positive `b`, where plain division would round towards zero:
// -1 over 2 gives -1, not 0.
int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// Keeps both sides at least 1, since the scaling below divides by them.
Size Sane(Size s) { return {std::max(1, s.w), std::max(1, s.h)}; }

}  // namespace

std::string_view ScaleFilterName(ScaleFilter filter) {
  for (auto [f, name] : kNames) {
    if (f == filter) return name;
  }
  return "auto";
}

// The match is exact, letter case included.
std::optional<ScaleFilter> ScaleFilterFromName(std::string_view name) {
  for (auto [f, n] : kNames) {
    if (n == name) return f;
  }
  return std::nullopt;
}

ScaleFilter NextScaleFilter(ScaleFilter filter) {
  switch (filter) {
    case ScaleFilter::kAuto:
      return ScaleFilter::kSmooth;
    case ScaleFilter::kSmooth:
      return ScaleFilter::kInteger;
    case ScaleFilter::kInteger:
      return ScaleFilter::kAuto;
  }
  return ScaleFilter::kAuto;
}

// A 640x480 screen in a 1000x600 area: the height decides, giving 800x600 at (100, 0). With
// kInteger the whole factor is 1, giving 640x480 at (180, 60).
Rect FitPicture(Size area, Size screen, ScaleFilter filter) {
  screen = Sane(screen);
  const int aw = std::max(0, area.w);
  const int ah = std::max(0, area.h);
  int pw = 0;
  int ph = 0;
  // Compare aw / sw with ah / sh without rounding: the narrower side decides.
  const bool width_decides = static_cast<int64_t>(aw) * screen.h <= static_cast<int64_t>(ah) * screen.w;
  const int whole = std::min(aw / screen.w, ah / screen.h);
  // An area smaller than the screen has a whole factor of 0 and takes the fractional fit instead.
  if (filter == ScaleFilter::kInteger && whole >= 1) {
    pw = screen.w * whole;
    ph = screen.h * whole;
  } else if (width_decides) {
    pw = aw;
    ph = static_cast<int>((static_cast<int64_t>(aw) * screen.h + screen.w / 2) / screen.w);
  } else {
    ph = ah;
    pw = static_cast<int>((static_cast<int64_t>(ah) * screen.w + screen.h / 2) / screen.h);
  }
  const int min_w = std::max(1, screen.w / kMinScaleDivisor);
  const int min_h = std::max(1, screen.h / kMinScaleDivisor);
  // Both sides are replaced together to keep the proportions. The picture may then exceed the
  // area, making its centred offset negative.
  if (pw < min_w || ph < min_h) {
    pw = min_w;
    ph = min_h;
  }
  return Rect{FloorDiv(aw - pw, 2), FloorDiv(ah - ph, 2), pw, ph};
}

// Only kSmooth filters an enlarged picture; the other modes filter once either side shrinks.
bool FilterPicture(Size picture, Size screen, ScaleFilter filter) {
  if (picture == screen) return false;
  const bool smaller = picture.w < screen.w || picture.h < screen.h;
  switch (filter) {
    case ScaleFilter::kSmooth:
      return true;
    case ScaleFilter::kAuto:
    case ScaleFilter::kInteger:
      return smaller;
  }
  return smaller;
}

// Nothing is clamped: points left of or above the picture come out negative, which needs the floor
// division.
Point WindowToGame(Point window, Rect picture, Size screen) {
  screen = Sane(screen);
  if (picture.empty()) return window;
  return {FloorDiv(static_cast<int64_t>(window.x - picture.x) * screen.w, picture.w),
          FloorDiv(static_cast<int64_t>(window.y - picture.y) * screen.h, picture.h)};
}

// Aims at the middle of the game pixel, hence the doubled terms. At twice the size, x 3 lands 7
// pixels into the picture, and WindowToGame turns that back into 3.
Point GameToWindow(Point game, Rect picture, Size screen) {
  screen = Sane(screen);
  if (picture.empty()) return game;
  return {picture.x + FloorDiv((2 * static_cast<int64_t>(game.x) + 1) * picture.w, 2 * int64_t{screen.w}),
          picture.y + FloorDiv((2 * static_cast<int64_t>(game.y) + 1) * picture.h, 2 * int64_t{screen.h})};
}

}  // namespace tsu
