// What a frame drew into the back buffer, kept as a list of draws, so that the next frame
// can tell which part of the picture its own draws change. A draw names its picture by
// handle and by the version of the picture's pixels, so the same list twice is the same
// picture twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rect.h"
#include "kit/handle_table.h"
#include "kit/render/draw.h"
#include "kit/render/image.h"

namespace tsu {

struct DrawCommand {
  enum class Op : uint8_t { kClear, kPart, kStretch, kRotated, kRule, kBox, kText };
  Op op = Op::kClear;
  Handle graph = kNoHandle;
  uint64_t graph_version = 0;
  Handle mask = kNoHandle;
  uint64_t mask_version = 0;
  Rect part;                                    // kPart, kStretch: of the picture
  Rect dest;                                    // kPart, kRule, kText: x and y; kStretch, kBox: the rectangle
  double cx = 0, cy = 0, scale = 0, angle = 0;  // kRotated
  int border = 0, range = 0;                    // kRule
  render::DrawParams params;
  render::Pixel colour = 0;  // kClear, kBox, kText
  std::string text;          // kText (Shift-JIS)
  Rect bounds;               // the screen pixels it may change (filled by Bounded)
  Rect covers;               // the screen pixels it sets whatever they held before (may be empty)

  bool operator==(const DrawCommand& o) const;
};

// Fills bounds and covers for a draw on a screen of `screen` size; `picture` is the size
// of the picture drawn (kPart: for what of the part exists).
void Bounded(DrawCommand& c, Size screen, Size picture);

// Whether the draws set every pixel of the screen, so that the picture they make does not
// depend on what the back buffer held before.
bool CoversScreen(const std::vector<DrawCommand>& draws, Size screen);

// The part of the screen where `now` may make other pixels than `before` made: the union
// of the bounds of the draws that differ; the whole screen when the lists differ in
// length. Empty when they are the same.
Rect ChangedArea(const std::vector<DrawCommand>& before, const std::vector<DrawCommand>& now, Size screen);

}  // namespace tsu
