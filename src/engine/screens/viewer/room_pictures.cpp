// Loading, making and freeing the extras room's pictures, and its text.
#include "engine/screens/viewer/room_pictures.h"

#include "base/sjis.h"
#include "engine/caption/caption.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "kit/font/font_catalog.h"
#include "kit/kit.h"

namespace tsu {

// Takes a picture from its name to something drawable in two steps: loading fills just the pixel
// image, and the graph is a separate handle made from it later. That handle belongs to the
// RoomPicture and has to be released through the kit, with -1 standing for none. RoomText draws
// into the pixel image, so its changes show after the graph is made again.
RoomPicture LoadRoomPicture(EngineContext& ctx, const std::string& name, bool optional) {
  RoomPicture p;
  if (name.empty() || !ctx.archives()) return p;
  if (auto image = ctx.archives()->LoadPictureFromArchives(name)) {
    p.image = std::move(*image);
  } else if (!optional) {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:") + name + Sjis(" がない"));
  }
  return p;
}

void MakeRoomGraph(EngineContext& ctx, RoomPicture& p) {
  // The old graph goes first, so a picture can be remade after its image changed without leaving a
  // handle behind.
  ctx.kit().DeleteGraph(p.graph);
  p.graph = p.loaded() ? ctx.kit().MakeGraph(p.image) : -1;
}

void FreeRoomPicture(EngineContext& ctx, RoomPicture& p) {
  ctx.kit().DeleteGraph(p.graph);
  // The reset puts graph back to -1, so a second call does not pass on the deleted handle.
  p = {};
}

RoomText::RoomText() = default;
RoomText::~RoomText() = default;

void RoomText::Draw(EngineContext& ctx, render::Image& image, std::string_view text_sjis, int x, int y, int size,
                    render::Pixel colour) {
  if (size <= 0) size = ctx.config().message_font_size > 0 ? ctx.config().message_font_size : 24;
  // One font is kept for each size; one that proves unavailable stays in the map and is not tried
  // again.
  auto& font = fonts_[size];
  if (!font) {
    const std::string& file = ctx.message_face().file;
    font = std::make_unique<LargeCaptionFont>(file.empty() ? DefaultCaptionFontFile() : file, size);
  }
  if (!font->available()) return;
  // A full-width character takes a little more than the size in width, as the message
  // text does.
  DrawCaptionLarge(*font, text_sjis, x, y, image, colour, size * 7 / 8);
}

}  // namespace tsu
