// The record of text drawn at the output's resolution, and its drawing there.
#include "kit/text_overlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tsu {
namespace {

bool Touch(const Rect& a, const Rect& b) { return !a.Intersect(b).empty(); }

// An empty rectangle adds nothing; otherwise a default one at 0,0 would stretch the result to the
// origin.
Rect Union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

// The output positions [first, last) whose game position (by the sampling map) lies in
// [from, to).
std::pair<int, int> MapRange(const std::vector<int>& map, int from, int to) {
  // Binary search needs a map that never decreases. With the map 0,1,1,2,3,3 (4 game pixels over
  // 6), the range [1, 3) gives {1, 4}.
  const auto first = std::lower_bound(map.begin(), map.end(), from);
  const auto last = std::lower_bound(first, map.end(), to);
  return {static_cast<int>(first - map.begin()), static_cast<int>(last - map.begin())};
}

int Scaled(int v, double factor) { return static_cast<int>(std::lround(v * factor)); }

// The smallest rectangle holding every pixel whose top byte is not zero. The bounds start
// inverted, so an image without such a pixel fails the last test and gives an empty rectangle.
Rect InkBounds(const render::Image& image) {
  int x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
  for (int y = 0; y < image.height; ++y) {
    const render::Pixel* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      if ((row[x] >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  return x1 > x0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

}  // namespace

// True only for one whole factor on both axes: 1280x960 over 640x480 passes, 1280x480 does not,
// since its factors are 2 and 1.
bool WholeScale(Size picture, Size screen) {
  if (screen.w <= 0 || screen.h <= 0 || picture.w < screen.w || picture.h < screen.h) return false;
  return picture.w % screen.w == 0 && picture.h % screen.h == 0 && picture.w / screen.w == picture.h / screen.h;
}

void TextOverlay::Tag(Handle graph, SharpSource source) {
  if (!source) {
    sources_.erase(graph);
    return;
  }
  // Scale 0 marks the source as not rendered yet, and replacing the entry drops a picture cached
  // from an earlier source.
  sources_[graph] = Rendered{std::move(source), 0, {}};
}

// Recorded draws of the graph stay; Compose then draws them from the original picture, if the
// lookup still finds it.
void TextOverlay::Forget(Handle graph) { sources_.erase(graph); }

void TextOverlay::ForgetAll() {
  sources_.clear();
  draws_.clear();
  bounds_ = {};
}

bool TextOverlay::Uses(Handle graph) const {
  // A fill draws no picture, so its graph field is ignored.
  return std::any_of(draws_.begin(), draws_.end(),
                     [&](const Draw& d) { return d.kind != Kind::kFill && d.graph == graph; });
}

void TextOverlay::Add(const Draw& draw) {
  if (draw.area.empty()) return;
  // The order of `draws_` is the painting order, which Compose and TakeUnder depend on.
  draws_.push_back(draw);
  bounds_ = Union(bounds_, draw.area);
}

bool TextOverlay::Overlaps(Rect area) const {
  // `bounds_` encloses every recorded area, so a miss here spares the walk. Whatever removes draws
  // must rebuild it.
  if (draws_.empty() || !Touch(bounds_, area)) return false;
  return std::any_of(draws_.begin(), draws_.end(), [&](const Draw& d) { return Touch(d.area, area); });
}

void TextOverlay::DropCovered(Rect area) {
  if (!Touch(bounds_, area)) return;
  // A draw only partly inside the area stays whole, as its remainder may still show.
  std::erase_if(draws_, [&](const Draw& d) { return d.area.Intersect(area) == d.area; });
  bounds_ = {};
  for (const Draw& d : draws_) bounds_ = Union(bounds_, d.area);
}

// Removes the draws touching the area, and older ones lying under those, and returns them in
// painting order. If B touches the area and an older A touches only B, both go; otherwise A would
// stay recorded although B, painted over it, had left. A newer draw that touches only B stays.
std::vector<TextOverlay::Draw> TextOverlay::TakeUnder(Rect area) {
  std::vector<Draw> taken;
  if (!Overlaps(area)) return taken;
  std::vector<bool> take(draws_.size(), false);
  std::vector<Rect> chosen;
  // Newest first, so that everything taken above a draw is already in `chosen` when that draw is
  // tested.
  for (size_t i = draws_.size(); i-- > 0;) {
    const Rect& r = draws_[i].area;
    if (Touch(r, area) || std::any_of(chosen.begin(), chosen.end(), [&](const Rect& c) { return Touch(r, c); })) {
      take[i] = true;
      chosen.push_back(r);
    }
  }
  std::vector<Draw> kept;
  bounds_ = {};
  for (size_t i = 0; i < draws_.size(); ++i) {
    if (take[i]) {
      taken.push_back(draws_[i]);
    } else {
      bounds_ = Union(bounds_, draws_[i].area);
      kept.push_back(draws_[i]);
    }
  }
  draws_ = std::move(kept);
  return taken;
}

std::vector<TextOverlay::Draw> TextOverlay::TakeAll() {
  bounds_ = {};
  return std::exchange(draws_, {});
}

// Renders a source once per scale and caches the result, including a rejected one, so a bad source
// is not called again for each frame. The pointer leads into `sources_` and holds only until the
// graph is tagged again or forgotten.
const TextOverlay::Rendered* TextOverlay::Rendering(Handle graph, const render::Image& original) {
  auto it = sources_.find(graph);
  if (it == sources_.end()) return nullptr;
  Rendered& r = it->second;
  if (r.scale != scale_) {
    r.image = r.source(scale_);
    r.scale = scale_;
    // A rendering far from the scaled picture's size is not the picture at this scale.
    const int w = Scaled(original.width, scale_), h = Scaled(original.height, scale_);
    // For a 100x20 original at scale 1.5 the target is 150x30: a width of 152 is accepted, 153 is
    // not.
    if (std::abs(r.image.width - w) > 2 || std::abs(r.image.height - h) > 2) r.image = {};
    r.ink = InkBounds(r.image);
  }
  return r.image.pixels.empty() ? nullptr : &r;
}

// Samples the original through `columns_` and `rows_`, which Compose must have filled, so its
// pixels fall on the same grid as the scaled game picture.
void TextOverlay::DrawOnGrid(render::Surface out, Rect clip, Point corner, const Draw& d, const render::Image& image) {
  const auto [x0, x1] = MapRange(columns_, d.area.x, d.area.right());
  const auto [y0, y1] = MapRange(rows_, d.area.y, d.area.bottom());
  if (x0 >= x1 || y0 >= y1) return;
  row_scratch_.resize(static_cast<size_t>(x1 - x0));
  for (int y = y0; y < y1; ++y) {
    // Where the area reaches past the picture, its edge pixels are repeated rather than read out
    // of bounds.
    const int sy = std::clamp(rows_[static_cast<size_t>(y)] - d.origin.y, 0, image.height - 1);
    const render::Pixel* src = image.pixels.data() + static_cast<size_t>(sy) * image.width;
    for (int x = x0; x < x1; ++x) {
      const int sx = std::clamp(columns_[static_cast<size_t>(x)] - d.origin.x, 0, image.width - 1);
      row_scratch_[static_cast<size_t>(x - x0)] = src[sx];
    }
    const render::ConstSurface row(row_scratch_.data(), x1 - x0, 1, x1 - x0);
    // Each sampled row goes out as a picture one pixel high, leaving clipping and the draw's
    // parameters to render::Draw.
    render::Draw(out, clip, row, corner.x + x0, corner.y + y, d.params);
  }
}

// Paints the record in order over the scaled picture. Nothing is removed, so the next call paints
// the same draws again.
void TextOverlay::Compose(render::Surface out, Rect picture, Size screen, Rect clip, const Lookup& lookup) {
  if (draws_.empty() || picture.empty() || screen.w <= 0 || screen.h <= 0) return;
  const Rect cut = clip.Intersect(picture).Intersect(out.Bounds());
  if (cut.empty()) return;
  // The same sampling as the back buffer's nearest scaling.
  columns_.resize(static_cast<size_t>(picture.w));
  for (int x = 0; x < picture.w; ++x) {
    // Samples at the output pixel's centre: with 4 game pixels over 6, x = 2 gives 5 * 4 / 12 = 1.
    // The 64-bit product cannot overflow.
    columns_[static_cast<size_t>(x)] = static_cast<int>((2 * int64_t{x} + 1) * screen.w / (2 * int64_t{picture.w}));
  }
  rows_.resize(static_cast<size_t>(picture.h));
  for (int y = 0; y < picture.h; ++y) {
    rows_[static_cast<size_t>(y)] = static_cast<int>((2 * int64_t{y} + 1) * screen.h / (2 * int64_t{picture.h}));
  }
  const double sx = static_cast<double>(picture.w) / screen.w;
  const double sy = static_cast<double>(picture.h) / screen.h;
  for (const Draw& d : draws_) {
    if (d.kind == Kind::kFill) {
      const auto [x0, x1] = MapRange(columns_, d.area.x, d.area.right());
      const auto [y0, y1] = MapRange(rows_, d.area.y, d.area.bottom());
      render::FillRect(out, cut, Rect{picture.x + x0, picture.y + y0, x1 - x0, y1 - y0}, d.colour, d.params);
      continue;
    }
    const render::Image* original = lookup(d.graph);
    if (original == nullptr || original->pixels.empty()) continue;
    const Rendered* sharp = d.kind == Kind::kSharp ? Rendering(d.graph, *original) : nullptr;
    if (sharp == nullptr) {
      DrawOnGrid(out, cut, {picture.x, picture.y}, d, *original);
      continue;
    }
    // Both edges are scaled and then subtracted, so neighbouring areas meet without gap or
    // overlap. At 1.5, an area from 1 to 2 covers 2 to 3, and the next one starts at 3.
    const int ax0 = picture.x + Scaled(d.area.x, sx), ax1 = picture.x + Scaled(d.area.right(), sx);
    const int ay0 = picture.y + Scaled(d.area.y, sy), ay1 = picture.y + Scaled(d.area.bottom(), sy);
    const int ox = picture.x + Scaled(d.origin.x, sx), oy = picture.y + Scaled(d.origin.y, sy);
    // Limiting the draw to the ink skips the fully transparent margins of the rendering.
    const Rect inked{ox + sharp->ink.x, oy + sharp->ink.y, sharp->ink.w, sharp->ink.h};
    const Rect shown = cut.Intersect(Rect{ax0, ay0, ax1 - ax0, ay1 - ay0}).Intersect(inked);
    if (!shown.empty()) render::Draw(out, shown, sharp->image.View(), ox, oy, d.params);
  }
}

}  // namespace tsu
