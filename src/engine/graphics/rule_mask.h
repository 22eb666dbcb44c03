// The procedural rule masks (ramps, noise, squares, stripes, a diagonal) and the fitting
// of a rule picture to the screen, as 8-bit grey pictures the kit turns into mask images.
#pragma once

#include <random>

#include "kit/render/image.h"

namespace tsu {

// A screen-sized grey picture: palette entry i is grey i, every index 0.
render::PalettedImage NewGreyPicture(int w, int h);

// Writes the values of generated mask `type` (0-9) into `image`, which must be new (all 0):
// pixels a type does not write stay 0, rectangles are clipped to the picture, and other
// types write nothing. Random types draw from `random`.
void FillRuleMask(render::PalettedImage& image, int type, std::mt19937_64& random);

// The rule picture's grey (its blue channel, as the kit's mask call reads it) sampled to
// w x h: rule pictures made for another screen size still cover the whole screen.
render::Image FitRulePicture(const render::Image& rule, int w, int h);
render::Image FitRulePicture(const render::PalettedImage& rule, int w, int h);

}  // namespace tsu
