// The development overlay: a short list of timed lines drawn with the caption font.
#include "engine/dev/dev_overlay.h"

#include <algorithm>

namespace tsu {

namespace {
constexpr int kMargin = 4;
constexpr int kPadding = 4;
}  // namespace

void DevOverlay::Add(std::string text_sjis, uint32_t now, render::Pixel colour) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (it->text != text_sjis) continue;
    lines_.erase(it);
    break;
  }
  lines_.push_back({std::move(text_sjis), now + kShowMs, colour});
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

void DevOverlay::Expire(uint32_t now) {
  // Ticks wrap: a line is over once `now` has passed its end, compared as a difference.
  std::erase_if(lines_, [now](const Line& l) { return static_cast<int32_t>(l.until - now) <= 0; });
}

bool DevOverlay::Empty(uint32_t now) {
  Expire(now);
  return lines_.empty() && sticky_.empty();
}

std::vector<std::string> DevOverlay::Visible(uint32_t now) const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (static_cast<int32_t>(l.until - now) > 0) out.push_back(l.text);
  }
  if (!sticky_.empty()) out.push_back(sticky_);
  return out;
}

void DevOverlay::Draw(render::Image& screen, const CaptionAtlas& atlas, uint32_t now) {
  drawn_ = {};
  if (Empty(now)) return;
  std::vector<const Line*> shown;
  for (const Line& l : lines_) shown.push_back(&l);
  const Line sticky{sticky_, 0, kHaltColour};
  if (!sticky_.empty()) shown.push_back(&sticky);
  size_t widest = 0;
  for (const Line* l : shown) widest = std::max(widest, l->text.size());
  const int width = static_cast<int>(widest) * 8 + 2 * kPadding;
  const int height = static_cast<int>(shown.size()) * kLineHeight + 2 * kPadding - (kLineHeight - 16);
  drawn_ = Rect{kMargin, kMargin, width, height}.Intersect(Rect{0, 0, screen.width, screen.height});
  if (drawn_.empty()) return;
  under_.resize(static_cast<size_t>(drawn_.w) * drawn_.h);
  for (int y = 0; y < drawn_.h; ++y) {
    render::Pixel* row = &screen.At(drawn_.x, drawn_.y + y);
    std::copy(row, row + drawn_.w, under_.begin() + static_cast<ptrdiff_t>(y) * drawn_.w);
    // A quarter of the picture's brightness behind the text, so it reads on any picture.
    for (int x = 0; x < drawn_.w; ++x) row[x] = ((row[x] >> 2) & 0x003F3F3Fu) | 0xFF000000u;
  }
  int y = drawn_.y + kPadding;
  for (const Line* l : shown) {
    // DrawCaption keeps width / 8 - 2 bytes: the width holds the whole line.
    DrawCaption(atlas, l->text, drawn_.x + kPadding, y, screen, l->colour, static_cast<int>(l->text.size() + 2) * 8);
    y += kLineHeight;
  }
}

void DevOverlay::Restore(render::Image& screen) {
  if (drawn_.empty() || drawn_.right() > screen.width || drawn_.bottom() > screen.height) return;
  for (int y = 0; y < drawn_.h; ++y) {
    const auto from = under_.begin() + static_cast<ptrdiff_t>(y) * drawn_.w;
    std::copy(from, from + drawn_.w, &screen.At(drawn_.x, drawn_.y + y));
  }
  drawn_ = {};
}

}  // namespace tsu
