// Presentation copies: fills, row copies and nearest scaling with a cached column map.
#include "kit/sdl/blit.h"

#include <algorithm>
#include <cstdint>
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

namespace {

// 8-bit weights; red and blue travel together in one word, green and alpha in another.
constexpr uint32_t kOddBytes = 0x00FF00FFu;

inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t rb = ((a & kOddBytes) * (256 - w) + (b & kOddBytes) * w) >> 8;
  const uint32_t ga = (((a >> 8) & kOddBytes) * (256 - w) + ((b >> 8) & kOddBytes) * w) >> 8;
  return (rb & kOddBytes) | ((ga & kOddBytes) << 8);
}

// Source position of a destination pixel centre in 24.8 fixed point, kept inside the
// picture so that both neighbours exist.
inline int SourceFixed(int d, int src_len, int dst_len) {
  const int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * src_len * 256) / (2 * static_cast<int64_t>(dst_len)) - 128;
  return static_cast<int>(std::clamp<int64_t>(pos, 0, (static_cast<int64_t>(src_len) - 1) * 256));
}

}  // namespace

void BlitFiltered(render::ConstSurface src, render::Surface dst, Rect to, std::vector<int>& columns) {
  const Rect visible = to.Intersect(dst.Bounds());
  if (visible.empty() || src.width <= 0 || src.height <= 0) return;
  // Column map: source column * 256 + weight, then one entry recording the source width.
  const size_t cols = static_cast<size_t>(to.w);
  if (columns.size() != cols + 1 || columns.back() != -src.width) {
    columns.resize(cols + 1);
    for (size_t i = 0; i < cols; ++i) columns[i] = SourceFixed(static_cast<int>(i), src.width, to.w);
    columns[cols] = -src.width;  // negative: not a nearest map
  }
  const int* map = columns.data() + (visible.x - to.x);
  const int last_col = src.width - 1;
  // Rows are blended first, into a scratch row (a straight loop the compiler vectorises),
  // then each output pixel blends two neighbours of that row.
  std::vector<render::Pixel> row(static_cast<size_t>(src.width));
  for (int y = visible.y; y < visible.bottom(); ++y) {
    const int sy = SourceFixed(y - to.y, src.height, to.h);
    const render::Pixel* r0 = src.Row(sy >> 8);
    const render::Pixel* r1 = src.Row(std::min((sy >> 8) + 1, src.height - 1));
    const auto wy = static_cast<uint32_t>(sy & 255);
    for (int x = 0; x < src.width; ++x) row[static_cast<size_t>(x)] = Lerp(r0[x], r1[x], wy);
    render::Pixel* out = dst.Row(y) + visible.x;
    for (int x = 0; x < visible.w; ++x) {
      const int sx = map[x] >> 8;
      const int sx1 = std::min(sx + 1, last_col);
      out[x] = Lerp(row[static_cast<size_t>(sx)], row[static_cast<size_t>(sx1)], static_cast<uint32_t>(map[x] & 255));
    }
  }
}

}  // namespace tsu
