// The software renderer: every drawing operation of the kit, on plain pixel buffers.
//
// Blending (the "alpha" blend mode, the only one the engine uses):
//   source colour c' = c * bright / 255 per channel (draw brightness, default 255)
//   weight       a  = (use_alpha ? src_alpha : 255) * blend / 255       (blend 0..255)
//   destination  d' = (c' * a + d * (255 - a)) / 255, rounded to nearest
//   dest alpha   A' = a + A * (255 - a) / 255
// With blend 255, full brightness and an opaque source pixel, the result is a copy.
#pragma once

#include "kit/render/image.h"

namespace tsu::render {

struct DrawParams {
  int blend = 255;         // alpha blend parameter 0..255
  uint8_t bright_r = 255;  // draw brightness (colour multiplier)
  uint8_t bright_g = 255;
  uint8_t bright_b = 255;
  bool use_alpha = true;  // false: the source's alpha bytes are ignored
};

// Every function clips to `clip` intersected with the destination's bounds; coordinates
// may lie anywhere, including far outside.

// Draws `part` of src with its top-left at (x, y).
void DrawPart(Surface dst, Rect clip, ConstSurface src, Rect part, int x, int y, const DrawParams& p);
// The bounds of the pixels whose alpha is not 0; empty for a clear picture.
Rect InkBounds(const Image& image);
inline void Draw(Surface dst, Rect clip, ConstSurface src, int x, int y, const DrawParams& p) {
  DrawPart(dst, clip, src, src.Bounds(), x, y, p);
}

// Draws `part` of src scaled to fill `dest` (nearest sample at each destination pixel
// centre; a negative width or height mirrors).
void DrawStretch(Surface dst, Rect clip, ConstSurface src, Rect part, Rect dest, const DrawParams& p);

// Draws src rotated by `angle` radians (clockwise on screen) and scaled by `scale`
// around its centre, the centre landing on (cx, cy). Nearest sampling.
void DrawRotated(Surface dst, Rect clip, ConstSurface src, double cx, double cy, double scale, double angle,
                 const DrawParams& p);

// Draws src at (x, y) through a rule mask indexed like src (pixels outside the mask are
// not drawn). With border b in 0..255 and edge width `range` >= 1:
//   t = b * (255 + range) / 255;  w = clamp((m + range - t) * 255 / range, 0, 255)
// and w multiplies the blend weight (a' = a * w / 255, rounded). Border 0 draws everything,
// 255 nothing; a larger range gives a softer edge.
void DrawRuleMask(Surface dst, Rect clip, ConstSurface src, int x, int y, const Mask& mask, int border, int range,
                  const DrawParams& p);

// Fills `rect` with colour (its alpha byte is ignored; the weight is `blend`; the colour
// is multiplied by the draw brightness like a source pixel).
void FillRect(Surface dst, Rect clip, Rect rect, Pixel colour, const DrawParams& p);

// Copies a rectangle without blending (screen capture, SoftImage copies).
void CopyRect(Surface dst, ConstSurface src, Rect part, int x, int y);

}  // namespace tsu::render
