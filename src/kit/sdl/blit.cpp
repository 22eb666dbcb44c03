// Presentation copies: fills, row copies and nearest scaling with a cached column map.
#include "kit/sdl/blit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)

// a * (256 - w) + b * w per 16-bit channel, then / 256. Products stay below 65536.
inline __m128i Mix16(__m128i a, __m128i b, __m128i wa, __m128i wb) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 8);
}

void BlendRows(const render::Pixel* r0, const render::Pixel* r1, uint32_t w, std::span<render::Pixel> out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(w));
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - w));
  size_t x = 0;
  for (; x + 4 <= out.size(); x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
    const __m128i lo = Mix16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), wa, wb);
    const __m128i hi = Mix16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), wa, wb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + x), _mm_packus_epi16(lo, hi));
  }
  for (; x < out.size(); ++x) out[x] = Lerp(r0[x], r1[x], w);
}

// One output pixel from the pair (row[sx], row[sx + 1]): the pair's channels interleaved
// left/right, so that one multiply-add per channel weighs both. Four 32-bit sums.
inline __m128i BlendPair(const render::Pixel* row, int entry) {
  const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (entry >> 8)));
  const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pair, _mm_srli_si128(pair, 4)), _mm_setzero_si128());
  const int w = entry & 255;
  return _mm_srli_epi32(_mm_madd_epi16(mixed, _mm_set1_epi32((256 - w) | (w << 16))), 8);
}

// `safe` leading outputs have both neighbours inside the row; the rest read the last pixel.
void BlendColumns(const render::Pixel* row, const int* map, size_t safe, std::span<render::Pixel> out) {
  size_t x = 0;
  for (; x + 4 <= safe; x += 4) {
    const __m128i a = _mm_packs_epi32(BlendPair(row, map[x]), BlendPair(row, map[x + 1]));
    const __m128i b = _mm_packs_epi32(BlendPair(row, map[x + 2]), BlendPair(row, map[x + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + x), _mm_packus_epi16(a, b));
  }
  for (; x < safe; ++x) out[x] = Lerp(row[map[x] >> 8], row[(map[x] >> 8) + 1], static_cast<uint32_t>(map[x] & 255));
  for (; x < out.size(); ++x) out[x] = row[map[x] >> 8];
}

#else

void BlendRows(const render::Pixel* r0, const render::Pixel* r1, uint32_t w, std::span<render::Pixel> out) {
  for (size_t x = 0; x < out.size(); ++x) out[x] = Lerp(r0[x], r1[x], w);
}

void BlendColumns(const render::Pixel* row, const int* map, size_t safe, std::span<render::Pixel> out) {
  size_t x = 0;
  for (; x < safe; ++x) out[x] = Lerp(row[map[x] >> 8], row[(map[x] >> 8) + 1], static_cast<uint32_t>(map[x] & 255));
  for (; x < out.size(); ++x) out[x] = row[map[x] >> 8];
}

#endif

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
  const size_t width = static_cast<size_t>(visible.w);
  // The map rises, so the columns whose right neighbour lies past the row come last.
  size_t safe = width;
  while (safe > 0 && (map[safe - 1] >> 8) + 1 >= src.width) --safe;
  // Columns first, into two cached rows: enlarged, each source row is scaled across
  // once and shared by the output rows between it and the next, which only blend the
  // two rows above and below them.
  std::vector<render::Pixel> scratch(2 * width);
  std::array<render::Pixel*, 2> rows{scratch.data(), scratch.data() + width};
  std::array<int, 2> held{-1, -1};
  auto across = [&](int slot, int sy) {
    if (held[static_cast<size_t>(slot)] == sy) return;
    BlendColumns(src.Row(sy), map, safe, std::span(rows[static_cast<size_t>(slot)], width));
    held[static_cast<size_t>(slot)] = sy;
  };
  for (int y = visible.y; y < visible.bottom(); ++y) {
    const int sy = SourceFixed(y - to.y, src.height, to.h);
    const int y0 = sy >> 8;
    const int y1 = std::min(y0 + 1, src.height - 1);
    if (held[0] != y0 && held[1] == y0) {
      std::swap(rows[0], rows[1]);
      std::swap(held[0], held[1]);
    }
    across(0, y0);
    render::Pixel* out = dst.Row(y) + visible.x;
    const uint32_t w = static_cast<uint32_t>(sy & 255);
    if (w == 0) {
      std::memcpy(out, rows[0], width * sizeof(render::Pixel));
      continue;
    }
    across(1, y1);
    BlendRows(rows[0], rows[1], w, std::span(out, width));
  }
}

}  // namespace tsu
