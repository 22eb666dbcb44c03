// The display state of the game screen and the operations that change it: background,
// layout sprites and free-position chars, objects, face, overlay, zoom, movie and
// numbered-frame backgrounds, the full-screen animations; the frame composition that
// draws it all, and the CPU snapshot for save thumbnails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "engine/core/roles.h"
#include "engine/core/step.h"
#include "engine/core/values.h"
#include "engine/graphics/image_cache.h"
#include "kit/kit.h"

namespace tsu {

class EngineContext;
class CommandHandlers;

inline constexpr int kSpriteSlots = 5;
inline constexpr int kCharSlots = 40;
inline constexpr int kObjectSlots = 32;
inline constexpr int kObjectFields = 8;
inline constexpr int kBackgroundParts = 10;
inline constexpr int kSpriteSetLines = 7;  // body and up to six parts
inline constexpr int kZoomPictures = 4;
// Background kinds (system value 150).
enum BackgroundKind : int32_t {
  kBgPlain = 0,
  kBgZoomRequested = 1,
  kBgZoomed = 2,
  kBgZoomRelease = 3,
  kBgMovie = 4,
  kBgFrames = 5
};

// First layout table index for n sprites.
constexpr int LayoutBase(int n) {
  constexpr int kBase[] = {0, 0, 1, 3, 6, 10};
  return n >= 0 && n <= 5 ? kBase[n] : 0;
}

// The order layout sprites are drawn in (first is furthest back): n sprites, order mode m.
std::array<int, 5> SpriteDrawOrder(int n, int m);

// One layout sprite (slots 0-4) or char (slots 0-39).
struct SpriteSlot {
  std::string name;    // picture or set name as shown
  int part_count = 0;  // 0 = empty; the body counts as the first
  int body = -1;       // sprite-body cache entry
  std::string body_name;
  std::array<int, kSpriteSetLines> parts{};  // sprite-part cache entries (1..part_count-1)
  std::array<std::string, kSpriteSetLines> part_names;
  std::array<Point, kSpriteSetLines> part_offsets{};
  int left_x = 0, top_y = 0, width = 0, height = 0, half_width = 0, centre_x = 0, baseline_top = 0, centre_y = 0;
  int alpha = 255;               // chars
  int zoom = 0;                  // chars: per cent, 0 = 1:1
  int place_x = 0, place_y = 0;  // chars: as placed, for re-placing after a load
};

struct ObjectPicture {
  std::string name;
  Handle graph = kNoHandle;
};

struct FaceLayer {
  std::string name;
  Handle body = kNoHandle;
  Handle part = kNoHandle;
  Point part_offset;
  int state = 0;  // 0 hidden, 1 body, 2 body and part
  int left_x = 0, top_y = 0;
  int width = 0, height = 0;
  int alpha = 255;
};

struct BackgroundLayer {
  std::string name;       // as given, after variant substitution
  std::string last_name;  // the last background shown
  std::string picture;    // the base picture's name
  Handle graph = kNoHandle;
  int width = 0, height = 0;
  bool colour = false;
  bool filtered = false;  // the base picture was made under a colour or negative filter
  render::Pixel colour_value = 0;
  struct Part {
    int index = -1;
    std::string name;
    Point at;
  };
  std::vector<Part> parts;
  struct ZoomPicture {
    std::string name;
    Handle soft = kNoHandle;  // owned
  };
  std::array<ZoomPicture, kZoomPictures> zoom_pictures;  // most recent first
  Handle zoom_graph = kNoHandle;
  // Movie background.
  Handle movie = kNoHandle;
  std::string movie_name;
  bool movie_loop = false;
  // Numbered-frame background.
  std::string frames_name;
  int frame = -1, frame_count = 0;
  uint32_t frames_start = 0;
  Handle frame_graph = kNoHandle;
};

// The full-screen animation of the ANIM command.
struct FullScreenAnimation {
  // Movie kind.
  std::string movie_name;
  Handle movie = kNoHandle;
  int movie_state = 0;  // 0 none, 1 open, 2 start, 3 playing, 4 pause, 5 release, 6 delete
  int countdown = 0;
  // Picture-frame kind.
  std::string frames_name;
  int fps = 0;
  uint32_t start = 0;
  int frame = -1;
  int digits = 3;  // 1-5
  Handle frame_graph = kNoHandle;
  bool movie_shown = false;  // this frame's step of the movie shows its picture
};

// Where the commands record what saves restore.
struct SavedDisplayRecord {
  int background_line = 0, background_transition = 0;
  int sprites_line = 0;
  int face_line = 0, face_transition = 0;
  int zoom_line = 0, zoom_ms = 0;
};

// The names a saved game keeps of the layers (the numbers are in the system values).
struct SavedDisplay {
  std::string background, overlay, mask, face, background_movie;
  // The layout sprites' names (the first five), or each char as "name,x,y".
  std::array<std::string, kCharSlots> sprites;
  std::array<std::string, kObjectSlots> objects;
  int sprite_count = 0;  // 0 empty, 1–5 layout sprites, -1 chars
};

class Graphics {
 public:
  Graphics();
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // --- Pictures ---------------------------------------------------------------------
  Handle LoadPicture(EngineContext& engine, std::string_view name, Size* size = nullptr) {
    return cache_.Load(engine, name, size);
  }
  // Upper case, then the variant tables of the sets.
  std::string VariantName(EngineContext& engine, std::string_view name) const;
  void ClearPartCaches(EngineContext& engine);

  // --- Layer operations (transition -1: none started) --------------------------------
  // Each returns true when a started transition asks the interpreter step to end.
  bool ShowBackground(EngineContext& engine, std::string_view name, int transition);
  // The names ShowSprites shows; the SPR command fills them, "-" keeping a position.
  std::array<std::string, kSpriteSlots>& sprite_names() { return sprite_names_; }
  int sprite_count() const { return sprite_count_; }
  void set_sprite_count(int n) { sprite_count_ = n; }
  bool ShowSprites(EngineContext& engine, int transition);
  bool ClearSprites(EngineContext& engine, int transition);
  void PlaceChar(EngineContext& engine, int slot, std::string_view name, int x, int y);
  void RemoveChar(EngineContext& engine, int slot);
  void SlideSprite(EngineContext& engine, int kind, int slot, int ms, int x, int y);
  void PositionSprite(int slot, int x, int y);
  void SetSpriteAlpha(int slot, int alpha);
  void SetSpriteZoom(int slot, int zoom);
  // Kind 0 X centres, 1 Y offsets (the n-sprite layout), 2 new-sprite alphas; 32767 keeps
  // an entry; kind 3 the defaults.
  void SetSpriteLayout(EngineContext& engine, int kind, std::span<const int> values);
  void RestoreDefaultSpriteLayout(EngineContext& engine);
  void PlaceObject(EngineContext& engine, int slot, std::string_view name, int x, int y);
  void RemoveObject(EngineContext& engine, int slot);
  void SlideObject(EngineContext& engine, int kind, int slot, int ms, int x, int y);
  void SetObjectFields(EngineContext& engine, int slot, std::span<const int32_t> values);
  void SetObjectMode(EngineContext& engine, int mode);
  bool ShowFace(EngineContext& engine, std::string_view name, int transition);
  bool ShowOverlay(EngineContext& engine, std::string_view name, int transition);
  void ZoomBackground(EngineContext& engine, int zoom, int ms, int x, int y);
  bool PlayBackgroundMovie(EngineContext& engine, std::string_view name, bool loop, int transition);
  // Remakes every drawable picture of the layers; with `refresh` also the current
  // screen's own layers (the face). `lost`: the kit dropped its drawable pictures (the
  // transition's capture and masks are forgotten); otherwise the pictures are remade
  // here and only the rule mask is released.
  void RebuildGraphImages(EngineContext& engine, bool refresh, bool lost = false);
  // ReloadPersistentImages: empties the picture cache; `full` also reloads the overlay.
  void ReloadPersistentImages(EngineContext& engine, bool full);
  // Clears the layers for a new story (a script started anew).
  void ResetLayers(EngineContext& engine);

  // --- Full-screen animations (ANIM) ------------------------------------------------
  void StartMovieAnimation(EngineContext& engine, std::string_view name);
  void StartFrameAnimation(EngineContext& engine, std::string_view name);
  bool movie_animation_running() const { return animation_.movie_state != 0; }
  // The engine's movie flag: a background movie is open (BG_ANIM until the background changes).
  bool background_movie_open() const { return background_.movie != kNoHandle; }
  void StopBackgroundMovie(EngineContext& engine);
  bool frame_animation_open() const { return animation_.fps != 0; }
  void RequestMovieSkip();
  void EndFrameAnimation(EngineContext& engine);

  // --- Composition -------------------------------------------------------------------
  // The frame's layers in their order, each advanced and then drawn as `pass` says.
  void ComposeFrame(EngineContext& engine, FramePass pass = FramePass::Both());
  // The face as the message window draws it.
  void DrawFace(EngineContext& engine);
  // The objects of one layer at the drawing origin (screens that draw their own picture
  // between the object layers).
  void DrawObjectLayer(EngineContext& engine, int layer) { DrawObjects(engine, layer, engine_origin(engine)); }
  // A picture made elsewhere (a click map as it was left) becomes the plain background.
  void AdoptBackgroundPicture(EngineContext& engine, render::Image picture, std::string_view name);
  // The game screen without text in a screen-size SoftImage (owned here until the next
  // call), or -1.
  Handle ComposeSnapshot(EngineContext& engine);
  // MAINTENANCE n: picture dumps of the sets into "BMP" beside the title.
  void MaintenanceDump(EngineContext& engine, int n);

  // --- State for the commands, saves, tests and the state dump --------------------------
  const BackgroundLayer& background() const { return background_; }
  const std::array<SpriteSlot, kCharSlots>& slots() const { return slots_; }
  const std::array<ObjectPicture, kObjectSlots>& objects() const { return objects_; }
  const FaceLayer& face() const { return face_; }
  const std::string& overlay_name() const { return overlay_name_; }
  Handle overlay_graph() const { return overlay_graph_; }
  const FullScreenAnimation& animation() const { return animation_; }
  const ImageCache& cache() const { return cache_; }
  const PartCache& background_parts() const { return background_parts_; }
  const PartCache& sprite_bodies() const { return sprite_bodies_; }
  const PartCache& sprite_parts() const { return sprite_parts_; }
  SavedDisplayRecord& record() { return record_; }
  // The MASK rule's picture name, kept so that a load can make the mask again.
  const std::string& mask_name() const { return mask_name_; }
  void set_mask_name(std::string name) { mask_name_ = std::move(name); }

  // --- Saved games --------------------------------------------------------------------
  SavedDisplay ExportForSave() const;
  // After a load put the system values back: the layers shown again from their names,
  // without transitions (the background movie, or the background; the overlay, the
  // sprites or chars, the objects at their saved fields, the face, the mask).
  void RestoreFromSave(EngineContext& engine, const SavedDisplay& saved);
  // The thumbnail's last source: the zoomed background's visible part while a zoom is
  // shown, else the composed game picture; w × h pixels 0xAARRGGBB, empty when w or h
  // is not positive.
  std::vector<uint32_t> GameThumbnail(EngineContext& engine, int w, int h);
  int face_text_indent() const { return face_text_indent_; }

 private:
  // Background.
  void StopBackgroundFrames(EngineContext& engine);
  bool StartBackgroundFrames(EngineContext& engine, const std::string& name);
  void SetBasePicture(EngineContext& engine, Handle soft, Size size);
  void SetColourBase(EngineContext& engine, render::Pixel colour);
  void PrepareZoom(EngineContext& engine);
  std::optional<render::Image> ComposeBackgroundSet(EngineContext& engine, const std::string& set_name);
  static Point engine_origin(EngineContext& engine);
  // Sprites.
  int Baseline(EngineContext& engine, int height) const;
  bool PlaceSpriteSet(EngineContext& engine, int i, SpriteSlot& s, const std::string& name, int layout_x, int layout_y);
  void EmptySlot(SpriteSlot& s) const;
  void PlaceBody(EngineContext& engine, SpriteSlot& s, const std::string& name, int x, int y);
  // Composition.
  bool AdvanceMovieAnimation(EngineContext& engine);
  bool AdvanceFrameAnimation(EngineContext& engine);
  void DrawMovieAnimation(EngineContext& engine);
  void DrawFrameAnimation(EngineContext& engine);
  void GameLayers(EngineContext& engine, FramePass pass);
  void AdvanceZoom(EngineContext& engine);
  void AdvanceBackground(EngineContext& engine);
  void DrawBackground(EngineContext& engine, Point origin, Point shake, Point extra);
  void AdvanceSprites(EngineContext& engine);
  void DrawOverlay(EngineContext& engine, Point at);
  void DrawObjects(EngineContext& engine, int layer, Point at);
  void DrawSprites(EngineContext& engine, Point at);
  void DrawChars(EngineContext& engine, Point at);
  const PartEntry* SlotBody(EngineContext& engine, SpriteSlot& s);
  void AdvanceSlotParts(EngineContext& engine, SpriteSlot& s);
  void DrawSlotParts(EngineContext& engine, const SpriteSlot& s, int x, int y);
  void DrawLetterbox(EngineContext& engine);
  void SnapshotGameLayers(EngineContext& engine, render::Image& snap);
  // Drops every drawable-picture handle of the layers without deleting it.
  void ForgetGraphs();

  ImageCache cache_;
  PartCache background_parts_;
  PartCache sprite_bodies_;
  PartCache sprite_parts_;
  BackgroundLayer background_;
  // The base picture a reset of the layers took down, kept until the next background is
  // shown: a load that shows the same picture again takes it instead of copying it anew.
  struct RetiredBackground {
    std::string picture;
    Handle graph = kNoHandle;
    int width = 0, height = 0;
  } retired_background_;
  std::array<std::string, kSpriteSlots> sprite_names_;
  int sprite_count_ = 0;  // 0 empty, 1-5 layout, -1 chars
  std::array<SpriteSlot, kCharSlots> slots_;
  std::array<ObjectPicture, kObjectSlots> objects_;
  FaceLayer face_;
  std::string overlay_name_;
  Handle overlay_graph_ = kNoHandle;
  FullScreenAnimation animation_;
  ShakeOffsets frame_shake_;  // the shake of this frame, taken by its advance
  Handle snapshot_ = kNoHandle;
  SavedDisplayRecord record_;
  int face_text_indent_ = 0;
  std::string mask_name_;
};

// CPU pixel routines on SoftImages.
// Alpha blit of src onto dest at (x, y); the destination alpha stays. 1 when a handle is
// invalid, else 0.
int BlendSoftImage(Kit& kit, Handle dest, int x, int y, Handle src);
// Grey copy of src onto dest at (x, y); with keep != 0 nothing is written.
void GraySoftImage(Kit& kit, Handle dest, int x, int y, Handle src, int keep);
// Sets every pixel of the rectangle (corners in any order, clipped) to `value`.
void FillRectSoftImage(Kit& kit, Handle image, int x1, int y1, int x2, int y2, uint32_t value);
// Sets the rectangle's one-pixel outline to `value`, clipped.
void FrameRectSoftImage(Kit& kit, Handle image, int x1, int y1, int x2, int y2, uint32_t value);
// The same routines on pixel buffers.
void BlendImage(render::Image& dest, int x, int y, const render::Image& src);
void GrayImage(render::Image& dest, int x, int y, const render::Image& src);
void FillRectImage(render::Image& image, int x1, int y1, int x2, int y2, uint32_t value);
void FrameRectImage(render::Image& image, int x1, int y1, int x2, int y2, uint32_t value);

// Registers the handlers of the command table's display rows.
void RegisterDisplayCommands(CommandHandlers& handlers);

// The colour of a colour-name background ("S" and three hexadecimal digits; others 255
// per channel), or nullopt when the name is not one.
std::optional<render::Pixel> BackgroundColourName(std::string_view name);
// The colour of a colour-name overlay ("S" and four hexadecimal digits, R G B A).
std::optional<render::Pixel> OverlayColourName(std::string_view name);

}  // namespace tsu
