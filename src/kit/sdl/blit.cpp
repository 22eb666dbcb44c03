// Presentation copies: fills, row copies and nearest scaling with a cached column map.
#include "kit/sdl/blit.h"

#include <algorithm>
#include <cstring>

namespace tsu {

void FillSolid(render::Surface dst, Rect rect, render::Pixel colour) {
  const Rect r = rect.Intersect(dst.Bounds());
  if (r.empty()) return;
  for (int y = r.y; y < r.bottom(); ++y) std::fill_n(dst.Row(y) + r.x, r.w, colour);
}

void BlitScaled(render::ConstSurface src, render::Surface dst, Rect to, std::vector<int>& columns) {
  const Rect visible = to.Intersect(dst.Bounds());
  if (visible.empty() || src.width <= 0 || src.height <= 0) return;
  if (to.w == src.width && to.h == src.height) {
    const size_t bytes = static_cast<size_t>(visible.w) * sizeof(render::Pixel);
    for (int y = visible.y; y < visible.bottom(); ++y) {
      std::memcpy(dst.Row(y) + visible.x, src.Row(y - to.y) + (visible.x - to.x), bytes);
    }
    return;
  }
  // Column map over the whole target width, so clipping only picks a slice of it.
  const size_t cols = static_cast<size_t>(to.w);
  if (columns.size() != cols + 1 || columns.back() != src.width) {
    columns.resize(cols + 1);
    for (size_t i = 0; i < cols; ++i) {
      columns[i] = static_cast<int>((2 * static_cast<int64_t>(i) + 1) * src.width / (2 * static_cast<int64_t>(to.w)));
    }
    columns[cols] = src.width;  // remembers which source width the map was made for
  }
  const int* map = columns.data() + (visible.x - to.x);
  int last_sy = -1;
  const render::Pixel* last_row = nullptr;
  for (int y = visible.y; y < visible.bottom(); ++y) {
    const int dy = y - to.y;
    const int sy = static_cast<int>((2 * static_cast<int64_t>(dy) + 1) * src.height / (2 * static_cast<int64_t>(to.h)));
    render::Pixel* out = dst.Row(y) + visible.x;
    // Enlarged pictures repeat source rows: copy the row just made instead of sampling again.
    if (sy == last_sy && last_row != nullptr) {
      std::memcpy(out, last_row, static_cast<size_t>(visible.w) * sizeof(render::Pixel));
      continue;
    }
    const render::Pixel* in = src.Row(sy);
    for (int x = 0; x < visible.w; ++x) out[x] = in[map[x]];
    last_sy = sy;
    last_row = out;
  }
}

}  // namespace tsu
