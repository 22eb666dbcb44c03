// The layer operations: background (colours, sets, zoom, movie and numbered frames),
// layout sprites and chars with their slides, objects, face, overlay, and the rebuild of
// drawable pictures.
#include "engine/graphics/graphics.h"

#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics_config.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"

namespace tsu {

namespace {

constexpr int kBackgroundPartAge = 10;
constexpr int kSpriteBodyAge = 10;
constexpr int kSpritePartAge = 39;

// Returns -1 for a character that is not a hex digit, and ColourChannel relies on that negative
// result to tell such characters from '0'.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A digit times 16; anything else gives 255.
uint8_t ColourChannel(char c) {
  // 'F' gives 15 * 16 = 240, so full 255 is reached only with a character that is not a hex digit.
  int d = HexDigit(c);
  return d < 0 ? 255 : static_cast<uint8_t>(d * 16);
}

void ReportMissing(EngineContext& engine, std::string_view name) {
  engine.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:") + std::string(name) + Sjis(" がない"));
}

// A negative transition means none: Start is not called and the result is false. Callers that
// rebuild or reset layers pass -1 for this reason.
bool StartTransition(EngineContext& engine, int transition) {
  return transition >= 0 && engine.transitions().Start(engine, transition);
}

}  // namespace

// "S8F0" gives red 128, green 240, blue 0, opaque. A fifth character is accepted but ignored.
// ShowBackground tries this test first, so a four or five byte name beginning with 'S' is never
// looked up there as a picture.
std::optional<render::Pixel> BackgroundColourName(std::string_view name) {
  if ((name.size() != 4 && name.size() != 5) || name[0] != 'S') return std::nullopt;
  return render::MakePixel(ColourChannel(name[1]), ColourChannel(name[2]), ColourChannel(name[3]), 255);
}

// Here the fifth character is required and gives the alpha, so "S0008" is black at alpha 128. A
// four character name is not a colour here and ShowOverlay goes on to load it as a picture.
std::optional<render::Pixel> OverlayColourName(std::string_view name) {
  if (name.size() != 5 || name[0] != 'S') return std::nullopt;
  return render::MakePixel(ColourChannel(name[1]), ColourChannel(name[2]), ColourChannel(name[3]),
                           ColourChannel(name[4]));
}

// Gives the slot to draw at each position for n sprites, with m choosing the arrangement. An m
// outside 0 to 4, or fewer than two sprites, gives plain slot order. For two sprites only the
// parity of m counts, and odd values swap them.
std::array<int, 5> SpriteDrawOrder(int n, int m) {
  std::array<int, 5> order{0, 1, 2, 3, 4};
  if (m >= 5 || m < 0 || n <= 1) return order;
  if (n == 2) {
    if (m % 2 == 1) order = {1, 0, 2, 3, 4};
    return order;
  }
  static constexpr int kThree[5][3] = {{0, 2, 1}, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}, {0, 1, 2}};
  static constexpr int kFour[5][4] = {{0, 3, 1, 2}, {0, 3, 2, 1}, {0, 3, 1, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}};
  static constexpr int kFive[5][5] = {
      {0, 4, 1, 3, 2}, {0, 4, 3, 2, 1}, {0, 4, 1, 2, 3}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}};
  // Only the first n entries are replaced and each table row is a permutation of its own slots, so
  // the result still names each of the five slots once. For n = 3 and m = 0 it is {0, 2, 1, 3, 4}.
  for (int k = 0; k < n && k < 5; ++k) {
    order[static_cast<size_t>(k)] = n == 3 ? kThree[m][k] : n == 4 ? kFour[m][k] : kFive[m][k];
  }
  return order;
}

// The caches for background parts and sprite bodies use the kLowestAge policy, while the one for
// sprite parts uses kFreeOnly. The two sprite caches are sized by kCharSlots, since chars share
// the slots with sprites.
Graphics::Graphics()
    : background_parts_(kBackgroundParts, kBackgroundPartAge, PartCache::Policy::kLowestAge),
      sprite_bodies_(kCharSlots, kSpriteBodyAge, PartCache::Policy::kLowestAge),
      sprite_parts_(kCharSlots, kSpritePartAge, PartCache::Policy::kFreeOnly) {}

Graphics::~Graphics() = default;

// Passes the set variants kept in the system values, beginning at kSetVariants, to the sets. The
// count is cut to what is left of the value table, so the span cannot run past its end when there
// are more keys than values.
std::string Graphics::VariantName(EngineContext& engine, std::string_view name) const {
  auto& values = engine.vars().system_values();
  const size_t keys = std::min(engine.sets().Keys().size(), values.size() - SystemValue::kSetVariants);
  return engine.sets().ApplyVariant(name, std::span<const int32_t>(values.data() + SystemValue::kSetVariants, keys));
}

void Graphics::ClearPartCaches(EngineContext& engine) {
  background_parts_.Clear(engine.kit());
  sprite_bodies_.Clear(engine.kit());
  sprite_parts_.Clear(engine.kit());
}

// --- Background -------------------------------------------------------------------

void Graphics::SetBasePicture(EngineContext& engine, Handle soft, Size size) {
  // Replaces only the graph, its size and its flags. The picture name and the parts list are left
  // to the caller, which must keep them in step with the graph.
  Kit& kit = engine.kit();
  kit.DeleteGraph(background_.graph);
  background_.graph = kit.MakeGraph(soft);
  background_.width = size.w;
  background_.height = size.h;
  background_.colour = false;
  const Variables& v = engine.vars();
  // Records whether a filter was on when the graph was made. ResetLayers reads it and keeps only
  // an unfiltered graph for reuse. Of the negative filter only the lowest bit counts.
  background_.filtered = v.S(SystemValue::kColourFilter) != 0 || (v.S(SystemValue::kNegativeFilter) & 1) != 0;
}

Point Graphics::engine_origin(EngineContext& engine) { return engine.input().picture_offset; }

void Graphics::AdoptBackgroundPicture(EngineContext& engine, render::Image picture, std::string_view name) {
  Kit& kit = engine.kit();
  kit.DeleteGraph(background_.graph);
  // The size has to be read before the picture is moved into MakeGraph below.
  background_.width = picture.width;
  background_.height = picture.height;
  background_.graph = kit.MakeGraph(std::move(picture));
  background_.colour = false;
  background_.picture = std::string(name);
  background_.parts.clear();
}

// Makes a picture of the whole screen in one colour. The picture name is cleared so that a later
// ShowBackground cannot take the colour graph for a picture of that name, and colour_value is kept
// so that the base can be remade or composed for a zoom. The parts are left to the caller.
void Graphics::SetColourBase(EngineContext& engine, render::Pixel colour) {
  Kit& kit = engine.kit();
  const EngineConfiguration& c = engine.config();
  kit.DeleteGraph(background_.graph);
  background_.graph = kit.MakeGraph(render::Image(c.screen_width, c.screen_height, true, colour));
  background_.width = c.screen_width;
  background_.height = c.screen_height;
  background_.colour = true;
  background_.colour_value = colour;
  background_.picture.clear();
}

// Can be called with no movie open, as ResetLayers does. The background kind goes back to plain
// only if it was the movie kind, so a zoom or numbered frames in progress keep theirs.
void Graphics::StopBackgroundMovie(EngineContext& engine) {
  Kit& kit = engine.kit();
  if (background_.movie != kNoHandle) {
    kit.PauseMovie(background_.movie);
    kit.CloseMovie(background_.movie);
  }
  background_.movie = kNoHandle;
  background_.movie_name.clear();
  background_.movie_loop = false;
  if (engine.vars().S(SystemValue::kBackgroundKind) == kBgMovie)
    engine.vars().S(SystemValue::kBackgroundKind) = kBgPlain;
}

// Follows the same rule as StopBackgroundMovie: the kind is changed only when it is the frames
// kind. A frame of -1 goes with having no frame graph.
void Graphics::StopBackgroundFrames(EngineContext& engine) {
  engine.kit().DeleteGraph(background_.frame_graph);
  background_.frame_graph = kNoHandle;
  background_.frames_name.clear();
  background_.frame = -1;
  if (engine.vars().S(SystemValue::kBackgroundKind) == kBgFrames)
    engine.vars().S(SystemValue::kBackgroundKind) = kBgPlain;
}

namespace {
// The pattern must take a string and then an int. With the pattern used below, "EV04A" and 1 give
// "tl_jpg\EV04A 0000001.JPG". A path longer than 399 bytes is cut short to fit the buffer.
std::string FramePath(const char* pattern, const std::string& name, int number) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, pattern, name.c_str(), number);
  return buffer;
}
}  // namespace

// Nothing is changed until the first frame has loaded, so on false ShowBackground can still try
// the name as a picture. The files are numbered from 1 while the frame index starts at 0. The
// frame count is fixed by name and is not read from the archive.
bool Graphics::StartBackgroundFrames(EngineContext& engine, const std::string& name) {
  if (!engine.archives()) return false;
  auto first = engine.archives()->LoadImageFile(FramePath("tl_jpg\\%s %07d.JPG", name, 1));
  if (!first) return false;
  Kit& kit = engine.kit();
  kit.DeleteGraph(background_.frame_graph);
  background_.frame_graph = kit.MakeGraph(std::move(*first));
  background_.frames_name = name;
  background_.frame = 0;
  background_.frame_count = name == "EV04A" || name == "EV04B" ? 90 : 60;
  background_.frames_start = kit.Tick();
  engine.vars().S(SystemValue::kBackgroundKind) = kBgFrames;
  return true;
}

// Builds in memory the picture that PrepareZoom enlarges, from the base and the parts now recorded
// in background_. It must therefore run after those have been set for the name. The result is
// empty if the base picture cannot be loaded.
std::optional<render::Image> Graphics::ComposeBackgroundSet(EngineContext& engine, const std::string& name) {
  Kit& kit = engine.kit();
  if (background_.colour) {
    return render::Image(background_.width, background_.height, true, background_.colour_value);
  }
  Size size;
  Handle base = LoadPicture(engine, background_.picture, &size);
  const render::Image* base_image = kit.SoftImage(base);
  if (!base_image) return std::nullopt;
  // Parts are blended into a copy, so the loaded base picture stays as it was.
  render::Image composed = *base_image;
  if (!name.empty() && name[0] == '#') {
    // Parts are blended in list order, so a later one covers an earlier one. One that cannot be
    // loaded is left out.
    for (const BackgroundLayer::Part& part : background_.parts) {
      if (const render::Image* p = kit.SoftImage(LoadPicture(engine, part.name)))
        BlendImage(composed, part.at.x, part.at.y, *p);
    }
  }
  return composed;
}

// Keeps the composed pictures in order of last use, the current one in front. Other methods depend
// on that: RebuildGraphImages remakes the zoom graph from the front entry without looking at
// names.
void Graphics::PrepareZoom(EngineContext& engine) {
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  auto& list = background_.zoom_pictures;
  auto hit = std::find_if(list.begin(), list.end(),
                          [&](const auto& z) { return z.soft != kNoHandle && z.name == background_.name; });
  if (hit != list.end()) {
    // Moves the hit to the front and shifts those before it back by one: a hit on C in A, B, C
    // gives C, A, B.
    std::rotate(list.begin(), hit, hit + 1);
  } else {
    // Composing comes before anything is dropped, so a failure leaves the list, the zoom graph and
    // the background kind untouched.
    auto composed = ComposeBackgroundSet(engine, background_.name);
    if (!composed) return;
    kit.DeleteSoftImage(list.back().soft);
    // Shifts the list back by one, which brings the last entry, whose picture was just deleted, to
    // the front to be overwritten.
    std::rotate(list.rbegin(), list.rbegin() + 1, list.rend());
    list.front() = {background_.name, kit.AdoptSoftImage(std::move(*composed))};
  }
  const Size size = kit.SoftImageSize(list.front().soft);
  v.S(SystemValue::kBackgroundKind) = kBgZoomed;
  v.S(SystemValue::kZoomW) = size.w;
  v.S(SystemValue::kZoomH) = size.h;
  // A centre of (0, 0) stands for not set and becomes the middle of the picture. Positions are in
  // 1/256 pixel, so a width of 800 gives 400 * 256 = 102400.
  if (v.S(SystemValue::kZoomCx) == 0 && v.S(SystemValue::kZoomCy) == 0) {
    v.S(SystemValue::kZoomCx) = (size.w / 2) << 8;
    v.S(SystemValue::kZoomCy) = (size.h / 2) << 8;
  }
  kit.DeleteGraph(background_.zoom_graph);
  background_.zoom_graph = kit.MakeGraph(list.front().soft);
}

// Resolves the name, then takes it as a colour, a '#' set, a picture or numbered frames, in that
// order of preference. Zoom is dealt with last because it composes from the base and parts set
// here. An empty name only clears the current name and starts the transition: the graph, the parts
// and the retired picture stay.
bool Graphics::ShowBackground(EngineContext& engine, std::string_view given, int transition) {
  Variables& v = engine.vars();
  const std::string name = VariantName(engine, given);
  background_.name = name;
  if (name.empty()) return StartTransition(engine, transition);
  background_.last_name = name;
  background_.colour = false;
  engine.roles().saves().MarkPictureSeen(engine, name);
  if (v.S(SystemValue::kBackgroundKind) == kBgMovie) StopBackgroundMovie(engine);
  if (v.S(SystemValue::kBackgroundKind) == kBgFrames) StopBackgroundFrames(engine);
  // Drops the retired background on each return from here on, so it can serve only the first
  // non-empty name shown after ResetLayers. The destructor runs after the return value has been
  // worked out, so the transition is started first.
  struct DropRetired {
    Kit& kit;
    RetiredBackground& retired;
    ~DropRetired() {
      kit.DeleteGraph(retired.graph);
      retired = {};
    }
  } drop_retired{engine.kit(), retired_background_};

  if (auto colour = BackgroundColourName(name)) {
    SetColourBase(engine, *colour);
    background_.parts.clear();
  } else if (name[0] == '#') {
    auto set = engine.sets().SetPictures(name, true, kBackgroundParts);
    // A missing set is reported and the earlier base graph and parts stay in place, though the
    // current name has already changed.
    if (!set || set->empty()) {
      ReportMissing(engine, name);
    } else {
      Size size;
      Handle base = LoadPicture(engine, (*set)[0].name, &size);
      if (base != kNoHandle) {
        SetBasePicture(engine, base, size);
        background_.picture = (*set)[0].name;
      }
      background_.parts.clear();
      for (size_t i = 1; i < set->size(); ++i) {
        const SetPicture& line = (*set)[i];
        background_.parts.push_back({background_parts_.Load(engine, line.name), line.name, {line.x, line.y}});
      }
    }
  } else {
    const bool exists = engine.archives() && engine.archives()->PictureExists(name);
    // A picture in the archives wins over numbered frames of the same name. If the frames cannot
    // be started either, the name still goes through LoadPicture.
    if (exists || !StartBackgroundFrames(engine, name)) {
      Size size;
      Handle base = LoadPicture(engine, name, &size);
      const bool filtered = v.S(SystemValue::kColourFilter) != 0 || (v.S(SystemValue::kNegativeFilter) & 1) != 0;
      RetiredBackground& retired = retired_background_;
      // Takes back the graph that ResetLayers set aside instead of making the same one again. This
      // needs the same name, no graph in place and filters off, since only unfiltered graphs are
      // retired.
      if (base != kNoHandle && !filtered && background_.graph == kNoHandle && retired.picture == name) {
        // The exchange empties the retired handle, otherwise drop_retired would delete the graph
        // that the background has just taken over.
        background_.graph = std::exchange(retired.graph, kNoHandle);
        background_.width = retired.width;
        background_.height = retired.height;
        background_.filtered = false;
        background_.picture = name;
      }
      // The graph is kept when the same picture is shown again without filters. With a filter on
      // it is remade each time. After a take-over just above, the name matches and a graph exists,
      // so nothing is remade.
      if (base != kNoHandle && (name != background_.picture || filtered || background_.graph == kNoHandle)) {
        SetBasePicture(engine, base, size);
      }
      if (base != kNoHandle) background_.picture = name;
      background_.parts.clear();
    }
  }

  int32_t& kind = v.S(SystemValue::kBackgroundKind);
  if (kind == kBgZoomRequested || kind == kBgZoomed) PrepareZoom(engine);
  // ZoomBackground with zoom 0 only asks for the release, and the kind returns to plain here, when
  // the next non-empty background is shown.
  if (kind == kBgZoomRelease) {
    kind = kBgPlain;
    for (auto& z : background_.zoom_pictures) {
      engine.kit().DeleteSoftImage(z.soft);
      z = {};
    }
  }
  return StartTransition(engine, transition);
}

// Zoom 0 ends the zoom. With ms 0 and no zoom active, the values are stored and take effect at the
// next ShowBackground. Otherwise the view moves from its present place to the target over ms
// milliseconds. Zoom and centre are held in 1/256 units, so a zoom of 100 is stored as 25600.
void Graphics::ZoomBackground(EngineContext& engine, int zoom, int ms, int x, int y) {
  Variables& v = engine.vars();
  int32_t& kind = v.S(SystemValue::kBackgroundKind);
  if (zoom == 0) {
    if (kind != kBgPlain) kind = kBgZoomRelease;
    for (auto& z : background_.zoom_pictures) {
      engine.kit().DeleteSoftImage(z.soft);
      z = {};
    }
    return;
  }
  if (ms == 0 && kind != kBgZoomed) {
    // Current and target centre are set alike and the step count is 0, so the zoom starts at rest.
    v.S(SystemValue::kZoomCx) = v.S(SystemValue::kZoomTx) = x << 8;
    v.S(SystemValue::kZoomCy) = v.S(SystemValue::kZoomTy) = y << 8;
    v.S(SystemValue::kZoom) = zoom << 8;
    v.S(SystemValue::kZoomSteps) = 0;
    kind = kBgZoomRequested;
    return;
  }
  // A move still under way has its centre brought to its target first, so the new move starts from
  // where the old one was to end.
  if (v.S(SystemValue::kZoomSteps) > 0) {
    v.S(SystemValue::kZoomCx) = v.S(SystemValue::kZoomTx);
    v.S(SystemValue::kZoomCy) = v.S(SystemValue::kZoomTy);
    v.S(SystemValue::kZoomSteps) = 0;
  }
  // While zoomed, (0, 0) means keep the present centre and change only the zoom.
  if (x == 0 && y == 0 && kind == kBgZoomed) {
    v.S(SystemValue::kZoomTx) = v.S(SystemValue::kZoomCx);
    v.S(SystemValue::kZoomTy) = v.S(SystemValue::kZoomCy);
  } else {
    v.S(SystemValue::kZoomTx) = x << 8;
    v.S(SystemValue::kZoomTy) = y << 8;
  }
  // At 60 Hz the period is 1000 / 60 = 16 ms, so 500 ms gives 31 steps. The lower limits prevent
  // division by zero, for a refresh rate of 0 and for one above 1000.
  const int refresh = std::max<int>(v.S(SystemValue::kRefreshRate), 1);
  const int period = std::max(1000 / refresh, 1);
  const int steps = ms / period;
  const bool skipping = engine.shell().skip_mode;
  if (steps > 1 && !skipping) {
    // The division drops the remainder: moving 100 pixels in 31 steps is 25600 / 31 = 825 a step,
    // which adds up to 25575, slightly short of the target.
    v.S(SystemValue::kZoomStepX) = (v.S(SystemValue::kZoomTx) - v.S(SystemValue::kZoomCx)) / steps;
    v.S(SystemValue::kZoomStepY) = (v.S(SystemValue::kZoomTy) - v.S(SystemValue::kZoomCy)) / steps;
    v.S(SystemValue::kZoomStepZ) = ((zoom << 8) - v.S(SystemValue::kZoom)) / steps;
    v.S(SystemValue::kZoomSteps) = steps;
  } else {
    v.S(SystemValue::kZoomCx) = v.S(SystemValue::kZoomTx);
    v.S(SystemValue::kZoomCy) = v.S(SystemValue::kZoomTy);
    v.S(SystemValue::kZoom) = zoom << 8;
    v.S(SystemValue::kZoomSteps) = 0;
  }
}

// The running movie is stopped first, so an empty name serves as a plain stop, and a movie that
// cannot be opened leaves none playing. Numbered frames are stopped only once the new movie is
// open. The transition is started in each case.
bool Graphics::PlayBackgroundMovie(EngineContext& engine, std::string_view name, bool loop, int transition) {
  if (background_.movie != kNoHandle) StopBackgroundMovie(engine);
  if (!name.empty() && engine.archives()) {
    fs::path path = engine.archives()->ExtractMedia(name, false);
    Handle movie = path.empty() ? kNoHandle : engine.kit().OpenMovie(path.string());
    if (movie != kNoHandle) {
      if (engine.vars().S(SystemValue::kBackgroundKind) == kBgFrames) StopBackgroundFrames(engine);
      background_.movie = movie;
      background_.movie_name = std::string(name);
      background_.movie_loop = loop;
      engine.vars().S(SystemValue::kBackgroundKind) = kBgMovie;
      engine.kit().PlayMovie(movie);
    }
  }
  return StartTransition(engine, transition);
}

// --- Sprites and chars --------------------------------------------------------------

int Graphics::Baseline(EngineContext& engine, int height) const {
  // Gives the top of a picture of this height. Mode 1 puts it at 0. Mode 2 puts the point
  // height_percent down the picture on the baseline: with baseline 600, height 400 and 50 percent
  // the top is 600 - 200 = 400. Otherwise the picture stands on the bottom of the screen.
  const GraphicsConfig c = GraphicsConfigOf(engine.config());
  switch (c.baseline_mode) {
    case 1:
      return 0;
    case 2:
      return c.baseline - height * c.height_percent / 100;
    default:
      return engine.config().screen_height - height;
  }
}

void Graphics::EmptySlot(SpriteSlot& s) const { s = SpriteSlot{}; }

// A slot drawn from its body picture alone, centred on x, its top on the baseline moved
// down by y.
void Graphics::PlaceBody(EngineContext& engine, SpriteSlot& s, const std::string& name, int x, int y) {
  // s.body must already hold a valid cache index, which callers check after Load.
  const PartEntry& entry = sprite_bodies_.at(s.body);
  s.body_name = name;
  s.width = entry.width;
  s.height = entry.height;
  s.half_width = entry.width / 2;
  s.centre_x = x;
  s.left_x = x - s.half_width;
  // Kept apart from top_y so that PositionSprite can move the slot later without working out the
  // baseline again.
  s.baseline_top = Baseline(engine, s.height);
  s.top_y = y + s.baseline_top;
  s.centre_y = s.top_y + s.height / 2;
  // The count includes the body, so 1 means there are no further parts.
  s.part_count = 1;
}

bool Graphics::PlaceSpriteSet(EngineContext& engine, int /*i*/, SpriteSlot& s, const std::string& name, int layout_x,
                              int layout_y) {
  // The first line of the set is the body and the rest are parts laid over it. False means that
  // the set is missing or its body did not load, and the caller then empties the slot.
  auto set = engine.sets().SetPictures(name, false, kSpriteSetLines);
  if (!set || set->empty()) {
    ReportMissing(engine, name);
    return false;
  }
  const SetPicture& body = (*set)[0];
  s.body = sprite_bodies_.Load(engine, body.name);
  if (s.body < 0) return false;
  const PartEntry& entry = sprite_bodies_.at(s.body);
  s.body_name = body.name;
  s.width = entry.width;
  s.height = entry.height;
  s.half_width = entry.width / 2;
  s.left_x = layout_x + body.x - s.half_width;
  const GraphicsConfig c = GraphicsConfigOf(engine.config());
  // The set's own y offset is added to the baseline rule. In mode 0, with a screen height of 600,
  // an offset of 10 and a body 500 high, the top is 600 + 10 - 500 = 110.
  int adjust = body.y;
  if (c.baseline_mode == 0) adjust = engine.config().screen_height + body.y - s.height;
  if (c.baseline_mode == 2) adjust = body.y + c.baseline - s.height * c.height_percent / 100;
  s.top_y = layout_y + adjust;
  s.baseline_top = adjust;
  s.centre_x = s.left_x + s.half_width;
  s.centre_y = s.top_y + s.height / 2;
  s.part_count = 1;
  for (size_t k = 1; k < set->size() && k < kSpriteSetLines; ++k) {
    const SetPicture& line = (*set)[k];
    int index = sprite_parts_.Load(engine, line.name);
    // A part that fails to load is passed over without leaving a gap, because the next one is
    // stored at part_count and not at k. Entry 0 belongs to the body, so the count never exceeds
    // kSpriteSetLines.
    if (index < 0) continue;
    const size_t p = static_cast<size_t>(s.part_count);
    s.parts[p] = index;
    s.part_names[p] = line.name;
    s.part_offsets[p] = {line.x, line.y};
    ++s.part_count;
  }
  return true;
}

bool Graphics::ShowSprites(EngineContext& engine, int transition) {
  Variables& v = engine.vars();
  // PlaceChar sets the count to -1 to show that the slots hold chars. They are cleared here, and
  // with the count then 0 this call places no sprites.
  if (sprite_count_ == -1) {
    ClearSprites(engine, 0);
    sprite_count_ = 0;
  }
  // Cached bodies and parts were made under the earlier filter settings, so they must be loaded
  // again.
  if (cache_.FiltersChanged(engine)) {
    sprite_bodies_.Clear(engine.kit());
    sprite_parts_.Clear(engine.kit());
  }
  const int n = std::clamp(sprite_count_, 0, kSpriteSlots);
  for (int i = 0; i < n; ++i) {
    SpriteSlot& s = slots_[static_cast<size_t>(i)];
    EmptySlot(s);
    const std::string name = VariantName(engine, sprite_names_[static_cast<size_t>(i)]);
    // An empty name leaves its slot empty but still counts in n, so the other sprites keep the
    // positions laid out for n sprites.
    if (name.empty()) continue;
    const int layout_x = v.S(SystemValue::kLayoutX + LayoutBase(n) + i);
    const int layout_y = v.S(SystemValue::kLayoutY + LayoutBase(n) + i);
    s.name = name;
    s.left_x = layout_x;
    s.top_y = layout_y;
    v.S(SystemValue::kSpriteReserved + i) = 0;
    // The alpha used by slides is in 1/256 units: 255 is stored as 65280.
    v.S(SystemValue::kSpriteAlpha + i) = v.S(SystemValue::kNewSpriteAlpha + i) * 256;
    v.S(SystemValue::kSpriteDx + i) = 0;
    v.S(SystemValue::kSpriteDy + i) = 0;
    if (name[0] == '#') {
      if (!PlaceSpriteSet(engine, i, s, name, layout_x, layout_y)) EmptySlot(s);
      continue;
    }
    s.body = sprite_bodies_.Load(engine, name);
    if (s.body < 0) {
      EmptySlot(s);
      continue;
    }
    PlaceBody(engine, s, name, layout_x, 0);
  }
  bool end = StartTransition(engine, transition);
  if (engine.shell().playback_state != 0) engine.shell().playback_state = 3;
  return end;
}

// Drops the cached pictures as well as the slots, unlike RemoveChar. The names in sprite_names_
// are kept.
bool Graphics::ClearSprites(EngineContext& engine, int transition) {
  sprite_bodies_.Clear(engine.kit());
  sprite_parts_.Clear(engine.kit());
  for (SpriteSlot& s : slots_) EmptySlot(s);
  sprite_count_ = 0;
  return StartTransition(engine, transition);
}

// The picture is loaded before the slot is emptied, so a name that cannot be loaded leaves the
// previous char standing.
void Graphics::PlaceChar(EngineContext& engine, int slot, std::string_view given, int x, int y) {
  if (slot < 0 || slot >= kCharSlots) return;
  const std::string name = VariantName(engine, given);
  int body = sprite_bodies_.Load(engine, name);
  if (body < 0) return;
  SpriteSlot& s = slots_[static_cast<size_t>(slot)];
  EmptySlot(s);
  s.name = name;
  s.body = body;
  PlaceBody(engine, s, name, x, y);
  s.place_x = x;
  s.place_y = y;
  // Slide offsets exist only for the first kSpriteSlots slots, the same ones that SlideSprite
  // accepts.
  if (slot < kSpriteSlots) {
    engine.vars().S(SystemValue::kSpriteDx + slot) = 0;
    engine.vars().S(SystemValue::kSpriteDy + slot) = 0;
  }
  // Marks the slots as holding chars, so that the next ShowSprites clears them first.
  sprite_count_ = -1;
}

void Graphics::RemoveChar(EngineContext&, int slot) {
  // Both 255 and -1 mean all slots, and only then is the count reset. Removing a single char
  // leaves the -1 mark in place for the others.
  if (slot == 255 || slot == -1) {
    for (SpriteSlot& s : slots_) EmptySlot(s);
    sprite_count_ = 0;
    return;
  }
  if (slot >= 0 && slot < kCharSlots) EmptySlot(slots_[static_cast<size_t>(slot)]);
}

// Moves a filled slot by the same rule as PlaceBody, x being the centre and y an offset from the
// baseline, using the half width and baseline top stored there.
void Graphics::PositionSprite(int slot, int x, int y) {
  if (slot < 0 || slot >= kCharSlots) return;
  SpriteSlot& s = slots_[static_cast<size_t>(slot)];
  s.left_x = x - s.half_width;
  s.top_y = y + s.baseline_top;
  s.centre_x = x;
  s.centre_y = s.top_y + s.height / 2;
}

// This is the slot's own alpha, separate from the kSpriteAlpha system value that SlideSprite
// changes.
void Graphics::SetSpriteAlpha(int slot, int alpha) {
  if (slot >= 0 && slot < kCharSlots) slots_[static_cast<size_t>(slot)].alpha = alpha;
}

void Graphics::SetSpriteZoom(int slot, int zoom) {
  if (slot >= 0 && slot < kCharSlots) slots_[static_cast<size_t>(slot)].zoom = zoom;
}

namespace {
// Steps of a slide: a 16 ms frame each, a 64 ms one while skipping.
int SlideSteps(EngineContext& engine, int ms) {
  const bool fast = engine.shell().skip_mode || engine.vars().G(GlobalValue::kShortEffectsWhileSkipping) != 0;
  // 500 ms gives 31 steps, or 7 at 64 ms. A time shorter than one step, or a negative one, gives
  // 0, which makes the slides jump straight to their end.
  return std::max(ms, 0) / (fast ? 64 : 16);
}
}  // namespace

// Kind 0 slides in from the offset (x, y) to the sprite's own place while fading in. Kind 1 slides
// from the present offset to (x, y) while fading out. Other kinds move at full alpha. It returns
// only when the slide is over, running whole frames meanwhile, so the references into the system
// values must stay valid across those frames.
void Graphics::SlideSprite(EngineContext& engine, int kind, int slot, int ms, int x, int y) {
  if (slot < 0 || slot >= kSpriteSlots) return;
  Variables& v = engine.vars();
  int32_t& dx = v.S(SystemValue::kSpriteDx + slot);
  int32_t& dy = v.S(SystemValue::kSpriteDy + slot);
  int32_t& alpha = v.S(SystemValue::kSpriteAlpha + slot);
  const Point start = kind == 0 ? Point{x, y} : Point{dx >> 8, dy >> 8};
  const Point end = kind == 0 ? Point{0, 0} : Point{x, y};
  const int a = SlideSteps(engine, ms);
  if (a > 0) {
    const Point change{(end.x - start.x) / a, (end.y - start.y) / a};
    for (int l = 0; l < a && !engine.shell().quit_requested;) {
      dx = (start.x + change.x * l) * 256;
      dy = (start.y + change.y * l) * 256;
      // With 4 steps, kind 0 goes through 63, 127, 191, 255 and kind 1 through 255, 191, 127, 63,
      // the last line of the method then setting 0.
      const int level = kind == 0 ? (l + 1) * 255 / a : kind == 1 ? (a - l) * 255 / a : 255;
      alpha = level * 256;
      // The frame's result is added to the step, so a result of 2 moves the slide on by three
      // steps.
      l += 1 + engine.RunFrameNested();
    }
  }
  // The end is set outright because whole pixel steps may fall short: 100 pixels in 31 steps is 3
  // a step, which reaches only 90 at the last one. It also finishes the slide at once when there
  // are no steps or quitting was requested.
  dx = end.x * 256;
  dy = end.y * 256;
  alpha = (kind == 1 ? 0 : 255) * 256;
}

// Kind 0 sets x positions, 2 the alpha for new sprites, 3 restores the defaults, and other kinds
// set y positions. For positions the number of values also chooses the layout: three values change
// the layout for three sprites.
void Graphics::SetSpriteLayout(EngineContext& engine, int kind, std::span<const int> values) {
  Variables& v = engine.vars();
  if (kind == 3) {
    RestoreDefaultSpriteLayout(engine);
    return;
  }
  const int n = static_cast<int>(values.size());
  for (int i = 0; i < n; ++i) {
    const int value = values[static_cast<size_t>(i)];
    // 0x7FFF leaves the stored value as it is, so one position can be changed without knowing the
    // others.
    if (value == 0x7FFF) continue;
    if (kind == 2) {
      if (i < kSpriteSlots) v.S(SystemValue::kNewSpriteAlpha + i) = value;
      continue;
    }
    // There is no layout for more than five sprites; its values would land on others.
    if (n > kSpriteSlots) return;
    v.S((kind == 0 ? SystemValue::kLayoutX : SystemValue::kLayoutY) + LayoutBase(n) + i) = value;
  }
}

void Graphics::RestoreDefaultSpriteLayout(EngineContext& engine) {
  Variables& v = engine.vars();
  const EngineConfiguration& c = engine.config();
  // The 15 entries are the layouts for one to five sprites in a row, 1 + 2 + 3 + 4 + 5, as offsets
  // from the middle of the screen. On a screen 800 wide, two sprites stand at 400 - 150 = 250 and
  // 400 + 150 = 550.
  static constexpr int k800[15] = {0, -150, 150, -250, 0, 250, -250, -100, 100, 250, -300, -150, 0, 150, 300};
  static constexpr int kOther[15] = {0, -200, 200, -320, 0, 320, -450, -150, 150, 450, -500, -250, 0, 250, 500};
  for (int i = 0; i < 15; ++i) {
    v.S(SystemValue::kLayoutX + i) = c.sprite_x_mode != 0
                                         ? c.sprite_x[static_cast<size_t>(i)]
                                         : c.screen_width / 2 + (c.screen_width == 800 ? k800[i] : kOther[i]);
    v.S(SystemValue::kLayoutY + i) = 0;
  }
  for (int i = 0; i < kSpriteSlots; ++i) v.S(SystemValue::kNewSpriteAlpha + i) = 255;
}

// --- Objects ----------------------------------------------------------------------

namespace {
// The objects' fields lie slot after slot in the system values. There is no range check here, so
// callers must check the slot first.
int32_t& ObjectField(EngineContext& engine, int slot, int field) {
  return engine.vars().S(SystemValue::kObjects + slot * kObjectFields + field);
}
}  // namespace

// Fields 1, 2 and 3 are x, y and alpha, as SlideObject uses them. The name is stored after
// variants are applied, so RebuildGraphImages loads the same picture again.
void Graphics::PlaceObject(EngineContext& engine, int slot, std::string_view given, int x, int y) {
  if (slot < 0 || slot >= kObjectSlots) return;
  const std::string name = VariantName(engine, given);
  ObjectField(engine, slot, 0) = 2;
  ObjectField(engine, slot, 1) = x;
  ObjectField(engine, slot, 2) = y;
  ObjectField(engine, slot, 3) = 255;
  for (int f = 4; f < 7; ++f) ObjectField(engine, slot, f) = 0;
  ObjectPicture& o = objects_[static_cast<size_t>(slot)];
  Kit& kit = engine.kit();
  kit.DeleteGraph(o.graph);
  o.name = name;
  o.graph = kit.MakeGraph(LoadPicture(engine, name));
}

void Graphics::RemoveObject(EngineContext& engine, int slot) {
  auto remove = [&](int i) {
    ObjectField(engine, i, 0) = 0;
    ObjectPicture& o = objects_[static_cast<size_t>(i)];
    engine.kit().DeleteGraph(o.graph);
    // Clearing the name as well makes RebuildGraphImages pass over this slot.
    o = {};
  };
  if (slot == 255 || slot == -1) {
    for (int i = 0; i < kObjectSlots; ++i) remove(i);
  } else if (slot >= 0 && slot < kObjectSlots) {
    remove(slot);
  }
}

void Graphics::SetObjectFields(EngineContext& engine, int slot, std::span<const int32_t> values) {
  if (slot < 0 || slot >= kObjectSlots) return;
  // Values go in from field 1 on, so field 0, which PlaceObject and RemoveObject set, cannot be
  // changed this way. Values beyond the last field are ignored.
  for (size_t k = 0; k < values.size() && k + 1 < kObjectFields; ++k)
    ObjectField(engine, slot, static_cast<int>(k) + 1) = values[k];
}

// A mode outside 0 to 3 is not stored but removes all objects.
void Graphics::SetObjectMode(EngineContext& engine, int mode) {
  if (mode >= 0 && mode <= 3) {
    engine.vars().S(SystemValue::kObjectMode) = mode;
  } else {
    RemoveObject(engine, 255);
  }
}

// Works like SlideSprite, but on absolute positions in whole pixels and a plain 0 to 255 alpha,
// without the factor of 256.
void Graphics::SlideObject(EngineContext& engine, int kind, int slot, int ms, int x, int y) {
  if (slot < 0 || slot >= kObjectSlots) return;
  int32_t& ox = ObjectField(engine, slot, 1);
  int32_t& oy = ObjectField(engine, slot, 2);
  int32_t& alpha = ObjectField(engine, slot, 3);
  const Point start = kind == 0 ? Point{x, y} : Point{ox, oy};
  // For kind 0 the object's own position is the end of the slide, so it must be copied here before
  // the loop overwrites ox and oy.
  const Point end = kind == 0 ? Point{ox, oy} : Point{x, y};
  const int a = SlideSteps(engine, ms);
  if (a > 0) {
    const Point change{(end.x - start.x) / a, (end.y - start.y) / a};
    for (int l = 0; l < a && !engine.shell().quit_requested;) {
      ox = start.x + change.x * l;
      oy = start.y + change.y * l;
      alpha = kind == 0 ? (l + 1) * 255 / a : kind == 1 ? (a - l) * 255 / a : 255;
      l += 1 + engine.RunFrameNested();
    }
  }
  ox = end.x;
  oy = end.y;
  alpha = kind == 1 ? 0 : 255;
}

// --- Face and overlay ---------------------------------------------------------------

bool Graphics::ShowFace(EngineContext& engine, std::string_view given, int transition) {
  // The old face is taken down before the new one is looked up, so a name that cannot be shown
  // leaves no face.
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  kit.DeleteGraph(face_.body);
  kit.DeleteGraph(face_.part);
  face_.body = face_.part = kNoHandle;
  const std::string name = VariantName(engine, given);
  face_.name = name;
  // The state is 0 with no face, 1 with a body alone and 2 with a body and a part.
  face_.state = 0;
  const GraphicsConfig c = GraphicsConfigOf(engine.config());
  auto reset_text_width = [&](int face_width) {
    const int pitch = v.S(SystemValue::kCharPitch);
    if (pitch <= 0) return;
    // With a text area of 600, a face of 120 and a pitch of 24 this gives 480 / 24 - 1 = 19
    // characters, against 24 without a face. A pitch of 0 or less leaves the value alone and
    // avoids the division.
    v.S(SystemValue::kCharsPerLine) = (v.S(SystemValue::kTextAreaW) - face_width) / pitch - 1;
  };
  if (name.empty()) {
    if (c.face_indents_text) {
      face_text_indent_ = 0;
      reset_text_width(0);
    }
    return StartTransition(engine, transition);
  }
  SetPicture body{name, 0, 0};
  std::optional<SetPicture> part;
  if (name[0] == '#') {
    auto set = engine.sets().SetPictures(name, false, 2);
    if (!set || set->empty()) {
      ReportMissing(engine, name);
      // The empty name leads to the no-face return below, which also takes back the text indent.
      body.name.clear();
    } else {
      body = (*set)[0];
      if (set->size() > 1) part = (*set)[1];
    }
  }
  Size size;
  Handle soft = body.name.empty() ? kNoHandle : LoadPicture(engine, body.name, &size);
  if (soft == kNoHandle) {
    // Without this the text would keep the narrower lines set for the previous face.
    if (c.face_indents_text) {
      face_text_indent_ = 0;
      reset_text_width(0);
    }
    return StartTransition(engine, transition);
  }
  face_.body = kit.MakeGraph(soft);
  face_.width = size.w;
  face_.height = size.h;
  face_.state = 1;
  const Rect window = engine.roles().message_window().WindowRect(engine);
  // The base x is the middle of the face in case 1, its right edge in case 2 and its left edge
  // otherwise. For base 300 and width 200 the left edge is 200, 100 or 300.
  switch (c.face_horizontal) {
    case 1:
      face_.left_x = c.face_base_x + body.x - size.w / 2;
      break;
    case 2:
      face_.left_x = c.face_base_x + body.x - size.w;
      break;
    default:
      face_.left_x = c.face_base_x + body.x;
      break;
  }
  // Case 1 centres the face on a line measured from the window's top, case 2 puts its top above
  // the window's bottom, and otherwise its bottom edge is set from the window's bottom. With a
  // window at 400 of height 200, base 10 and a face 300 high, the tops are 260, 590 and 310.
  switch (c.face_vertical) {
    case 1:
      face_.top_y = window.y + c.face_base_y + body.y - size.h / 2;
      break;
    case 2:
      face_.top_y = window.y + window.h + body.y - c.face_base_y;
      break;
    default:
      face_.top_y = window.y + window.h + c.face_base_y + body.y - size.h;
      break;
  }
  if (part) {
    Handle part_soft = LoadPicture(engine, part->name);
    if (part_soft != kNoHandle) {
      face_.part = kit.MakeGraph(part_soft);
      face_.part_offset = {part->x, part->y};
      face_.state = 2;
    }
  }
  if (c.face_indents_text) {
    face_text_indent_ = size.w;
    reset_text_width(size.w);
  }
  face_.alpha = 255;
  return StartTransition(engine, transition);
}

// An empty name or "OFF" removes the overlay, and a colour name is tried before a picture. A
// picture that cannot be loaded leaves the present overlay and its name unchanged.
bool Graphics::ShowOverlay(EngineContext& engine, std::string_view name, int transition) {
  Kit& kit = engine.kit();
  if (name.empty() || name == "OFF") {
    kit.DeleteGraph(overlay_graph_);
    overlay_graph_ = kNoHandle;
    overlay_name_.clear();
  } else if (auto colour = OverlayColourName(name)) {
    kit.DeleteGraph(overlay_graph_);
    overlay_graph_ =
        kit.MakeGraph(render::Image(engine.config().screen_width, engine.config().screen_height, true, *colour));
    overlay_name_ = std::string(name);
  } else if (Handle soft = LoadPicture(engine, name); soft != kNoHandle) {
    kit.DeleteGraph(overlay_graph_);
    overlay_graph_ = kit.MakeGraph(soft);
    overlay_name_ = std::string(name);
  }
  return StartTransition(engine, transition);
}

// --- Rebuild and reset ------------------------------------------------------------

void Graphics::RebuildGraphImages(EngineContext& engine, bool refresh, bool lost) {
  Kit& kit = engine.kit();
  engine.roles().message_window().RemakeGraphs(engine);
  engine.roles().choices().RemakeGraphs(engine, lost);
  // A picture taken down before the archives were read again is not shown again (lost
  // graphs are only forgotten, below).
  if (!lost) kit.DeleteGraph(retired_background_.graph);
  retired_background_ = {};
  if (lost) {
    // This has to come before the layers are remade, since the calls below delete the old graph
    // first and must not be handed handles that were lost.
    ForgetGraphs();
    engine.transitions().Reset(engine);
  } else {
    engine.transitions().SetRuleMask(engine, kNoHandle);
  }
  ClearPartCaches(engine);
  engine.roles().effects().RebuildImages(engine, lost);
  // The layers' own pictures, remade from their pictures by name.
  if (background_.colour) {
    SetColourBase(engine, background_.colour_value);
  } else if (!background_.picture.empty()) {
    Size size;
    if (Handle soft = LoadPicture(engine, background_.picture, &size); soft != kNoHandle)
      SetBasePicture(engine, soft, size);
  }
  // The composed picture is still held in memory, so only its graph is made again.
  if (background_.zoom_pictures.front().soft != kNoHandle) {
    kit.DeleteGraph(background_.zoom_graph);
    background_.zoom_graph = kit.MakeGraph(background_.zoom_pictures.front().soft);
  }
  for (ObjectPicture& o : objects_) {
    if (o.name.empty()) continue;
    kit.DeleteGraph(o.graph);
    o.graph = kit.MakeGraph(LoadPicture(engine, o.name));
  }
  if (!overlay_name_.empty()) {
    // Copied because ShowOverlay takes a view of the name and writes overlay_name_ itself. The
    // face name below is copied for the same reason.
    std::string name = overlay_name_;
    ShowOverlay(engine, name, -1);
  }
  if ((refresh || lost) && !face_.name.empty()) {
    std::string name = face_.name;
    ShowFace(engine, name, -1);
  }
}

// Drops the handles without deleting them, for graphs that no longer exist. Names and pictures in
// memory stay, and RebuildGraphImages remakes the layers from them.
void Graphics::ForgetGraphs() {
  background_parts_.Forget();
  sprite_bodies_.Forget();
  sprite_parts_.Forget();
  background_.graph = background_.zoom_graph = background_.frame_graph = kNoHandle;
  for (ObjectPicture& o : objects_) o.graph = kNoHandle;
  face_.body = face_.part = kNoHandle;
  overlay_graph_ = kNoHandle;
  retired_background_ = {};
  animation_.frame_graph = kNoHandle;
  animation_.frame = -1;
  background_.frame = -1;
}

void Graphics::ReloadPersistentImages(EngineContext& engine, bool full) {
  LoadPicture(engine, "");
  if (full && !overlay_name_.empty()) {
    std::string name = overlay_name_;
    ShowOverlay(engine, name, -1);
  }
}

void Graphics::ResetLayers(EngineContext& engine) {
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  // The layers are taken down through their own methods while their handles are still known.
  // Assigning a fresh BackgroundLayer earlier would lose the movie and frame handles without
  // closing them.
  StopBackgroundMovie(engine);
  StopBackgroundFrames(engine);
  ClearSprites(engine, -1);
  RemoveObject(engine, 255);
  ShowFace(engine, "", -1);
  ShowOverlay(engine, "", -1);
  kit.DeleteGraph(retired_background_.graph);
  retired_background_ = {};
  // Sets the graph aside for ShowBackground to take back if the same picture comes next. Ownership
  // passes to retired_background_, so the graph is not deleted here. Colour bases and filtered
  // graphs do not qualify, as they cannot be matched by picture name alone.
  if (background_.graph != kNoHandle && !background_.colour && !background_.filtered && !background_.picture.empty()) {
    retired_background_ = {background_.picture, background_.graph, background_.width, background_.height};
  } else {
    kit.DeleteGraph(background_.graph);
  }
  kit.DeleteGraph(background_.zoom_graph);
  for (auto& z : background_.zoom_pictures) kit.DeleteSoftImage(z.soft);
  // The last shown name outlives the reset, while everything else in the layer returns to its
  // defaults.
  const std::string last = background_.last_name;
  background_ = BackgroundLayer{};
  background_.last_name = last;
  v.S(SystemValue::kBackgroundKind) = kBgPlain;
  // Clears each value from kZoom to kZoomStepZ, so the zoom values must stay together in the
  // numbering with nothing unrelated between them.
  for (int i = SystemValue::kZoom; i <= SystemValue::kZoomStepZ; ++i) v.S(i) = 0;
  sprite_names_ = {};
  if (animation_.movie != kNoHandle) kit.CloseMovie(animation_.movie);
  kit.DeleteGraph(animation_.frame_graph);
  animation_ = FullScreenAnimation{};
  // The animation's movie was closed just above, so the script must not stay held on its account.
  engine.shell().HoldScript(kHeldByMovie, false);
  engine.roles().effects().ResetEffects(engine);
}

}  // namespace tsu
