// Where the game picture sits in a window of any size, how it is filtered there, and
// the mapping of window positions back to game pixels. Pure arithmetic, shared by the
// SDL presenter and its tests.
#pragma once

#include <optional>
#include <string_view>

#include "base/rect.h"

namespace tsu {

// How the picture fills a window that is not the game's size.
enum class ScaleFilter {
  // Filtered when smaller than the game screen, sampled when larger (the look players
  // of the original had: sharp pixels when enlarged).
  kAuto,
  // Bilinear at every size other than the game's own.
  kSmooth,
  // Whole multiples only, sampled (crisp pixel art and text); a window smaller than
  // the game screen falls back to a filtered fit.
  kInteger,
};

// "auto", "smooth", "integer".
std::string_view ScaleFilterName(ScaleFilter filter);
std::optional<ScaleFilter> ScaleFilterFromName(std::string_view name);
// auto -> smooth -> integer -> auto (the window menu's switch).
ScaleFilter NextScaleFilter(ScaleFilter filter);

// The picture is never drawn below a quarter of its size, however small the window.
inline constexpr int kMinScaleDivisor = 4;

// The picture's rectangle inside `area` (window pixels; the menu bar already taken off
// by the caller, who adds its own offset): the largest that fits with the game's
// aspect kept, centred, the rest left for black bars. With kInteger and room for at
// least the game size, a whole multiple. Never smaller than a quarter of the game
// screen (it then overhangs the area, centred); empty or negative sizes are handled.
Rect FitPicture(Size area, Size screen, ScaleFilter filter);

// Whether a picture of `picture` size is drawn filtered (else sampled) under `filter`.
bool FilterPicture(Size picture, Size screen, ScaleFilter filter);

// A window position to game-screen pixels through the picture's rectangle (floor,
// so positions left of or above the picture are negative).
Point WindowToGame(Point window, Rect picture, Size screen);
// The window pixel that shows the centre of game pixel `game`.
Point GameToWindow(Point game, Rect picture, Size screen);

}  // namespace tsu
