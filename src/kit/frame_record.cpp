/*
 * Works out which screen pixels each recorded draw can touch and which it is sure to overwrite,
 * then compares two frames' lists by those areas. Bounded has to run on a command first, because
 * CoversScreen reads only its covers and ChangedArea takes the areas from its bounds. Bounds may
 * be too large but must not be too small, while covers may be too small but must not be too large.
 * Rectangles are half-open and cut to the screen.
 */
#include "kit/frame_record.h"

#include <algorithm>
#include <cstdlib>

namespace tsu {

namespace {

// A field that is not compared here cannot mark a draw as changed, so a new parameter that alters
// pixels has to be added.
bool SameParams(const render::DrawParams& a, const render::DrawParams& b) {
  return a.blend == b.blend && a.bright_r == b.bright_r && a.bright_g == b.bright_g && a.bright_b == b.bright_b &&
         a.use_alpha == b.use_alpha;
}

// The screen's part of [x0, x1) × [y0, y1), computed wide so that far-off coordinates do
// not wrap.
Rect OnScreen(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Size screen) {
  // A span wholly off one side clamps to the same edge at both ends, and so counts as empty: -50
  // to -10 becomes 0 to 0.
  x0 = std::clamp<int64_t>(x0, 0, screen.w);
  x1 = std::clamp<int64_t>(x1, 0, screen.w);
  y0 = std::clamp<int64_t>(y0, 0, screen.h);
  y1 = std::clamp<int64_t>(y1, 0, screen.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// An empty rectangle adds nothing. Without the two tests, a default one at (0, 0) would stretch
// the union to the screen's corner.
Rect Union(Rect a, Rect b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

}  // namespace

// bounds and covers are left out, since Bounded derives them from the other fields and the sizes.
bool DrawCommand::operator==(const DrawCommand& o) const {
  return op == o.op && graph == o.graph && graph_version == o.graph_version && mask == o.mask &&
         mask_version == o.mask_version && part == o.part && dest == o.dest && cx == o.cx && cy == o.cy &&
         scale == o.scale && angle == o.angle && border == o.border && range == o.range &&
         SameParams(params, o.params) && colour == o.colour && text == o.text;
}

void Bounded(DrawCommand& c, Size screen, Size picture) {
  const Rect all{0, 0, screen.w, screen.h};
  c.covers = {};
  switch (c.op) {
    case DrawCommand::Op::kClear:
      c.bounds = c.covers = all;
      return;
    case DrawCommand::Op::kPart: {
      // The part's existing pixels land at dest shifted by where they start in the part.
      const int64_t px0 = std::max<int64_t>(c.part.x, 0), py0 = std::max<int64_t>(c.part.y, 0);
      const int64_t px1 = std::min<int64_t>(int64_t{c.part.x} + c.part.w, picture.w);
      const int64_t py1 = std::min<int64_t>(int64_t{c.part.y} + c.part.h, picture.h);
      // With part.x -10, part.w 50, a picture 30 wide and dest.x 100, the existing pixels are 0 to
      // 30 and the shift is 110, so the draw touches 110 to 140.
      const int64_t ox = int64_t{c.dest.x} - c.part.x, oy = int64_t{c.dest.y} - c.part.y;
      c.bounds = OnScreen(px0 + ox, py0 + oy, px1 + ox, py1 + oy, screen);
      // Any alpha or partial blend lets the old pixels show through, so such a draw covers
      // nothing.
      if (!c.params.use_alpha && c.params.blend >= 255) c.covers = c.bounds;
      return;
    }
    case DrawCommand::Op::kStretch:
    case DrawCommand::Op::kBox: {
      const int64_t x0 = c.dest.x, y0 = c.dest.y, x1 = x0 + c.dest.w, y1 = y0 + c.dest.h;
      // A stretch with a negative extent mirrors: a pixel of margin for the sampling edge.
      c.bounds =
          OnScreen(std::min(x0, x1) - 1, std::min(y0, y1) - 1, std::max(x0, x1) + 1, std::max(y0, y1) + 1, screen);
      // Uses the exact rectangle, as the margin pixels are not surely set. A box with a negative
      // extent comes out empty here.
      if (c.op == DrawCommand::Op::kBox && c.params.blend >= 255) c.covers = OnScreen(x0, y0, x1, y1, screen);
      return;
    }
    case DrawCommand::Op::kRule:
      c.bounds = OnScreen(c.dest.x, c.dest.y, int64_t{c.dest.x} + picture.w, int64_t{c.dest.y} + picture.h, screen);
      return;
    case DrawCommand::Op::kRotated:
    case DrawCommand::Op::kText:
      // The extent of rotated pictures and text is not worked out, so a change in one marks the
      // whole screen.
      c.bounds = all;
      return;
  }
}

bool CoversScreen(const std::vector<DrawCommand>& draws, Size screen) {
  if (screen.w <= 0 || screen.h <= 0) return true;
  std::vector<Rect> rects;
  for (const DrawCommand& c : draws) {
    if (c.covers.empty()) continue;
    if (c.covers == Rect{0, 0, screen.w, screen.h}) return true;
    rects.push_back(c.covers);
  }
  if (rects.empty()) return false;
  // Band by band between the rectangles' top and bottom edges, the spans must leave no gap.
  std::vector<int> ys{0, screen.h};
  for (const Rect& r : rects) {
    ys.push_back(r.y);
    ys.push_back(r.bottom());
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<std::pair<int, int>> spans;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const int y0 = ys[k], y1 = ys[k + 1];
    if (y0 < 0 || y1 > screen.h || y0 >= y1) continue;
    spans.clear();
    for (const Rect& r : rects) {
      // Every top and bottom edge is a band boundary, so a rectangle either spans a band fully or
      // misses it.
      if (r.y <= y0 && r.bottom() >= y1) spans.emplace_back(r.x, r.right());
    }
    std::sort(spans.begin(), spans.end());
    int reach = 0;
    for (const auto& [x0, x1] : spans) {
      // Spans are sorted by left edge, so no later one can fill this gap. Touching spans are no
      // gap: 0 to 320 and 320 to 640 reach 640.
      if (x0 > reach) break;
      reach = std::max(reach, x1);
    }
    if (reach < screen.w) return false;
  }
  return true;
}

// Draws are compared by position in the list. Both the old and the new bounds count, since a moved
// draw also uncovers where it was: x 10 to 30 moving to 15 to 35 gives 10 to 35.
Rect ChangedArea(const std::vector<DrawCommand>& before, const std::vector<DrawCommand>& now, Size screen) {
  if (before.size() != now.size()) return {0, 0, screen.w, screen.h};
  Rect area;
  for (size_t i = 0; i < now.size(); ++i) {
    if (before[i] == now[i]) continue;
    area = Union(area, Union(before[i].bounds, now[i].bounds));
  }
  return area;
}

}  // namespace tsu
