// The kit's own small text font: an installed Japanese Gothic face rasterised by
// FreeType, for the kit's messages and the window menu.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/rect.h"
#include "kit/render/image.h"

struct _FcConfig;

namespace tsu {

class KitFont {
 public:
  explicit KitFont(int pixel_size = 16);
  ~KitFont();
  KitFont(const KitFont&) = delete;
  KitFont& operator=(const KitFont&) = delete;

  bool available() const;
  int Height() const;
  int Width(std::string_view sjis) const;
  // Draws with the pen's top-left at (x, y); coverage blends the colour over dst.
  void Draw(render::Surface dst, Rect clip, int x, int y, std::string_view sjis, render::Pixel colour) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  int pixel_size_;
};

// Path of an installed font file for the family pattern (fontconfig syntax, e.g.
// "IPAGothic:lang=ja"), or "" when nothing matches.
std::string FindFontFile(const std::string& pattern);

// fontconfig's view of the installed fonts, read once (its configuration files and caches
// take milliseconds) and kept, read again only when FONTCONFIG_FILE or FONTCONFIG_PATH
// changed. nullptr when fontconfig cannot load. The first call may come from any thread
// (the SDL kit reads it while the window opens); the pointer stays good until the next
// call that reloads.
_FcConfig* SharedFontConfig();

}  // namespace tsu
