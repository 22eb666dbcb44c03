// The window menu bar: item bookkeeping, layout, hit tests and drawing.
#include "kit/sdl/menu_bar.h"

#include <algorithm>

#include "kit/sdl/blit.h"

namespace tsu {
namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr int kFontPixels = 14;
// Without an installed Japanese face the captions are shown as blocks of this size.
constexpr int kBlockHeight = 16;
constexpr int kBlockWidth = 8;
constexpr render::Pixel kBackground = render::MakePixel(0xF0, 0xF0, 0xF0);
constexpr render::Pixel kHighlight = render::MakePixel(0xCC, 0xE4, 0xF7);
constexpr render::Pixel kText = render::MakePixel(0x10, 0x10, 0x10);
constexpr render::Pixel kDisabledText = render::MakePixel(0xA0, 0xA0, 0xA0);
constexpr render::Pixel kRule = render::MakePixel(0xC8, 0xC8, 0xC8);

}  // namespace

// A caption is an item's identity, so a repeated one leaves the existing item's state and pending
// clicks alone. The font is created before the first item is stored, so measuring works as soon as
// the bar has a height.
void MenuBar::Add(std::string_view caption_sjis) {
  if (Find(caption_sjis) != items_.end()) return;
  if (!font_) font_ = std::make_unique<KitFont>(kFontPixels);
  items_.push_back(Item{std::string(caption_sjis)});
  ++version_;
}

void MenuBar::Remove(std::string_view caption_sjis) {
  auto it = Find(caption_sjis);
  if (it == items_.end()) return;
  items_.erase(it);
  // Erasing shifts the later items down by one, so a kept index could highlight the wrong
  // neighbour; the next Hover sets it again.
  hover_ = -1;
  ++version_;
}

void MenuBar::Enable(std::string_view caption_sjis, bool enabled) {
  auto it = Find(caption_sjis);
  // Setting the state an item already has leaves the version alone and so causes no redraw.
  if (it == items_.end() || it->enabled == enabled) return;
  it->enabled = enabled;
  ++version_;
}

// Takes back one click counted by Click: after three clicks, three calls return true and the
// fourth false. The version stays, since the count is not drawn.
bool MenuBar::Poll(std::string_view caption_sjis) {
  auto it = Find(caption_sjis);
  if (it == items_.end() || it->chosen == 0) return false;
  --it->chosen;
  return true;
}

std::vector<std::string> MenuBar::Captions() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const Item& item : items_) out.push_back(item.caption);
  return out;
}

// The extra pixel is the rule Draw puts along the bottom edge. With block captions the bar is 16 +
// 2 * 3 + 1 = 23 pixels high.
int MenuBar::Height() const { return items_.empty() ? 0 : TextHeight() + 2 * kPadY + 1; }

void MenuBar::Click(int x) {
  int i = ItemAt(x);
  if (i < 0 || !items_[static_cast<size_t>(i)].enabled) return;
  ++items_[static_cast<size_t>(i)].chosen;
}

void MenuBar::Hover(int x) {
  const int hover = ItemAt(x);
  if (hover == hover_) return;
  hover_ = hover;
  ++version_;
}

void MenuBar::Draw(render::Surface dst) const {
  FillSolid(dst, dst.Bounds(), kBackground);
  FillSolid(dst, Rect{0, dst.height - 1, dst.width, 1}, kRule);
  int x = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    const int w = ItemWidth(item);
    // Hover records disabled items too; they are left out here, so enabling one under the mouse
    // highlights it at the next draw.
    if (static_cast<int>(i) == hover_ && item.enabled) {
      FillSolid(dst, Rect{x, 0, w, dst.height - 1}, kHighlight);
    }
    const render::Pixel ink = item.enabled ? kText : kDisabledText;
    if (font_ && font_->available()) {
      font_->Draw(dst, Rect{x, 0, w, dst.height}, x + kPadX, kPadY, item.caption, ink);
    } else {
      // One block per byte, as ItemWidth counts them, so a two-byte character shows as two blocks.
      for (size_t b = 0; b < item.caption.size(); ++b) {
        FillSolid(dst, Rect{x + kPadX + static_cast<int>(b) * kBlockWidth + 1, kPadY + 4, kBlockWidth - 2, 8}, ink);
      }
    }
    x += w;
  }
}

int MenuBar::TextHeight() const { return font_ && font_->available() ? font_->Height() : kBlockHeight; }

// Draw and ItemAt both lay items out with this width, which keeps clicks in line with the picture.
// A four-byte caption in blocks takes 4 * 8 + 2 * 8 = 48 pixels.
int MenuBar::ItemWidth(const Item& item) const {
  const int text =
      font_ && font_->available() ? font_->Width(item.caption) : static_cast<int>(item.caption.size()) * kBlockWidth;
  return text + 2 * kPadX;
}

// An item's right edge belongs to the next one: with two items 48 wide, x = 47 gives 0, x = 48
// gives 1 and x = 96 gives -1.
int MenuBar::ItemAt(int x) const {
  if (x < 0) return -1;
  int left = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const int w = ItemWidth(items_[i]);
    if (x < left + w) return static_cast<int>(i);
    left += w;
  }
  return -1;
}

std::vector<MenuBar::Item>::iterator MenuBar::Find(std::string_view caption) {
  return std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.caption == caption; });
}

}  // namespace tsu
