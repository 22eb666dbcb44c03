// Pixel copies for presentation: solid fills and scaling the back buffer into the window.
#pragma once

#include <vector>

#include "base/rect.h"
#include "kit/render/image.h"

namespace tsu {

// Fills `rect` (clipped to dst) with an opaque colour.
void FillSolid(render::Surface dst, Rect rect, render::Pixel colour);

// Scales src to cover `to` in dst (clipped to dst) with nearest sampling at pixel
// centres; a plain row copy when the sizes match. `columns` is scratch that keeps the
// source column of each destination column between calls.
void BlitScaled(render::ConstSurface src, render::Surface dst, Rect to, std::vector<int>& columns);

// Scales src to cover `to` in dst (clipped to dst) by bilinear filtering, which keeps
// text readable when the window is smaller or larger than the game screen. `columns`
// is scratch like BlitScaled's.
void BlitFiltered(render::ConstSurface src, render::Surface dst, Rect to, std::vector<int>& columns);

}  // namespace tsu
