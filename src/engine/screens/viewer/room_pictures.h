// Pictures and text of the extras room's screens: loaded from the archives (a missing one
// is reported and stays absent), made drawable, and text drawn into them at a font size.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/rect.h"
#include "kit/render/image.h"

namespace tsu {

class EngineContext;
class LargeCaptionFont;
using Handle = int32_t;

struct RoomPicture {
  render::Image image;
  Handle graph = -1;
  bool loaded() const { return image.width > 0 && image.height > 0; }
  Size size() const { return {image.width, image.height}; }
};

// Loads `name`; a name that is given but not in the archives is reported unless the
// picture is optional. The drawable picture is made by MakeRoomGraph (after text was
// drawn into it).
RoomPicture LoadRoomPicture(EngineContext& ctx, const std::string& name, bool optional = false);
void MakeRoomGraph(EngineContext& ctx, RoomPicture& p);
void FreeRoomPicture(EngineContext& ctx, RoomPicture& p);

// Text drawn through the slower caption path at a chosen size (0: the message font size).
class RoomText {
 public:
  // Drawn in the message font's file.
  RoomText();
  ~RoomText();
  void Draw(EngineContext& ctx, render::Image& image, std::string_view text_sjis, int x, int y, int size,
            render::Pixel colour);

 private:
  std::map<int, std::unique_ptr<LargeCaptionFont>> fonts_;
};

}  // namespace tsu
