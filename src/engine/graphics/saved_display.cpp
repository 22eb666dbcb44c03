// What a saved game keeps of the layers, their restore after a load, and the thumbnail
// taken from the game picture.
#include <algorithm>
#include <charconv>

#include "engine/core/context.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/script/variables.h"

namespace tsu {

namespace {

// "name,x,y" back into its parts; a name without positions stands at 0, 0.
void SplitCharEntry(const std::string& entry, std::string& name, int& x, int& y) {
  // The whole entry at 0, 0 is set up front, so every early return below leaves a usable result.
  name = entry;
  x = y = 0;
  // The commas are looked for from the right, so the name may contain some itself: "A,B,10,-20"
  // gives "A,B", 10 and -20. A comma at position 0 is turned away because second - 1 would wrap
  // around.
  const size_t second = entry.rfind(',');
  if (second == std::string::npos || second == 0) return;
  const size_t first = entry.rfind(',', second - 1);
  if (first == std::string::npos) return;
  int px = 0, py = 0;
  const char* text = entry.data();
  auto a = std::from_chars(text + first + 1, text + second, px);
  auto b = std::from_chars(text + second + 1, text + entry.size(), py);
  // Both numbers must fill their fields to the last character. "A,1x,5" fails on the x and is kept
  // whole as a name at 0, 0.
  if (a.ec != std::errc() || a.ptr != text + second || b.ec != std::errc() || b.ptr != text + entry.size()) return;
  name = entry.substr(0, first);
  x = px;
  y = py;
}

}  // namespace

// The sign of sprite_count_ picks the form of the sprite entries: above 0 they are plain picture
// names, at -1 they are "name,x,y" entries of the character slots, and otherwise they stay as
// created. RestoreFromSave branches on the same count.
SavedDisplay Graphics::ExportForSave() const {
  SavedDisplay saved;
  saved.background = background_.name;
  saved.overlay = overlay_name_;
  saved.mask = mask_name_;
  saved.face = face_.name;
  // The name counts only while the movie's handle is live; a name left over from an ended movie
  // would otherwise start it again on load.
  saved.background_movie = background_.movie != kNoHandle ? background_.movie_name : std::string();
  saved.sprite_count = sprite_count_;
  if (sprite_count_ > 0) {
    for (int i = 0; i < std::min(sprite_count_, kSpriteSlots); ++i) {
      saved.sprites[static_cast<size_t>(i)] = sprite_names_[static_cast<size_t>(i)];
    }
  } else if (sprite_count_ == -1) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      const SpriteSlot& s = slots_[i];
      // Skipping leaves this slot's entry empty without moving the later ones, so the index in the
      // save is the slot number.
      if (s.part_count == 0 || s.name.empty()) continue;
      saved.sprites[i] = s.name + ',' + std::to_string(s.place_x) + ',' + std::to_string(s.place_y);
    }
  }
  for (size_t i = 0; i < objects_.size(); ++i) saved.objects[i] = objects_[i].name;
  return saved;
}

// The system variables must already hold the loaded values, since the sprite and object fields are
// copied out of them first. The layers are then placed by name, which overwrites those fields, and
// the copies are written back afterwards.
void Graphics::RestoreFromSave(EngineContext& engine, const SavedDisplay& saved) {
  Variables& v = engine.vars();
  // Placing a sprite or an object starts its fields afresh; the saved ones win.
  std::array<int32_t, SystemValue::kSpriteDy + kSpriteSlots - SystemValue::kSpriteReserved> sprite_fields{};
  std::array<int32_t, kObjectSlots * kObjectFields> object_fields{};
  for (size_t i = 0; i < sprite_fields.size(); ++i)
    sprite_fields[i] = v.S(SystemValue::kSpriteReserved + static_cast<int>(i));
  for (size_t i = 0; i < object_fields.size(); ++i) object_fields[i] = v.S(SystemValue::kObjects + static_cast<int>(i));

  // When both names are present the movie wins and the still background is not shown. When both
  // are empty, no background call is made.
  if (!saved.background_movie.empty()) {
    PlayBackgroundMovie(engine, saved.background_movie, true, -1);
  } else if (!saved.background.empty()) {
    ShowBackground(engine, saved.background, -1);
  }
  ShowOverlay(engine, saved.overlay, -1);
  if (saved.sprite_count > 0) {
    // The count comes from the save, so it is limited to the slots there are before ShowSprites
    // uses it. The names of all slots are copied, which also clears the ones beyond the count.
    sprite_count_ = std::min(saved.sprite_count, kSpriteSlots);
    for (int i = 0; i < kSpriteSlots; ++i)
      sprite_names_[static_cast<size_t>(i)] = saved.sprites[static_cast<size_t>(i)];
    ShowSprites(engine, -1);
  } else if (saved.sprite_count == -1) {
    for (int i = 0; i < kCharSlots; ++i) {
      if (saved.sprites[static_cast<size_t>(i)].empty()) continue;
      std::string name;
      int x = 0, y = 0;
      SplitCharEntry(saved.sprites[static_cast<size_t>(i)], name, x, y);
      PlaceChar(engine, i, name, x, y);
    }
  } else {
    ClearSprites(engine, -1);
  }
  for (int i = 0; i < kObjectSlots; ++i) {
    const std::string& name = saved.objects[static_cast<size_t>(i)];
    // The 0, 0 is only a placeholder: the position the object had is among the fields put back
    // below.
    if (!name.empty()) PlaceObject(engine, i, name, 0, 0);
  }
  // This must follow the last PlaceChar and PlaceObject call; any placement after it would lose
  // the saved fields again.
  for (size_t i = 0; i < sprite_fields.size(); ++i)
    v.S(SystemValue::kSpriteReserved + static_cast<int>(i)) = sprite_fields[i];
  for (size_t i = 0; i < object_fields.size(); ++i) v.S(SystemValue::kObjects + static_cast<int>(i)) = object_fields[i];
  ShowFace(engine, saved.face, -1);
  mask_name_ = saved.mask;
  // An empty name passes kNoHandle, so a mask set before the load does not stay in use.
  engine.transitions().SetRuleMask(engine, mask_name_.empty() ? kNoHandle : LoadPicture(engine, mask_name_));
}

// Samples the zoomed background directly while a zoom is on, and otherwise a freshly composed
// snapshot of the game layers. The result has w x h pixels in row order, or none when a size is
// not positive.
std::vector<uint32_t> Graphics::GameThumbnail(EngineContext& engine, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  // Opaque black is what remains where the zoomed view reaches past its picture, or when there is
  // no picture to sample.
  std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
  const int kind = v.S(SystemValue::kBackgroundKind);
  // The zoom variables carry eight fractional bits, dropped here. The z > 0 test below also guards
  // the divisions by z.
  const int64_t z = v.S(SystemValue::kZoom) >> 8;
  const render::Image* zoom = kit.SoftImage(background_.zoom_pictures.front().soft);
  if (kind >= kBgZoomRequested && kind <= kBgZoomRelease && zoom && z > 0 && zoom->width > 0 && zoom->height > 0) {
    // The visible part of the zoomed picture around the zoom centre.
    const int64_t wp = zoom->width, hp = zoom->height;
    const int64_t cx = v.S(SystemValue::kZoomCx) >> 8, cy = v.S(SystemValue::kZoomCy) >> 8;
    // The steps are in sixteenths of a source pixel. A 640-pixel picture at z = 1000 and w = 160
    // gives step_x = 32, two source pixels per thumbnail pixel. That covers 320 pixels, and left =
    // cx - 160 centres them on cx; at z = 500 the whole width is covered.
    const int64_t step_x = wp * 8000 / w / z, step_y = hp * 8000 / h / z;
    const int64_t left = cx - wp * 250 / z, top = cy - hp * 250 / z;
    for (int j = 0; j < h; ++j) {
      const int64_t y = j * step_y / 16 + top;
      if (y < 0 || y >= hp) continue;
      for (int k = 0; k < w; ++k) {
        const int64_t x = k * step_x / 16 + left;
        if (x < 0 || x >= wp) continue;
        out[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(k)] =
            zoom->At(static_cast<int>(x), static_cast<int>(y));
      }
    }
    return out;
  }
  const Handle snapshot = ComposeSnapshot(engine);
  const render::Image* screen = kit.SoftImage(snapshot);
  if (!screen || screen->width <= 0 || screen->height <= 0) return out;
  // Steps in sixteenths again: a 640-pixel screen and w = 160 give 64, so every fourth pixel is
  // taken.
  const int64_t step_x = int64_t{screen->width} * 16 / w, step_y = int64_t{screen->height} * 16 / h;
  for (int j = 0; j < h; ++j) {
    const int y = static_cast<int>(std::min<int64_t>((j * step_y) >> 4, screen->height - 1));
    for (int k = 0; k < w; ++k) {
      const int x = static_cast<int>(std::min<int64_t>((k * step_x) >> 4, screen->width - 1));
      out[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(k)] = screen->At(x, y);
    }
  }
  // The snapshot is only needed for this picture.
  kit.DeleteSoftImage(snapshot);
  // ComposeSnapshot deletes whatever snapshot_ names, so the handle just deleted must not stay in
  // it.
  snapshot_ = kNoHandle;
  return out;
}

}  // namespace tsu
