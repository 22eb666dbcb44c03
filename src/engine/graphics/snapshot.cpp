// The CPU side of graphics: the pixel routines on SoftImages, the game-screen snapshot
// for save thumbnails and the developer picture dumps of the sets.
#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"

namespace tsu {

// --- Pixel routines -----------------------------------------------------------------

namespace {

// The source columns and rows of src drawn at (x, y) that land inside dest.
struct Span2 {
  // Composes pictures in main memory: blending, greying, filling and framing work directly on
  // 32-bit pixels and clip to the destination. The snapshot uses them to redraw the current game
  // layers from back to front, fetching pictures by name; battle and choice modes hand their own
  // content to their roles. The graphics keep the result until the next snapshot replaces it. The
  // same helpers write picture sets to bitmap files. Pictures borrowed from the cache are used at
  // once or copied, because a later load may drop them.
  int sx0, sx1, sy0, sy1;
};
// The ranges are in source coordinates; adding x or y gives the place in dest. A source 100 wide
// at x = -30 keeps columns 30 to 99, and at x = 600 on a 640 wide image columns 0 to 39. Without
// overlap, an end is not above its start.
Span2 Clip(const render::Image& dest, int x, int y, const render::Image& src) {
  return {std::max(0, -x), std::min(src.width, dest.width - x), std::max(0, -y), std::min(src.height, dest.height - y)};
}

}  // namespace

namespace {

// One pixel of BlendImage: ((255 - a) × dest + a × src) >> 8 per colour, alpha kept.
inline uint32_t BlendPixel(uint32_t sp, uint32_t dp) {
  // With a = 128, a source value of 200 over 100 gives (100 x 127 + 200 x 128) >> 8 = 149.
  const uint32_t a = sp >> 24, na = 255 - a;
  if (a == 0) return dp;  // the weights sum to 255 over a shift of 8: clear pixels must not darken
  const uint32_t b = ((dp & 0xFF) * na + (sp & 0xFF) * a) >> 8;
  const uint32_t g = (((dp >> 8) & 0xFF) * na + ((sp >> 8) & 0xFF) * a) >> 8;
  const uint32_t r = (((dp >> 16) & 0xFF) * na + ((sp >> 16) & 0xFF) * a) >> 8;
  return (dp & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

// The result equals BlendPixel on each pixel; the SSE2 part only takes groups of four faster. The
// last loop handles the 0 to 3 pixels left, or the whole row without SSE2, so a change to the
// formula must be made in both.
void BlendRow(uint32_t* d, const uint32_t* s, int n) {
  int i = 0;
#ifdef __SSE2__
  // Runs of clear pixels are skipped and runs of solid ones take (255 × c) >> 8, which is
  // c - 1 for every c above 0: a saturating byte subtraction.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // The alpha byte is 0 here. Saturation keeps a colour of 0 at 0, where a wrapping subtraction
  // would give 255.
  const __m128i ones = _mm_set1_epi32(0x00010101);
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i sa = _mm_and_si128(sv, alpha);
    // The mask has one bit per byte, so 0xFFFF means that all four alphas matched. A group of
    // mixed alphas falls through to the pixel loop.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, _mm_setzero_si128())) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alpha)) == 0xFFFF) {
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i colour = _mm_andnot_si128(alpha, _mm_subs_epu8(sv, ones));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(colour, _mm_and_si128(dv, alpha)));
      continue;
    }
    for (int k = 0; k < 4; ++k) d[i + k] = BlendPixel(s[i + k], d[i + k]);
  }
#endif
  for (; i < n; ++i) d[i] = BlendPixel(s[i], d[i]);
}

}  // namespace

void BlendImage(render::Image& dest, int x, int y, const render::Image& src) {
  const Span2 c = Clip(dest, x, y, src);
  // A source wholly to the left or right stops here, before the row pointers are moved by offsets
  // outside the pictures and a negative count is passed on.
  if (c.sx1 <= c.sx0) return;
  for (int sy = c.sy0; sy < c.sy1; ++sy) {
    const render::Pixel* s = &src.pixels[static_cast<size_t>(sy) * src.width];
    render::Pixel* d = &dest.pixels[static_cast<size_t>(sy + y) * dest.width];
    BlendRow(d + c.sx0 + x, s + c.sx0, c.sx1 - c.sx0);
  }
}

// The source alpha is ignored, so its clear pixels are written as well. (30, 60, 90) becomes 60 in
// each colour, while the destination keeps its alpha.
void GrayImage(render::Image& dest, int x, int y, const render::Image& src) {
  const Span2 c = Clip(dest, x, y, src);
  for (int sy = c.sy0; sy < c.sy1; ++sy) {
    const render::Pixel* s = &src.pixels[static_cast<size_t>(sy) * src.width];
    render::Pixel* d = &dest.pixels[static_cast<size_t>(sy + y) * dest.width];
    for (int sx = c.sx0; sx < c.sx1; ++sx) {
      const uint32_t sp = s[sx];
      const uint32_t g = ((sp & 0xFF) + ((sp >> 8) & 0xFF) + ((sp >> 16) & 0xFF)) / 3;
      d[sx + x] = (d[sx + x] & 0xFF000000u) | (g << 16) | (g << 8) | g;
    }
  }
}

namespace {
// The rectangle between two corners given in any order, as half-open ranges clipped to the image.
Rect Corners(const render::Image& image, int x1, int y1, int x2, int y2) {
  // The larger coordinates are exclusive: (100, 50) and (20, 10) cover x 20 to 99 and y 10 to 49.
  Rect r{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
  return r.Intersect({0, 0, image.width, image.height});
}
}  // namespace

// The value replaces the pixels, alpha included; nothing is blended.
void FillRectImage(render::Image& image, int x1, int y1, int x2, int y2, uint32_t value) {
  const Rect r = Corners(image, x1, y1, x2, y2);
  if (r.empty()) return;
  for (int y = r.y; y < r.bottom(); ++y) {
    std::fill_n(&image.pixels[static_cast<size_t>(y) * image.width + r.x], r.w, value);
  }
}

void FrameRectImage(render::Image& image, int x1, int y1, int x2, int y2, uint32_t value) {
  // The far sides lie one pixel inside the larger corner, so the frame covers the outermost pixels
  // of a fill with the same corners: x from 10 to 20 draws columns 10 and 19.
  const int l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2) - 1, b = std::max(y1, y2) - 1;
  if (r < l || b < t) return;
  // A side that lies outside the image is left out, not moved to the image's edge.
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) image.At(x, y) = value;
  };
  // Limiting the range to the image keeps far-off corners from costing a long loop; `set` still
  // has to check the other coordinate.
  for (int x = std::max(l, 0); x <= std::min(r, image.width - 1); ++x) {
    set(x, t);
    set(x, b);
  }
  for (int y = std::max(t, 0); y <= std::min(b, image.height - 1); ++y) {
    set(l, y);
    set(r, y);
  }
}

// Returns 1 when either handle has no image, and 0 after blending.
int BlendSoftImage(Kit& kit, Handle dest, int x, int y, Handle src) {
  render::Image* d = kit.SoftImage(dest);
  const render::Image* s = kit.SoftImage(src);
  if (!d || !s) return 1;
  BlendImage(*d, x, y, *s);
  return 0;
}

// A nonzero `keep` leaves the destination as it is.
void GraySoftImage(Kit& kit, Handle dest, int x, int y, Handle src, int keep) {
  render::Image* d = kit.SoftImage(dest);
  const render::Image* s = kit.SoftImage(src);
  if (!d || !s || keep != 0) return;
  GrayImage(*d, x, y, *s);
}

void FillRectSoftImage(Kit& kit, Handle image, int x1, int y1, int x2, int y2, uint32_t value) {
  if (render::Image* i = kit.SoftImage(image)) FillRectImage(*i, x1, y1, x2, y2, value);
}

void FrameRectSoftImage(Kit& kit, Handle image, int x1, int y1, int x2, int y2, uint32_t value) {
  if (render::Image* i = kit.SoftImage(image)) FrameRectImage(*i, x1, y1, x2, y2, value);
}

// --- Snapshot -----------------------------------------------------------------------

namespace {
// An empty name or a picture that does not load leaves `into` unchanged, so callers can pass
// optional parts without checking them.
void BlendNamed(EngineContext& engine, render::Image& into, const std::string& name, int x, int y) {
  if (name.empty()) return;
  if (const render::Image* p = engine.kit().SoftImage(engine.graphics().LoadPicture(engine, name)))
    BlendImage(into, x, y, *p);
}
}  // namespace

void Graphics::SnapshotGameLayers(EngineContext& engine, render::Image& snap) {
  Variables& v = engine.vars();
  // An object's first variable is its layer and the next two its position. In the normal mode
  // layer 1 goes under the sprites and layer 2 over everything else.
  auto objects = [&](int layer) {
    for (int i = 0; i < kObjectSlots; ++i) {
      const int base = SystemValue::kObjects + i * kObjectFields;
      if (v.S(base) == layer)
        BlendNamed(engine, snap, objects_[static_cast<size_t>(i)].name, v.S(base + 1), v.S(base + 2));
    }
  };
  if (engine.shell().engine_mode == EngineMode::Battle) {
    engine.roles().battle().Snapshot(engine, snap);
    return;
  }
  if (engine.shell().engine_mode == EngineMode::Choice) {
    // The buttons are not drawn here; ComposeSnapshot adds them afterwards, so they end up above
    // the objects.
    engine.roles().choices().SnapshotPicture(engine, snap);
    objects(1);
    objects(2);
    return;
  }
  if (background_.colour) {
    FillRectImage(snap, 0, 0, snap.width, snap.height, background_.colour_value);
  } else {
    BlendNamed(engine, snap, background_.picture, 0, 0);
    for (const BackgroundLayer::Part& part : background_.parts)
      BlendNamed(engine, snap, part.name, part.at.x, part.at.y);
  }
  if (!overlay_name_.empty() && overlay_name_ != "OFF") {
    if (auto colour = OverlayColourName(overlay_name_)) {
      // The colour is blended as a full-size picture, so its own alpha decides how much of the
      // background stays visible.
      BlendImage(snap, 0, 0, render::Image(snap.width, snap.height, true, *colour));
    } else {
      BlendNamed(engine, snap, overlay_name_, 0, 0);
    }
  }
  objects(1);
  if (sprite_count_ > 0) {
    for (int i = 0; i < std::min(sprite_count_, kSpriteSlots); ++i) {
      const SpriteSlot& s = slots_[static_cast<size_t>(i)];
      // A sprite whose alpha variable is at or below 0x7FFF is left out; above that it is drawn
      // with its pictures' own alpha, without the fade.
      if (s.part_count == 0 || v.S(SystemValue::kSpriteAlpha + i) <= 0x7FFF) continue;
      // The displacements are in 1/256 pixel: 512 moves the sprite 2 pixels right or down, and
      // -256 one pixel left or up.
      const int x = s.left_x + (v.S(SystemValue::kSpriteDx + i) >> 8),
                y = s.top_y + (v.S(SystemValue::kSpriteDy + i) >> 8);
      BlendNamed(engine, snap, s.body_name, x, y);
      for (int p = 1; p < s.part_count && p < kSpriteSetLines; ++p) {
        const size_t k = static_cast<size_t>(p);
        BlendNamed(engine, snap, s.part_names[k], x + s.part_offsets[k].x, y + s.part_offsets[k].y);
      }
    }
  } else if (sprite_count_ == -1) {
    for (const SpriteSlot& s : slots_) {
      if (s.part_count != 0) BlendNamed(engine, snap, s.body_name, s.left_x, s.top_y);
    }
  }
  engine.roles().message_window().Snapshot(engine, snap);
  if (face_.state != 0) {
    std::string body = face_.name, part;
    Point offset;
    // A name starting with # stands for a set: its first picture is the body, and its second is
    // added only in state 2. Any other name is the picture itself.
    if (!face_.name.empty() && face_.name[0] == '#') {
      auto set = engine.sets().SetPictures(face_.name, false, 2);
      body = set && !set->empty() ? (*set)[0].name : std::string();
      if (set && set->size() > 1 && face_.state == 2) {
        part = (*set)[1].name;
        offset = {(*set)[1].x, (*set)[1].y};
      }
    }
    BlendNamed(engine, snap, body, face_.left_x, face_.top_y);
    BlendNamed(engine, snap, part, face_.left_x + offset.x, face_.top_y + offset.y);
  }
  objects(2);
}

Handle Graphics::ComposeSnapshot(EngineContext& engine) {
  Kit& kit = engine.kit();
  // The previous snapshot is deleted first, so a handle returned by an earlier call must not be
  // used after this one.
  kit.DeleteSoftImage(snapshot_);
  snapshot_ = kNoHandle;
  render::Image snap(engine.config().screen_width, engine.config().screen_height, true, 0);
  SnapshotGameLayers(engine, snap);
  if (engine.shell().engine_mode == EngineMode::Choice) engine.roles().choices().SnapshotButtons(engine, snap);
  snapshot_ = kit.AdoptSoftImage(std::move(snap));
  return snapshot_;
}

// --- Maintenance dumps --------------------------------------------------------------

void Graphics::MaintenanceDump(EngineContext& engine, int n) {
  // Compiling and packing the scripts (kinds 2 and 3) is the toolchain's work here
  // (tsumugi-tool compile, pack-scripts).
  if (n != 0 && n != 1) return;
  Kit& kit = engine.kit();
  const fs::path folder = engine.title_dir() / "BMP";
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto write = [&](const std::string& name, const render::Image& image) {
    // The set names are Shift-JIS, so they are converted before they become part of a path.
    SavePictureAsBmp(folder / (SjisToUtf8(name) + ".BMP"), image);
  };
  if (n == 0) {
    for (const std::string& line : engine.sets().List(true)) {
      if (line.empty() || line[0] != '#') continue;
      auto set = engine.sets().SetPictures(line, true, kBackgroundParts);
      if (!set || set->empty()) continue;
      const render::Image* base = kit.SoftImage(LoadPicture(engine, (*set)[0].name));
      if (!base) continue;
      // The copy is needed because loading the parts may drop the cached base. The base also sets
      // the size of the result, and parts reaching beyond it are clipped.
      render::Image composed = *base;
      for (size_t i = 1; i < set->size(); ++i) BlendNamed(engine, composed, (*set)[i].name, (*set)[i].x, (*set)[i].y);
      write(line, composed);
    }
    return;
  }
  const int w = engine.config().screen_width, h = engine.config().screen_height;
  std::optional<render::Image> sheet;
  std::string sheet_name;
  Size first{-1, -1};
  for (const std::string& line : engine.sets().List(false)) {
    if (!line.empty() && line[0] == '#') {
      // A sheet is complete only when the next # line arrives, so the last one is written after
      // the loop. Lines before the first # line have no sheet and are skipped.
      if (sheet) write(sheet_name, *sheet);
      sheet.emplace(w, h, true, render::MakePixel(255, 255, 255, 0));
      sheet_name = line;
      first = {-1, -1};
      continue;
    }
    if (!sheet || line.empty()) continue;
    const SetPicture piece = ParseSetLine(line);
    Size size;
    const render::Image* picture = kit.SoftImage(LoadPicture(engine, piece.name, &size));
    if (!picture) continue;
    // The first picture that loads fixes the offset for the whole set, so the pieces keep their
    // places relative to each other. A first picture of 200 x 400 on a 640 x 480 sheet gives the
    // offset (220, 80), which puts it at the bottom centre when its own position is (0, 0).
    if (first.w < 0) first = size;
    BlendImage(*sheet, piece.x + (w / 2 - first.w / 2), piece.y + (h - first.h), *picture);
  }
  if (sheet) write(sheet_name, *sheet);
}

}  // namespace tsu
