// The software renderer's drawing operations: clipping, sampling and the blend kernels.
#include "kit/render/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__) && !defined(TSU_RENDER_SCALAR)
#include <emmintrin.h>
#define TSU_RENDER_SSE2 1
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TSU_RENDER_AVX2 1  // built for every x86-64 machine, used where the processor has it
#endif
#endif

namespace tsu::render {
namespace {

constexpr Pixel kAlphaMask = 0xFF000000u;

// round(x / 255) for every x in 0..65535, without a division.
constexpr uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

constexpr int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The weighted mix of one pixel: colour channels by the formula, alpha as a + A(255-a)/255.
// Treating the source alpha as 255 gives exactly that alpha rule, so all four channels
// share one expression (255a + A(255-a) is a multiple of 255 plus A(255-a)).
inline Pixel Mix(Pixel s, Pixel d, uint32_t a) {
  const uint32_t ia = 255 - a;
  const uint32_t b = Div255((s & 0xFF) * a + (d & 0xFF) * ia);
  const uint32_t g = Div255(((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * ia);
  const uint32_t r = Div255(((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * ia);
  const uint32_t al = a + Div255((d >> 24) * ia);
  return (al << 24) | (r << 16) | (g << 8) | b;
}

// --- Row kernels ------------------------------------------------------------------------
// Each takes n >= 0 pixels; the SSE2 loops take sixteen or four pixels at a time and leave
// the tail to the scalar loop, which is also the reference the tests check against.

// Weights of a rule mask by mask value; `lut` never decreases with the value.
struct RuleWeights {
  std::array<uint8_t, 256> lut{};
  int clear_max = -1;   // mask values up to this weigh 0 (-1: none)
  int solid_min = 256;  // mask values from this on weigh 255 (256: none)
  int range = 1;        // the edge width r and threshold t the table was made from
  int threshold = 0;
};

#ifdef TSU_RENDER_SSE2
inline __m128i Load(const Pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(Pixel* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline bool AllLanes(__m128i eq) { return _mm_movemask_epi8(eq) == 0xFFFF; }

// round((s*a + d*(255-a)) / 255) on eight 16-bit channels. The sum is written as
// (s-d)*a + 255*d: its true value lies in 0..65025, so wrapping 16-bit arithmetic yields it
// exactly with one multiply; then round(x/255) = ((x + 128) * 257) >> 16 in that range.
inline __m128i Lerp16(__m128i s, __m128i d, __m128i a) {
  const __m128i d255 = _mm_sub_epi16(_mm_slli_epi16(d, 8), d);
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), a), d255);
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Mixes four source pixels into four destination pixels with per-pixel weights `a`
// (one weight 0..255 in each 32-bit lane).
inline __m128i Mix4(__m128i s, __m128i d, __m128i a) {
  const __m128i zero = _mm_setzero_si128();
  s = _mm_or_si128(s, _mm_set1_epi32(static_cast<int>(kAlphaMask)));
  a = _mm_or_si128(a, _mm_slli_epi32(a, 16));  // weight in both 16-bit halves
  const __m128i lo = Lerp16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(a, a));
  const __m128i hi = Lerp16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(a, a));
  return _mm_packus_epi16(lo, hi);
}

// round(v * m / 255) in each 32-bit lane, for v and m in 0..255.
inline __m128i MulDiv255x4(__m128i v, __m128i m) {
  const __m128i x = _mm_add_epi32(_mm_mullo_epi16(v, m), _mm_set1_epi32(128));
  return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

// Four pixels weighted by their own alpha (times the blend parameter unless full).
template <bool kFullBlend>
[[gnu::always_inline]] inline void AlphaQuad(__m128i sv, Pixel* dp, __m128i vblend) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kAlphaMask));
  const __m128i sa = _mm_and_si128(sv, alpha);
  if (AllLanes(_mm_cmpeq_epi32(sa, _mm_setzero_si128()))) return;
  if (kFullBlend && AllLanes(_mm_cmpeq_epi32(sa, alpha))) return Store(dp, sv);
  __m128i a = _mm_srli_epi32(sv, 24);
  if (!kFullBlend) a = MulDiv255x4(a, vblend);
  Store(dp, Mix4(sv, Load(dp), a));
}

// Sixteen such pixels. Pictures are mostly runs of clear and solid pixels: one byte of
// alpha per pixel, gathered into one register, tells which groups of four may be skipped
// or copied.
template <bool kFullBlend>
[[gnu::always_inline]] inline void Alpha16(const Pixel* s, Pixel* d, __m128i vblend) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kAlphaMask));
  const __m128i s0 = Load(s), s1 = Load(s + 4), s2 = Load(s + 8), s3 = Load(s + 12);
  // Wholly clear or wholly solid runs first: the cheapest tests, and the common case.
  const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3)), alpha);
  if (AllLanes(_mm_cmpeq_epi32(any, _mm_setzero_si128()))) return;
  if (kFullBlend) {
    const __m128i all = _mm_and_si128(_mm_and_si128(_mm_and_si128(s0, s1), _mm_and_si128(s2, s3)), alpha);
    if (AllLanes(_mm_cmpeq_epi32(all, alpha))) {
      Store(d, s0);
      Store(d + 4, s1);
      Store(d + 8, s2);
      Store(d + 12, s3);
      return;
    }
  }
  // A mixed run: one alpha byte per pixel, gathered into one register, tells which groups
  // of four may still be skipped or copied.
  const __m128i a0 = _mm_srli_epi32(s0, 24), a1 = _mm_srli_epi32(s1, 24);
  const __m128i a2 = _mm_srli_epi32(s2, 24), a3 = _mm_srli_epi32(s3, 24);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
  const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  int solid = 0;
  if (kFullBlend) solid = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-1)));
  auto quad = [&](int k, __m128i sv, __m128i a) {
    Pixel* dp = d + 4 * k;
    if (((clear >> (4 * k)) & 0xF) == 0xF) return;
    if (((solid >> (4 * k)) & 0xF) == 0xF) return Store(dp, sv);
    Store(dp, Mix4(sv, Load(dp), kFullBlend ? a : MulDiv255x4(a, vblend)));
  };
  quad(0, s0, a0);
  quad(1, s1, a1);
  quad(2, s2, a2);
  quad(3, s3, a3);
}
#endif

// An opaque copy: the source's alpha bytes are ignored, so the result is opaque.
void CopyRowOpaque(Pixel* d, const Pixel* s, int n) {
  int i = 0;
#ifdef TSU_RENDER_SSE2
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kAlphaMask));
  for (; i + 4 <= n; i += 4) Store(d + i, _mm_or_si128(Load(s + i), opaque));
#endif
  for (; i < n; ++i) d[i] = s[i] | kAlphaMask;
}

// Per-pixel alpha weighted by the blend parameter (1..255).
template <bool kFullBlend>
void BlendRowAlphaT(Pixel* d, const Pixel* s, int n, int blend) {
  int i = 0;
#ifdef TSU_RENDER_SSE2
  const __m128i vblend = _mm_set1_epi32(blend);
  for (; i + 16 <= n; i += 16) Alpha16<kFullBlend>(s + i, d + i, vblend);
  for (; i + 4 <= n; i += 4) AlphaQuad<kFullBlend>(Load(s + i), d + i, vblend);
#endif
  for (; i < n; ++i) {
    const uint32_t sa = s[i] >> 24;
    if (sa == 0) continue;
    const uint32_t a = kFullBlend ? sa : Div255(sa * static_cast<uint32_t>(blend));
    d[i] = a == 255 ? s[i] : Mix(s[i], d[i], a);
  }
}

#ifdef TSU_RENDER_AVX2
// The same mix on eight pixels at a time, as one multiply-add per channel pair: the source
// and destination bytes are interleaved and offset by -128 to fit signed bytes, the weights
// (a, 255-a) stay unsigned, so each 16-bit lane gets s*a + d*(255-a) - 128*255, which lies
// in -32640..32385 and never saturates. Adding 128*255 + 128 (the rounding) is a flip of
// the top bit, and round(x/255) = ((x + 128) * 257) >> 16 as in Lerp16. All shuffles work
// within each 128-bit half, which holds four whole pixels.
[[gnu::target("avx2")]] inline __m256i Mix8(__m256i s, __m256i d, __m256i a) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  // The source alpha counts as 255, which gives the destination alpha rule.
  const __m256i sx = _mm256_xor_si256(_mm256_or_si256(s, _mm256_set1_epi32(static_cast<int>(kAlphaMask))), flip);
  const __m256i dx = _mm256_xor_si256(d, flip);
  // Each pixel's weight (byte 0 of its lane) as the pairs (a, 255-a) for its four channels.
  const __m256i inverse = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  const __m256i pick_lo = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4,  //
                                           0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4);
  const __m256i pick_hi = _mm256_setr_epi8(8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12,  //
                                           8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12);
  const __m256i w_lo = _mm256_xor_si256(_mm256_shuffle_epi8(a, pick_lo), inverse);
  const __m256i w_hi = _mm256_xor_si256(_mm256_shuffle_epi8(a, pick_hi), inverse);
  const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i lo =
      _mm256_mulhi_epu16(_mm256_xor_si256(_mm256_maddubs_epi16(w_lo, _mm256_unpacklo_epi8(sx, dx)), top), k257);
  const __m256i hi =
      _mm256_mulhi_epu16(_mm256_xor_si256(_mm256_maddubs_epi16(w_hi, _mm256_unpackhi_epi8(sx, dx)), top), k257);
  return _mm256_packus_epi16(lo, hi);
}

// Rows up to this many pixels are mixed without looking for clear or solid runs.
constexpr int kShortRow = 64;

// Each pixel's weight: its alpha, times the blend parameter unless full, rounded as the
// four-pixel path does.
template <bool kFullBlend>
[[gnu::target("avx2")]] inline __m256i AlphaWeights8(__m256i sv, __m256i vblend) {
  const __m256i a = _mm256_srli_epi32(sv, 24);
  if (kFullBlend) return a;
  const __m256i x = _mm256_add_epi32(_mm256_mullo_epi16(a, vblend), _mm256_set1_epi32(128));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

// Per-pixel alpha (times the blend parameter unless full), eight pixels at a time; clear
// runs are skipped and, at full blend, solid ones copied as in the four-pixel path.
template <bool kFullBlend>
[[gnu::target("avx2"), gnu::always_inline]] inline void BlendRowAlphaAvx2Inline(Pixel* d, const Pixel* s, int n,
                                                                                int blend) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kAlphaMask));
  const __m256i vblend = _mm256_set1_epi32(blend);
  int i = 0;
  if (n <= kShortRow) {
    // Short rows (glyphs, icons) mix every run without testing it: their clear and solid
    // runs are too scattered for the tests to predict, and mixing a clear pixel leaves
    // the destination as it was, a solid one copies.
    for (; i + 8 <= n; i += 8) {
      __m256i* dp = reinterpret_cast<__m256i*>(d + i);
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
      _mm256_storeu_si256(dp, Mix8(sv, _mm256_loadu_si256(dp), AlphaWeights8<kFullBlend>(sv, vblend)));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (_mm256_testz_si256(sv, alpha)) continue;
    __m256i* dp = reinterpret_cast<__m256i*>(d + i);
    if (kFullBlend && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(sv, alpha), alpha)) == -1) {
      _mm256_storeu_si256(dp, sv);
      continue;
    }
    __m256i a = _mm256_srli_epi32(sv, 24);
    if (!kFullBlend) {
      // round(a * blend / 255) in each 32-bit lane, as the four-pixel path does.
      const __m256i x = _mm256_add_epi32(_mm256_mullo_epi16(a, vblend), _mm256_set1_epi32(128));
      a = _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
    }
    _mm256_storeu_si256(dp, Mix8(sv, _mm256_loadu_si256(dp), a));
  }
  if (i == n) return;
  // The last one to seven pixels through masked loads and stores: glyph rows are a few
  // dozen pixels wide, so a scalar tail would cost as much as the vector body. Lanes past
  // the end load as clear pixels and are never stored; a solid lane mixes to a copy.
  const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), lanes);
  if (_mm256_testz_si256(sv, alpha)) return;
  int* dp = reinterpret_cast<int*>(d + i);
  __m256i a = _mm256_srli_epi32(sv, 24);
  if (!kFullBlend) {
    const __m256i x = _mm256_add_epi32(_mm256_mullo_epi16(a, vblend), _mm256_set1_epi32(128));
    a = _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
  }
  _mm256_maskstore_epi32(dp, lanes, Mix8(sv, _mm256_maskload_epi32(dp, lanes), a));
}

template <bool kFullBlend>
[[gnu::target("avx2")]] void BlendRowAlphaAvx2(Pixel* d, const Pixel* s, int n, int blend) {
  BlendRowAlphaAvx2Inline<kFullBlend>(d, s, n, blend);
}

// Whole rectangles in one call: small pictures (glyphs) have rows of a few runs, so the
// per-row call and the kernel's constants would otherwise cost as much as the mixing.
template <bool kFullBlend>
[[gnu::target("avx2")]] void BlendRectAlphaAvx2(Pixel* d, ptrdiff_t d_stride, const Pixel* s, ptrdiff_t s_stride, int n,
                                                int64_t rows, int blend) {
  for (; rows > 0; --rows, d += d_stride, s += s_stride) BlendRowAlphaAvx2Inline<kFullBlend>(d, s, n, blend);
}

// TSUMUGI_RENDER_ISA=sse2 keeps to the SSE2 kernels, so that they are tested on machines
// that have AVX2 as well.
bool HasAvx2() {
  static const bool has = [] {
    const char* isa = std::getenv("TSUMUGI_RENDER_ISA");
    return __builtin_cpu_supports("avx2") && !(isa && std::string_view(isa) == "sse2");
  }();
  return has;
}
#endif

using AlphaRowFn = void (*)(Pixel* d, const Pixel* s, int n, int blend);
using AlphaRectFn = void (*)(Pixel* d, ptrdiff_t d_stride, const Pixel* s, ptrdiff_t s_stride, int n, int64_t rows,
                             int blend);

template <bool kFullBlend>
void BlendRectAlphaT(Pixel* d, ptrdiff_t d_stride, const Pixel* s, ptrdiff_t s_stride, int n, int64_t rows, int blend) {
  for (; rows > 0; --rows, d += d_stride, s += s_stride) BlendRowAlphaT<kFullBlend>(d, s, n, blend);
}

AlphaRectFn AlphaRectKernel(int blend) {
#ifdef TSU_RENDER_AVX2
  if (HasAvx2()) return blend == 255 ? &BlendRectAlphaAvx2<true> : &BlendRectAlphaAvx2<false>;
#endif
  return blend == 255 ? &BlendRectAlphaT<true> : &BlendRectAlphaT<false>;
}

// The per-pixel-alpha kernel for a blend parameter, chosen once per draw rather than per row.
AlphaRowFn AlphaKernel(int blend) {
#ifdef TSU_RENDER_AVX2
  if (HasAvx2()) return blend == 255 ? &BlendRowAlphaAvx2<true> : &BlendRowAlphaAvx2<false>;
#endif
  return blend == 255 ? &BlendRowAlphaT<true> : &BlendRowAlphaT<false>;
}

#ifdef TSU_RENDER_AVX2
[[gnu::target("avx2")]] int BlendRowConstAvx2(Pixel* d, const Pixel* s, int n, int weight) {
  const __m256i a = _mm256_set1_epi32(weight);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* dp = reinterpret_cast<__m256i*>(d + i);
    _mm256_storeu_si256(dp,
                        Mix8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), _mm256_loadu_si256(dp), a));
  }
  return i;
}
#endif

// One weight (1..254) for every pixel: source alpha ignored, or a filled colour.
void BlendRowConst(Pixel* d, const Pixel* s, int n, int weight) {
  int i = 0;
#ifdef TSU_RENDER_AVX2
  if (HasAvx2()) i = BlendRowConstAvx2(d, s, n, weight);
#endif
#ifdef TSU_RENDER_SSE2
  const __m128i a = _mm_set1_epi32(weight);
  for (; i + 4 <= n; i += 4) Store(d + i, Mix4(Load(s + i), Load(d + i), a));
#endif
  for (; i < n; ++i) d[i] = Mix(s[i], d[i], static_cast<uint32_t>(weight));
}

#ifdef TSU_RENDER_AVX2
// round(v * m / 255) in each 32-bit lane, for v and m in 0..255.
[[gnu::target("avx2")]] inline __m256i MulDiv255x8(__m256i v, __m256i m) {
  const __m256i x = _mm256_add_epi32(_mm256_mullo_epi16(v, m), _mm256_set1_epi32(128));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

[[gnu::target("avx2")]] inline bool AllLanes8(__m256i eq) { return _mm256_movemask_epi8(eq) == -1; }

// Eight pixels drawn as without a mask.
template <bool kUseAlpha, bool kFullBlend>
[[gnu::target("avx2"), gnu::always_inline]] inline void Plain8(Pixel* dp, const Pixel* sp, __m256i vblend) {
  const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
  __m256i* dv = reinterpret_cast<__m256i*>(dp);
  if (kUseAlpha) {
    _mm256_storeu_si256(dv, Mix8(sv, _mm256_loadu_si256(dv), AlphaWeights8<kFullBlend>(sv, vblend)));
  } else if (kFullBlend) {
    _mm256_storeu_si256(dv, _mm256_or_si256(sv, _mm256_set1_epi32(static_cast<int>(kAlphaMask))));
  } else {
    _mm256_storeu_si256(dv, Mix8(sv, _mm256_loadu_si256(dv), vblend));
  }
}

// Eight pixels with their mask weights `wv`, one in each 32-bit lane.
template <bool kUseAlpha, bool kFullBlend>
[[gnu::target("avx2"), gnu::always_inline]] inline void Weighted8(__m256i wv, Pixel* dp, const Pixel* sp,
                                                                  __m256i vblend) {
  if (_mm256_testz_si256(wv, wv)) return;
  if (AllLanes8(_mm256_cmpeq_epi32(wv, _mm256_set1_epi32(255)))) return Plain8<kUseAlpha, kFullBlend>(dp, sp, vblend);
  const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
  __m256i a = kUseAlpha ? _mm256_srli_epi32(sv, 24) : _mm256_set1_epi32(255);
  if (!kFullBlend) a = MulDiv255x8(a, vblend);
  __m256i* dv = reinterpret_cast<__m256i*>(dp);
  _mm256_storeu_si256(dv, Mix8(sv, _mm256_loadu_si256(dv), MulDiv255x8(a, wv)));
}

// The rule-mask mix below, thirty-two pixels at a time, for edges weighed in registers
// (up to 255 wide); returns how many pixels it took, the rest going to the narrower loops.
// Each group of eight takes the shortcut its weights allow, which gives the same pixels as
// mixing them: a weight of 0 leaves the destination, a full one is an ordinary draw.
template <bool kUseAlpha, bool kFullBlend>
[[gnu::target("avx2")]] int BlendRowRuleAvx2(Pixel* d, const Pixel* s, const uint8_t* m, int n, int blend,
                                             const RuleWeights& rw) {
  if (rw.range > 255) return 0;
  const __m256i vblend = _mm256_set1_epi32(blend);
  const uint32_t multiplier = 255u * 65536u / static_cast<uint32_t>(std::max(rw.range, 1)) + 1;
  const __m256i vr = _mm256_set1_epi16(static_cast<int16_t>(rw.range));
  const __m256i vt = _mm256_set1_epi16(static_cast<int16_t>(std::min(rw.threshold, 32767)));
  const __m256i vm_hi = _mm256_set1_epi16(static_cast<int16_t>(multiplier >> 16));
  const __m256i vm_lo = _mm256_set1_epi16(static_cast<int16_t>(multiplier & 0xFFFF));
  const bool has_clear = rw.clear_max >= 0, has_solid = rw.solid_min <= 255;
  const __m256i clear = _mm256_set1_epi8(static_cast<char>(has_clear ? rw.clear_max : 0));
  const __m256i solid = _mm256_set1_epi8(static_cast<char>(has_solid ? rw.solid_min : 0));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i mv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + i));
    if (has_clear && AllLanes8(_mm256_cmpeq_epi8(_mm256_max_epu8(mv, clear), clear))) continue;
    if (has_solid && AllLanes8(_mm256_cmpeq_epi8(_mm256_min_epu8(mv, solid), solid))) {
      for (int k = 0; k < 32; k += 8) Plain8<kUseAlpha, kFullBlend>(d + i + k, s + i + k, vblend);
      continue;
    }
    // w = min(k * 255 / r, 255) with k = max(m + r - t, 0), as in the sixteen-pixel loop.
    __m256i w[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i half = h == 0 ? _mm256_castsi256_si128(mv) : _mm256_extracti128_si256(mv, 1);
      const __m256i k = _mm256_min_epi16(_mm256_subs_epu16(_mm256_add_epi16(_mm256_cvtepu8_epi16(half), vr), vt), vr);
      w[h] = _mm256_add_epi16(_mm256_mullo_epi16(k, vm_hi), _mm256_mulhi_epu16(k, vm_lo));
    }
    for (int h = 0; h < 2; ++h) {
      Pixel* dp = d + i + 16 * h;
      const Pixel* sp = s + i + 16 * h;
      Weighted8<kUseAlpha, kFullBlend>(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(w[h])), dp, sp, vblend);
      Weighted8<kUseAlpha, kFullBlend>(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(w[h], 1)), dp + 8, sp + 8,
                                       vblend);
    }
  }
  return i;
}
#endif

// Through a rule mask: the mask value's weight multiplies the blend weight,
// a = round(round(base * blend / 255) * w / 255) with base the source alpha or 255.
template <bool kUseAlpha, bool kFullBlend>
void BlendRowRuleT(Pixel* d, const Pixel* s, const uint8_t* m, int n, int blend, const RuleWeights& rw) {
  int i = 0;
#ifdef TSU_RENDER_AVX2
  if (HasAvx2()) i = BlendRowRuleAvx2<kUseAlpha, kFullBlend>(d, s, m, n, blend, rw);
#endif
#ifdef TSU_RENDER_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i vblend = _mm_set1_epi32(blend);
  // Four pixels with their mask weights `wv`, one in each 32-bit lane.
  auto weighted = [&](__m128i wv, Pixel* dp, const Pixel* sp) {
    const __m128i sv = Load(sp);
    __m128i a = kUseAlpha ? _mm_srli_epi32(sv, 24) : _mm_set1_epi32(255);
    if (!kFullBlend) a = MulDiv255x4(a, vblend);
    Store(dp, Mix4(sv, Load(dp), MulDiv255x4(a, wv)));
  };
  auto weighted_quad = [&](const uint8_t* mq, Pixel* dp, const Pixel* sp) {
    const uint32_t w4 =
        rw.lut[mq[0]] | (rw.lut[mq[1]] << 8) | (rw.lut[mq[2]] << 16) | (static_cast<uint32_t>(rw.lut[mq[3]]) << 24);
    if (w4 == 0) return;
    weighted(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w4)), zero), zero), dp, sp);
  };
  // Edges up to 255 wide are weighed in registers; wider ones through the table.
  const bool arithmetic = rw.range <= 255;
  const uint32_t multiplier = 255u * 65536u / static_cast<uint32_t>(std::clamp(rw.range, 1, 255)) + 1;
  const __m128i vr = _mm_set1_epi16(static_cast<int16_t>(std::min(rw.range, 255)));
  const __m128i vt = _mm_set1_epi16(static_cast<int16_t>(std::min(rw.threshold, 32767)));
  const __m128i vm_hi = _mm_set1_epi16(static_cast<int16_t>(multiplier >> 16));
  const __m128i vm_lo = _mm_set1_epi16(static_cast<int16_t>(multiplier & 0xFFFF));
  const bool has_clear = rw.clear_max >= 0, has_solid = rw.solid_min <= 255;
  const __m128i clear = _mm_set1_epi8(static_cast<char>(has_clear ? rw.clear_max : 0));
  const __m128i solid = _mm_set1_epi8(static_cast<char>(has_solid ? rw.solid_min : 0));
  for (; i + 16 <= n; i += 16) {
    // Rule pictures are smooth, so most runs of sixteen lie wholly before or behind the edge.
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    if (has_clear && AllLanes(_mm_cmpeq_epi8(_mm_max_epu8(mv, clear), clear))) continue;
    if (has_solid && AllLanes(_mm_cmpeq_epi8(_mm_min_epu8(mv, solid), solid))) {
      if (kUseAlpha) {
        Alpha16<kFullBlend>(s + i, d + i, vblend);
      } else if (kFullBlend) {
        CopyRowOpaque(d + i, s + i, 16);
      } else {
        for (int k = 0; k < 16; k += 4) Store(d + i + k, Mix4(Load(s + i + k), Load(d + i + k), vblend));
      }
      continue;
    }
    if (!arithmetic) {
      for (int k = 0; k < 16; k += 4) weighted_quad(m + i + k, d + i + k, s + i + k);
      continue;
    }
    // On the edge: w = min(k * 255 / r, 255) with k = max(m + r - t, 0), as k*M >> 16 for
    // M = 255 * 2^16 / r + 1, split into 16-bit halves. The overestimate k/2^16 stays below
    // the 1/r gap to the next integer while k <= r < 256, so the floor is exact.
    const __m128i m_lo = _mm_unpacklo_epi8(mv, zero), m_hi = _mm_unpackhi_epi8(mv, zero);
    auto weight = [&](__m128i mm) {
      const __m128i k = _mm_min_epi16(_mm_subs_epu16(_mm_add_epi16(mm, vr), vt), vr);
      return _mm_add_epi16(_mm_mullo_epi16(k, vm_hi), _mm_mulhi_epu16(k, vm_lo));
    };
    const __m128i w_lo = weight(m_lo), w_hi = weight(m_hi);
    const __m128i w_bytes = _mm_packus_epi16(w_lo, w_hi);
    const int none = _mm_movemask_epi8(_mm_cmpeq_epi8(w_bytes, zero));
    const int full = _mm_movemask_epi8(_mm_cmpeq_epi8(w_bytes, _mm_set1_epi8(-1)));
    auto edge_quad = [&](int k, __m128i wv) {
      Pixel* dp = d + i + 4 * k;
      const Pixel* sp = s + i + 4 * k;
      if (((none >> (4 * k)) & 0xF) == 0xF) return;
      if (((full >> (4 * k)) & 0xF) != 0xF) return weighted(wv, dp, sp);
      // Wholly inside the drawn side: an ordinary draw of these four.
      if (kUseAlpha) return AlphaQuad<kFullBlend>(Load(sp), dp, vblend);
      Store(dp, kFullBlend ? _mm_or_si128(Load(sp), _mm_set1_epi32(static_cast<int>(kAlphaMask)))
                           : Mix4(Load(sp), Load(dp), vblend));
    };
    edge_quad(0, _mm_unpacklo_epi16(w_lo, zero));
    edge_quad(1, _mm_unpackhi_epi16(w_lo, zero));
    edge_quad(2, _mm_unpacklo_epi16(w_hi, zero));
    edge_quad(3, _mm_unpackhi_epi16(w_hi, zero));
  }
  for (; i + 4 <= n; i += 4) weighted_quad(m + i, d + i, s + i);
#endif
  for (; i < n; ++i) {
    const uint32_t base = kUseAlpha ? s[i] >> 24 : 255;
    const uint32_t a = Div255(Div255(base * static_cast<uint32_t>(blend)) * rw.lut[m[i]]);
    if (a != 0) d[i] = Mix(s[i], d[i], a);
  }
}

void BlendRowRule(Pixel* d, const Pixel* s, const uint8_t* m, int n, int blend, bool use_alpha, const RuleWeights& rw) {
  if (use_alpha) {
    if (blend == 255) return BlendRowRuleT<true, true>(d, s, m, n, blend, rw);
    return BlendRowRuleT<true, false>(d, s, m, n, blend, rw);
  }
  if (blend == 255) return BlendRowRuleT<false, true>(d, s, m, n, blend, rw);
  BlendRowRuleT<false, false>(d, s, m, n, blend, rw);
}

// Source colour times the draw brightness, per channel; alpha kept.
void ModulateRow(Pixel* out, const Pixel* s, int n, const DrawParams& p) {
  const uint32_t br = p.bright_r, bg = p.bright_g, bb = p.bright_b;
  int i = 0;
#ifdef TSU_RENDER_SSE2
  // Alpha times 255 rounds back to itself, so all four channels share the multiply.
  const __m128i zero = _mm_setzero_si128();
  const __m128i m = _mm_setr_epi16(static_cast<int16_t>(bb), static_cast<int16_t>(bg), static_cast<int16_t>(br), 255,
                                   static_cast<int16_t>(bb), static_cast<int16_t>(bg), static_cast<int16_t>(br), 255);
  auto half = [&](__m128i v) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, m), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i v = Load(s + i);
    Store(out + i, _mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero)), half(_mm_unpackhi_epi8(v, zero))));
  }
#endif
  for (; i < n; ++i) {
    const Pixel v = s[i];
    out[i] = (v & kAlphaMask) | (Div255(((v >> 16) & 0xFF) * br) << 16) | (Div255(((v >> 8) & 0xFF) * bg) << 8) |
             Div255((v & 0xFF) * bb);
  }
}

// --- Shared plumbing -------------------------------------------------------------------

bool FullBright(const DrawParams& p) { return p.bright_r == 255 && p.bright_g == 255 && p.bright_b == 255; }

// A half-open range of pixels in 64 bits, so that far-off coordinates never overflow.
struct Box {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  Box Intersect(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

Box ToBox(Rect r) { return {r.x, r.y, static_cast<int64_t>(r.x) + r.w, static_cast<int64_t>(r.y) + r.h}; }

// The destination pixels a draw may touch: the clip within the surface.
Box Visible(const Surface& dst, Rect clip) {
  if (dst.pixels == nullptr || dst.width <= 0 || dst.height <= 0) return {};
  return ToBox(clip).Intersect({0, 0, dst.width, dst.height});
}

bool SourceUsable(const ConstSurface& src) { return src.pixels != nullptr && src.width > 0 && src.height > 0; }

// Blends one span of source pixels onto the destination with the draw state. Tinted spans
// go through a small buffer on the stack in chunks, so no draw allocates.
class SpanBlender {
 public:
  explicit SpanBlender(const DrawParams& p)
      : p_(p), blend_(Clamp255(p.blend)), bright_(FullBright(p)), alpha_row_(AlphaKernel(blend_)) {}

  bool Visible() const { return blend_ > 0; }

  void Blend(Pixel* d, const Pixel* s, int n) {
    if (bright_) return BlendSpan(d, s, n);
    for (int at = 0; at < n; at += kChunk) {
      const int k = std::min(kChunk, n - at);
      ModulateRow(scratch_.data(), s + at, k, p_);
      BlendSpan(d + at, scratch_.data(), k);
    }
  }

  // `rows` spans, each `n` wide, one stride apart.
  void BlendRows(Pixel* d, ptrdiff_t d_stride, const Pixel* s, ptrdiff_t s_stride, int n, int64_t rows) {
    if (bright_ && p_.use_alpha) {
      // The common draw, a picture with its alpha, kept to one tight loop.
      return AlphaRectKernel(blend_)(d, d_stride, s, s_stride, n, rows, blend_);
    }
    for (; rows > 0; --rows, d += d_stride, s += s_stride) Blend(d, s, n);
  }

  void BlendRule(Pixel* d, const Pixel* s, const uint8_t* m, int n, const RuleWeights& rw) {
    if (bright_) return BlendRowRule(d, s, m, n, blend_, p_.use_alpha, rw);
    for (int at = 0; at < n; at += kChunk) {
      const int k = std::min(kChunk, n - at);
      ModulateRow(scratch_.data(), s + at, k, p_);
      BlendRowRule(d + at, scratch_.data(), m + at, k, blend_, p_.use_alpha, rw);
    }
  }

 private:
  static constexpr int kChunk = 256;

  void BlendSpan(Pixel* d, const Pixel* s, int n) {
    if (p_.use_alpha) {
      alpha_row_(d, s, n, blend_);
    } else if (blend_ == 255) {
      CopyRowOpaque(d, s, n);
    } else {
      BlendRowConst(d, s, n, blend_);
    }
  }

  const DrawParams& p_;
  int blend_;
  bool bright_;
  AlphaRowFn alpha_row_;
  std::array<Pixel, kChunk> scratch_;
};

}  // namespace

void DrawPart(Surface dst, Rect clip, ConstSurface src, Rect part, int x, int y, const DrawParams& p) {
  SpanBlender blender(p);
  if (!blender.Visible() || !SourceUsable(src)) return;
  const Box area = Visible(dst, clip);
  const Box from = ToBox(part).Intersect({0, 0, src.width, src.height});
  if (area.Empty() || from.Empty()) return;
  // Where the usable part of the source lands, then what of it is visible.
  const int64_t ox = static_cast<int64_t>(x) - part.x, oy = static_cast<int64_t>(y) - part.y;
  const Box to = Box{from.x0 + ox, from.y0 + oy, from.x1 + ox, from.y1 + oy}.Intersect(area);
  if (to.Empty()) return;
  blender.BlendRows(dst.Row(static_cast<int>(to.y0)) + to.x0, dst.stride,
                    src.Row(static_cast<int>(to.y0 - oy)) + (to.x0 - ox), src.stride, static_cast<int>(to.x1 - to.x0),
                    to.y1 - to.y0);
}

namespace {

// Nearest sample along one axis of a stretch: the source offset within the part for the
// destination pixel `pos`, sampled at the pixel centre. A negative extent mirrors.
// Inside the destination extent 2*off+1 < 2^32 and part < 2^31, so nothing overflows.
int64_t StretchSample(int64_t pos, int64_t start, int64_t extent, int64_t part) {
  const int64_t off = extent > 0 ? pos - start : start - 1 - pos;
  const int64_t len = extent > 0 ? extent : -extent;
  return (2 * off + 1) * part / (2 * len);
}

Box StretchBox(Rect dest) {
  const int64_t x0 = dest.x, x1 = x0 + dest.w, y0 = dest.y, y1 = y0 + dest.h;
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

}  // namespace

void DrawStretch(Surface dst, Rect clip, ConstSurface src, Rect part, Rect dest, const DrawParams& p) {
  SpanBlender blender(p);
  if (!blender.Visible() || !SourceUsable(src) || part.w <= 0 || part.h <= 0) return;
  if (dest.w == 0 || dest.h == 0) return;
  const Box to = StretchBox(dest).Intersect(Visible(dst, clip));
  if (to.Empty()) return;

  // Source column of every visible destination column; sampling is monotonic, so the
  // columns that hit the source form one run.
  std::vector<int> columns;
  int64_t first_x = -1;
  for (int64_t dx = to.x0; dx < to.x1; ++dx) {
    const int64_t sx = part.x + StretchSample(dx, dest.x, dest.w, part.w);
    if (sx < 0 || sx >= src.width) {
      if (!columns.empty()) break;
      continue;
    }
    if (columns.empty()) first_x = dx;
    columns.push_back(static_cast<int>(sx));
  }
  if (columns.empty()) return;
  const int n = static_cast<int>(columns.size());
  std::vector<Pixel> row(columns.size());
  for (int64_t dy = to.y0; dy < to.y1; ++dy) {
    const int64_t sy = part.y + StretchSample(dy, dest.y, dest.h, part.h);
    if (sy < 0 || sy >= src.height) continue;
    const Pixel* s = src.Row(static_cast<int>(sy));
    for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)] = s[columns[static_cast<size_t>(i)]];
    blender.Blend(dst.Row(static_cast<int>(dy)) + first_x, row.data(), n);
  }
}

void DrawRotated(Surface dst, Rect clip, ConstSurface src, double cx, double cy, double scale, double angle,
                 const DrawParams& p) {
  SpanBlender blender(p);
  if (!blender.Visible() || !SourceUsable(src)) return;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(scale) || !std::isfinite(angle)) return;
  if (scale == 0.0) return;
  const Box area = Visible(dst, clip);
  if (area.Empty()) return;

  const double c = std::cos(angle), s = std::sin(angle);
  const double hw = src.width / 2.0, hh = src.height / 2.0;
  // Bounding box of the turned picture, kept within the visible area before any cast.
  const double ex = (std::abs(c) * hw + std::abs(s) * hh) * std::abs(scale);
  const double ey = (std::abs(s) * hw + std::abs(c) * hh) * std::abs(scale);
  auto clamp_to = [](double v, int64_t lo, int64_t hi) {
    return static_cast<int64_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
  };
  const Box to{clamp_to(std::floor(cx - ex), area.x0, area.x1), clamp_to(std::floor(cy - ey), area.y0, area.y1),
               clamp_to(std::ceil(cx + ex) + 1, area.x0, area.x1), clamp_to(std::ceil(cy + ey) + 1, area.y0, area.y1)};
  if (to.Empty()) return;

  // Inverse mapping: turn the destination pixel centre back by the angle and unscale.
  const double inv = 1.0 / scale;
  const double du = c * inv, dv = -s * inv;
  std::vector<Pixel> row(static_cast<size_t>(to.x1 - to.x0));
  for (int64_t dy = to.y0; dy < to.y1; ++dy) {
    const double fy = static_cast<double>(dy) + 0.5 - cy;
    const double fx0 = static_cast<double>(to.x0) + 0.5 - cx;
    const double u0 = (fx0 * c + fy * s) * inv + hw;
    const double v0 = (-fx0 * s + fy * c) * inv + hh;
    Pixel* drow = dst.Row(static_cast<int>(dy));
    int run_start = -1, run_len = 0;
    const int n = static_cast<int>(to.x1 - to.x0);
    for (int i = 0; i <= n; ++i) {
      bool inside = false;
      if (i < n) {
        const double u = std::floor(u0 + i * du), v = std::floor(v0 + i * dv);
        inside = u >= 0 && v >= 0 && u < src.width && v < src.height;
        if (inside) {
          if (run_len == 0) run_start = i;
          row[static_cast<size_t>(run_len++)] = src.Row(static_cast<int>(v))[static_cast<int>(u)];
        }
      }
      if (!inside && run_len > 0) {
        blender.Blend(drow + to.x0 + run_start, row.data(), run_len);
        run_len = 0;
      }
    }
  }
}

void DrawRuleMask(Surface dst, Rect clip, ConstSurface src, int x, int y, const Mask& mask, int border, int range,
                  const DrawParams& p) {
  SpanBlender blender(p);
  if (!blender.Visible() || !SourceUsable(src)) return;
  const int b = Clamp255(border);
  const int r = std::max(range, 1);
  if (b == 0) {
    // Everything passes the mask: an ordinary draw of the masked area.
    DrawPart(dst, clip, src, {0, 0, std::min(src.width, mask.width), std::min(src.height, mask.height)}, x, y, p);
    return;
  }
  if (b == 255) return;

  const int64_t t = static_cast<int64_t>(b) * (255 + r) / 255;
  RuleWeights rw;
  rw.range = r;
  rw.threshold = static_cast<int>(t);
  for (int m = 0; m < 256; ++m) {
    const int64_t w = std::clamp<int64_t>((m + r - t) * 255 / r, 0, 255);
    rw.lut[static_cast<size_t>(m)] = static_cast<uint8_t>(w);
    if (w == 0) rw.clear_max = m;
    if (w == 255 && rw.solid_min > 255) rw.solid_min = m;
  }

  const Box from = Box{0, 0, src.width, src.height}.Intersect({0, 0, mask.width, mask.height});
  if (from.Empty() || mask.values.size() < static_cast<size_t>(mask.width) * mask.height) return;
  const int64_t ox = x, oy = y;
  const Box to = Box{from.x0 + ox, from.y0 + oy, from.x1 + ox, from.y1 + oy}.Intersect(Visible(dst, clip));
  if (to.Empty()) return;
  const int n = static_cast<int>(to.x1 - to.x0);
  for (int64_t dy = to.y0; dy < to.y1; ++dy) {
    const int64_t sy = dy - oy, sx = to.x0 - ox;
    const uint8_t* m = mask.values.data() + sy * mask.width + sx;
    blender.BlendRule(dst.Row(static_cast<int>(dy)) + to.x0, src.Row(static_cast<int>(sy)) + sx, m, n, rw);
  }
}

void FillRect(Surface dst, Rect clip, Rect rect, Pixel colour, const DrawParams& p) {
  const int blend = Clamp255(p.blend);
  if (blend == 0) return;
  const Box to = ToBox(rect).Intersect(Visible(dst, clip));
  if (to.Empty()) return;
  Pixel c = colour;
  if (!FullBright(p)) ModulateRow(&c, &colour, 1, p);
  c |= kAlphaMask;
  const int n = static_cast<int>(to.x1 - to.x0);
  if (blend == 255) {
    for (int64_t dy = to.y0; dy < to.y1; ++dy) std::fill_n(dst.Row(static_cast<int>(dy)) + to.x0, n, c);
    return;
  }
  const std::vector<Pixel> row(static_cast<size_t>(n), c);
  for (int64_t dy = to.y0; dy < to.y1; ++dy) BlendRowConst(dst.Row(static_cast<int>(dy)) + to.x0, row.data(), n, blend);
}

void CopyRect(Surface dst, ConstSurface src, Rect part, int x, int y) {
  if (!SourceUsable(src)) return;
  const Box area = Visible(dst, dst.Bounds());
  const Box from = ToBox(part).Intersect({0, 0, src.width, src.height});
  if (area.Empty() || from.Empty()) return;
  const int64_t ox = static_cast<int64_t>(x) - part.x, oy = static_cast<int64_t>(y) - part.y;
  const Box to = Box{from.x0 + ox, from.y0 + oy, from.x1 + ox, from.y1 + oy}.Intersect(area);
  if (to.Empty()) return;
  const size_t bytes = static_cast<size_t>(to.x1 - to.x0) * sizeof(Pixel);
  for (int64_t dy = to.y0; dy < to.y1; ++dy) {
    // memmove: a copy within one picture may overlap.
    std::memmove(dst.Row(static_cast<int>(dy)) + to.x0, src.Row(static_cast<int>(dy - oy)) + (to.x0 - ox), bytes);
  }
}

}  // namespace tsu::render
