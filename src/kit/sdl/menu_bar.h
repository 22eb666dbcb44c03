// The window menu: a bar of captions drawn above the picture, chosen by mouse clicks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "kit/font/kit_font.h"
#include "kit/render/image.h"

namespace tsu {

class MenuBar {
 public:
  // Adding an existing caption does nothing.
  void Add(std::string_view caption_sjis);
  void Remove(std::string_view caption_sjis);
  void Enable(std::string_view caption_sjis, bool enabled);
  // True once for each time the item was chosen.
  bool Poll(std::string_view caption_sjis);
  std::vector<std::string> Captions() const;

  bool Visible() const { return !items_.empty(); }
  // Height in window pixels; 0 while there is no item.
  int Height() const;

  // A left click at x inside the bar: chooses the enabled item under it, if any.
  void Click(int x);
  // The item under x is highlighted; -1 (or any x outside the items) highlights none.
  void Hover(int x);
  // Redraws the bar into dst, which spans the window's width and the bar's height.
  void Draw(render::Surface dst) const;
  // Counts the changes that show (items, their states, the highlight): a bar drawn at
  // the same version and size needs no drawing again.
  uint64_t version() const { return version_; }

 private:
  struct Item {
    std::string caption;
    bool enabled = true;
    int chosen = 0;
  };
  int TextHeight() const;
  int ItemWidth(const Item& item) const;
  int ItemAt(int x) const;
  std::vector<Item>::iterator Find(std::string_view caption);

  std::vector<Item> items_;
  int hover_ = -1;
  uint64_t version_ = 0;
  std::unique_ptr<KitFont> font_;  // made with the first item
};

}  // namespace tsu
