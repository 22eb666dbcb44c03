// Choice lists and click maps: building them from the interpreter's options and the
// "_MAP" definitions, the hover and click that choose a branch, and their drawing.
#include "engine/choices/choices.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "engine/script/expression.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/text/message_window.h"
#include "kit/kit.h"

namespace tsu {

namespace {

constexpr int kListTransition = 2;
constexpr int kDefaultGap = 20;
// Stands in for the size of button picture 1 when that picture is not loaded. Half its height, 20,
// also serves as the character pitch when the system value for it is not above 0.
constexpr Size kGeneratedButton = {500, 40};

// The cast gives null when the role is filled by another class than MessageWindow, so callers test
// the pointer before they ask for buttons or the atlas.
MessageWindow* WindowOf(EngineContext& ctx) { return dynamic_cast<MessageWindow*>(&ctx.roles().message_window()); }

// Copies (without blending) the `part` of `src` to (x, y) of `dest`, clipped to both.
void CopyRect(render::Image& dest, int x, int y, const render::Image& src, Rect part) {
  // Each pixel is tested against both pictures, so positions may be negative and parts may reach
  // past an edge. With a part starting at x 10 copied to x -2, columns 0 and 1 fall outside and
  // column 2 takes source pixel 12 to destination pixel 0. A width or height of 0 copies nothing.
  for (int r = 0; r < part.h; ++r) {
    const int sy = part.y + r, dy = y + r;
    if (sy < 0 || sy >= src.height || dy < 0 || dy >= dest.height) continue;
    for (int c = 0; c < part.w; ++c) {
      const int sx = part.x + c, dx = x + c;
      if (sx < 0 || sx >= src.width || dx < 0 || dx >= dest.width) continue;
      dest.At(dx, dy) = src.At(sx, sy);
    }
  }
}

// A field that is a number other than 0 (a transition), as opposed to a picture's name.
bool NonZeroNumber(const std::string& field) { return !field.empty() && ParseInt(field) != 0; }

}  // namespace

std::optional<MapDefinition> ReadMapSection(std::span<const std::string> lines, const std::string& name) {
  // The header line is looked for first, without regard to case, so that a missing section gives
  // nullopt instead of a definition with no regions.
  const std::string wanted = ":" + SjisUpper(name);
  if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return SjisUpper(l) == wanted; })) {
    return std::nullopt;
  }
  MapDefinition map;
  // Tells a transition read from the file from the member's initial 1, because the default settled
  // after the loop depends on the kind.
  bool transition_given = false;
  for (const std::string& line : DefinitionSection(lines, name)) {
    const std::string key = Field(line, 0);
    if (key == "TYPE") {
      // The kind decides how GRA and region lines are read, so TYPE has to stand before them;
      // until then kind 0 is assumed. Clamping turns a 7 into 2 and a -1 into 0, which leaves kind
      // 2 as the one case for the default branch of the switch below.
      map.kind = std::clamp(FieldInt(line, 1), 0, 2);
    } else if (key == "GPARTS") {
      map.base = Field(line, 1);
      map.parts.clear();
      // Field 2 becomes part 1, field 3 part 2 and so on. The first empty field ends the list, so
      // a gap hides the names after it. A later GPARTS line replaces the parts of an earlier one.
      for (int i = 2; static_cast<int>(map.parts.size()) < kMapPartLimit; ++i) {
        std::string part = Field(line, i);
        if (part.empty()) break;
        map.parts.push_back(std::move(part));
      }
    } else if (key == "GRA") {
      map.base = Field(line, 1);
      map.hover = Field(line, 2);
      const std::string third = Field(line, 3), fourth = Field(line, 4);
      // Kind 2 has fixed places: third picture, letters, transition. For the other kinds field 3
      // may hold either a transition or a picture: "GRA,a,b,3" sets transition 3 and no third
      // picture, while "GRA,a,b,c,5" sets the third picture c and transition 5.
      if (map.kind == 2) {
        map.third = third;
        map.fade_flag = fourth.find('F') != std::string::npos;
        map.transition = FieldInt(line, 5);
        // A missing or zero number counts as not given, so the kind's default replaces it after
        // the loop.
        transition_given = map.transition != 0;
      } else if (NonZeroNumber(third)) {
        map.transition = ParseInt(third);
        transition_given = true;
      } else {
        map.third = third;
        if (NonZeroNumber(fourth)) {
          map.transition = ParseInt(fourth);
          transition_given = true;
        }
      }
    } else if (key == "OBJ") {
      map.objects.push_back({Field(line, 1), Field(line, 2), {FieldCoordinate(line, 3), FieldCoordinate(line, 4)}});
    } else if (static_cast<int>(map.regions.size()) < kMapRegionLimit) {
      // Positions and corners are clamped as they are read, so no later sum overflows.
      MapRegion region;
      // A line with none of the keywords above is a region. Its place among these lines is the
      // number an option is matched with in ShowClickMap, so adding or dropping one in the middle
      // shifts all regions after it.
      switch (map.kind) {
        case 0: {
          // Field 0 holds the "*" mark here, so the corners start at field 1. The hover position
          // falls back for x and y separately: an area at (10, 20) with only field 5 given as 30
          // has its hover part drawn at (30, 20).
          region.area = FieldCorners(line, 1);
          const int x = region.area.x, y = region.area.y;
          region.slow_fade = Field(line, 0) == "*";
          region.hover_at = {Field(line, 5).empty() ? x : FieldCoordinate(line, 5),
                             Field(line, 6).empty() ? y : FieldCoordinate(line, 6)};
          break;
        }
        case 1:
          region.area = {FieldCoordinate(line, 0), FieldCoordinate(line, 1), 0, 0};  // the size is the part's
          region.part = FieldInt(line, 2);
          region.hover_at = {FieldCoordinate(line, 3), FieldCoordinate(line, 4)};
          region.hover_part = FieldInt(line, 5);
          break;
        // Kind 2 has no fields for a hover position: the hover picture's part appears in place,
        // over the region itself.
        default: {
          region.area = FieldCorners(line, 0);
          region.hover_at = {region.area.x, region.area.y};
          break;
        }
      }
      map.regions.push_back(region);
    }
  }
  if (!transition_given) map.transition = map.kind == 2 ? 4 : 1;
  // The one letter on the GRA line holds for all regions. It is spread after the loop because GRA
  // may also follow the region lines.
  if (map.kind == 2) {
    for (MapRegion& r : map.regions) r.slow_fade = map.fade_flag;
  }
  return map;
}

// --- Pictures ------------------------------------------------------------------------

void Choices::MakeGraph(EngineContext& ctx, Picture& p) {
  // The old graph goes first, so calling this again does not leave a handle behind. The pixels
  // stay in p.image, from which RemakeGraphs can build the graph anew.
  ctx.kit().DeleteGraph(p.graph);
  p.graph = p.loaded() ? ctx.kit().MakeGraph(p.image) : kNoHandle;
}

void Choices::FreePicture(EngineContext& ctx, Picture& p) {
  // The graph is deleted before the reset, which would otherwise lose the handle.
  ctx.kit().DeleteGraph(p.graph);
  p = {};
}

void Choices::FreeEntries(EngineContext& ctx) {
  // An entry does not delete its graphs when it is destroyed, so they have to be given back before
  // the list is cleared.
  for (Entry& e : entries_) {
    ctx.kit().DeleteGraph(e.text_graph);
    ctx.kit().DeleteGraph(e.hover_text_graph);
  }
  entries_.clear();
}

Choices::Picture Choices::LoadMapPicture(EngineContext& ctx, const std::string& name) {
  Picture p;
  // An empty name is no error and gives an empty picture silently; a name the archives do not have
  // is reported and gives an empty picture too. Callers therefore test loaded(). No graph is made
  // here, since ShowClickMap may still paint on the pixels.
  if (name.empty() || !ctx.archives()) return p;
  if (auto image = ctx.archives()->LoadPictureFromArchives(name)) {
    p.image = std::move(*image);
  } else {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:") + name + Sjis(" がない"));
  }
  return p;
}

const Choices::Picture* Choices::PartPicture(int index) const {
  // Numbers start at 1, and 0 or a number past the end gives null: with three parts, 1 gives
  // parts_[0] while 0 and 4 give null. A part whose picture failed to load keeps its place, so the
  // numbers of the others hold.
  return index >= 1 && index <= static_cast<int>(parts_.size()) ? &parts_[static_cast<size_t>(index - 1)] : nullptr;
}

// --- Opening -------------------------------------------------------------------------

void Choices::OpenChoices(EngineContext& ctx) {
  Interpreter& in = ctx.interpreter();
  ShellState& sh = ctx.shell();
  // Nothing to offer and no cancel to take: rather than wait for ever, the story goes on
  // after the block; so it does when the map has no section.
  const bool nothing = in.choices().empty() && in.cancel_target() == 0;
  bool shown = false;
  // The mode is already set by the caller and picks the form: ClickMap opens the named map, any
  // other mode opens a list. ShowChoiceList has no failure to return, whereas a map that returns
  // false leads to leaving the block below.
  if (!nothing && sh.engine_mode == EngineMode::ClickMap) {
    shown = ShowClickMap(ctx, in.click_map_name());
  } else if (!nothing) {
    ShowChoiceList(ctx);
    shown = true;
  }
  if (!shown) {
    sh.SetEngineMode(EngineMode::Game);
    in.LeaveChoice();
  }
}

void Choices::ShowChoiceList(EngineContext& ctx) {
  FreeEntries(ctx);
  hovered_ = 0;
  ctx.transitions().Start(ctx, kListTransition);
  EngineConfiguration& config = ctx.config();
  Variables& v = ctx.vars();
  MessageWindow* window = WindowOf(ctx);
  const Size button = window && window->choice_button(1).loaded() ? window->choice_button(1).size() : kGeneratedButton;

  int centre = config.choice_centre_y;
  if (centre == 0) {
    // Over the message window when it is shown: the list is centred in the space above it.
    centre = v.S(SystemValue::kWindowShown) == 0 ? config.screen_height / 2 : v.S(SystemValue::kWindowY) / 2;
  }
  // 0 means not set. The computed values are written back into the configuration, so later lists
  // find them set and keep the same place. A screen 800 wide and a button of 500 give a left edge
  // of 150.
  if (config.choice_left_x == 0) config.choice_left_x = (config.screen_width - button.w) / 2;
  if (config.choice_gap == 0) config.choice_gap = kDefaultGap;
  const int left = config.choice_left_x, step = button.h + config.choice_gap;

  const std::vector<ChoiceEntry>& options = ctx.interpreter().choices();
  const int n = static_cast<int>(options.size());
  const int pitch = v.S(SystemValue::kCharPitch) > 0 ? v.S(SystemValue::kCharPitch) : kGeneratedButton.h / 2;
  for (int i = 0; i < n; ++i) {
    const ChoiceEntry& option = options[static_cast<size_t>(i)];
    Entry e;
    e.text = option.text;
    e.target = option.target;
    // The block of n steps is centred, the gap after the last button included. With centre 300,
    // button height 40, gap 20 and three options, the step is 60 and the tops are 210, 270 and
    // 330.
    e.rect = {left, centre + step * i - step * n / 2, button.w, button.h};
    e.text_image = render::Image(button.w, button.h, true, 0);
    e.hover_text_image = render::Image(button.w, button.h, true, 0);
    if (window && window->atlas().built()) {
      const int y = (button.h - window->atlas().cell_height()) / 2;
      // The two pictures differ only in the text colour, so hovering just swaps one for the other.
      // The OR sets the top byte to 255 whatever the system value holds there.
      window->atlas().DrawCenteredText(e.text, y, e.text_image, pitch,
                                       static_cast<uint32_t>(v.S(SystemValue::kChoiceColour)) | 0xFF000000u);
      window->atlas().DrawCenteredText(e.text, y, e.hover_text_image, pitch,
                                       static_cast<uint32_t>(v.S(SystemValue::kChoiceHoverColour)) | 0xFF000000u);
    }
    // The graphs are made even when no atlas was built; the pictures then carry no text, but the
    // entry keeps its rectangle and can still be chosen.
    e.text_graph = ctx.kit().MakeGraph(e.text_image);
    e.hover_text_graph = ctx.kit().MakeGraph(e.hover_text_image);
    if (window && window->atlas().built()) {
      // Drawn again at the window's resolution where it is not a whole multiple.
      const int y = (button.h - window->atlas().cell_height()) / 2;
      // The sharp text is attached to a graph's handle, so this has to come after both graphs
      // exist. It uses the same y and pitch as the drawing above, so that both versions of the
      // text lie in the same place.
      for (const auto& [graph, colour] : {std::pair{e.text_graph, SystemValue::kChoiceColour},
                                          std::pair{e.hover_text_graph, SystemValue::kChoiceHoverColour}}) {
        ctx.kit().SetSharpSource(graph,
                                 window->atlas().SharpText(e.text, 0, y, {button.w, button.h}, pitch,
                                                           static_cast<uint32_t>(v.S(colour)) | 0xFF000000u, true));
      }
    }
    entries_.push_back(std::move(e));
  }
  // Entry rectangles do not include the picture's offset, so it is added for the mouse. One pixel
  // in from the corner lies inside the first entry for the test in ChoiceHover.
  if (v.G(GlobalValue::kCursorToDefault) != 0 && !entries_.empty()) {
    const Point o = ctx.input().picture_offset;
    ctx.kit().SetMousePosition({o.x + entries_[0].rect.x + 1, o.y + entries_[0].rect.y + 1});
  }
  ctx.shell().SetEngineMode(EngineMode::Choice);
}

bool Choices::ShowClickMap(EngineContext& ctx, const std::string& name) {
  map_kind_ = 0;
  Interpreter& in = ctx.interpreter();
  std::optional<MapDefinition> map;
  // Slot 1 is looked at only after the definition has loaded. The pictures and entries of an
  // earlier map are still untouched if the section turns out to be missing.
  if (in.LoadDefinition("_MAP")) map = ReadMapSection(in.slot(1).image.strings, name);
  if (!map) {
    ctx.reporter().Report(ErrorKind::kRuntime, "CMAP " + name + Sjis("がない"));
    hovered_ = 0;
    return false;
  }
  FreeEntries(ctx);
  for (Picture* p : {&base_, &hover_, &third_}) FreePicture(ctx, *p);
  for (Picture& p : parts_) FreePicture(ctx, p);
  parts_.clear();
  hovered_ = 0;
  map_kind_ = map->kind;
  map_base_name_ = map->base;
  base_ = LoadMapPicture(ctx, map->base);
  hover_ = LoadMapPicture(ctx, map->hover);
  third_ = LoadMapPicture(ctx, map->third);
  for (const std::string& part : map->parts) parts_.push_back(LoadMapPicture(ctx, part));
  // With no base picture, or one that failed to load, a blank one of screen size takes its place,
  // so that the objects and region parts below still have something to be painted on.
  if (!base_.loaded()) base_.image = render::Image(ctx.config().screen_width, ctx.config().screen_height, true, 0);
  // Objects are painted into the base picture in file order, later ones over earlier ones. Their
  // conditions are evaluated once, as the map opens, so a variable that changes afterwards does
  // not alter the picture.
  for (const MapDefinition::Object& object : map->objects) {
    if (!EvaluateConditionText(object.condition, ctx.vars(), ctx.reporter())) continue;
    Picture picture = LoadMapPicture(ctx, object.picture);
    if (picture.loaded()) BlendImage(base_.image, object.at.x, object.at.y, picture.image);
  }

  // The k-th region belongs to the k-th option, and is offered only when that option is.
  for (const ChoiceEntry& option : in.choices()) {
    // The number is the option's place in the block, not among those offered: if only options 0
    // and 2 are offered, the second entry takes regions[2]. An option without a region gets no
    // entry.
    if (option.option >= static_cast<int>(map->regions.size())) continue;
    const MapRegion& region = map->regions[static_cast<size_t>(option.option)];
    Entry e;
    e.text = option.text;
    e.target = option.target;
    e.rect = region.area;
    e.hover_at = region.hover_at;
    e.part = region.part;
    e.hover_part = region.hover_part;
    e.slow_fade = region.slow_fade;
    if (map_kind_ == 1) {
      // A region of parts is as large as its part picture.
      const Picture* part = PartPicture(region.part);
      // Without a part picture the size is 0 by 0, which the test in ChoiceHover cannot hit, so
      // such a region cannot be chosen.
      e.rect.w = part ? part->image.width : 0;
      e.rect.h = part ? part->image.height : 0;
    }
    // For kind 2 the third picture shows through only where an option is offered: its area is
    // copied into the base at the same place, and regions of options not offered keep the base's
    // pixels.
    if (map_kind_ == 2 && third_.loaded()) CopyRect(base_.image, e.rect.x, e.rect.y, third_.image, e.rect);
    entries_.push_back(std::move(e));
  }
  if (entries_.empty() && in.cancel_target() == 0) {
    // No region for any offered option: nothing could leave the map.
    for (Picture* p : {&base_, &hover_, &third_}) FreePicture(ctx, *p);
    // The parts have no graphs at this point, since these are made further down, so clearing the
    // list is enough.
    parts_.clear();
    return false;
  }
  if (ctx.vars().G(GlobalValue::kCursorToDefault) != 0 && !entries_.empty()) {
    const Point o = ctx.input().picture_offset;
    ctx.kit().SetMousePosition({o.x + entries_[0].rect.x + 1, o.y + entries_[0].rect.y + 1});
  }
  ctx.shell().SetEngineMode(EngineMode::ClickMap);
  // Graphs are made only now because the objects and the third picture's parts changed the base's
  // pixels above; a graph made earlier would not show them.
  for (Picture* p : {&base_, &hover_, &third_}) MakeGraph(ctx, *p);
  for (Picture& p : parts_) MakeGraph(ctx, p);
  ctx.transitions().Start(ctx, map->transition);
  return true;
}

// --- Input ---------------------------------------------------------------------------

void Choices::ChoiceHover(EngineContext& ctx) {
  const int mx = ctx.input().mouse_x, my = ctx.input().mouse_y;
  int found = 0;
  // Where entries overlap, the first one wins. Right and bottom edges lie outside: an entry at x
  // 150 with width 500 takes 150 to 649. The result is the index plus 1, so that 0 can mean none.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Rect& r = entries_[i].rect;
    if (mx >= r.x && mx < r.x + r.w && my >= r.y && my < r.y + r.h) {
      found = static_cast<int>(i) + 1;
      break;
    }
  }
  // The sound marks the arrival on another entry; resting on one or moving off to nothing is
  // silent.
  if (found != hovered_ && found != 0) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  hovered_ = found;
}

bool Choices::ChoiceClick(EngineContext& ctx, int bits) {
  Interpreter& in = ctx.interpreter();
  uint32_t target = 0;
  // Cancel is asked first, so it wins when both buttons are down. Without a cancel target a right
  // click alone chooses nothing and returns false.
  if ((bits & kButtonRight) && in.cancel_target() != 0) {
    target = in.cancel_target();
  } else if ((bits & kButtonLeft) && hovered_ > 0 && hovered_ <= static_cast<int>(entries_.size())) {
    ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kDecide);
    target = entries_[static_cast<size_t>(hovered_ - 1)].target;
  } else {
    return false;
  }
  // The target was copied above because closing empties the entries and clears the interpreter's
  // cancel target. The interpreter takes the choice only after that, and the mode returns to Game
  // last.
  if (ctx.shell().engine_mode == EngineMode::ClickMap) {
    CloseClickMap(ctx);
  } else {
    CloseChoiceList(ctx);
  }
  in.TakeChoice(target);
  ctx.shell().SetEngineMode(EngineMode::Game);
  return true;
}

// --- Closing -------------------------------------------------------------------------

void Choices::CloseChoiceList(EngineContext& ctx) {
  FreeEntries(ctx);
  hovered_ = 0;
  ctx.interpreter().ClearCancelTarget();
  // Skipping ends at a choice unless the player's setting lets it run on through choices.
  if (ctx.vars().G(GlobalValue::kSkipThroughChoices) == 0) ctx.SetSkipMode(false);
  ctx.roles().message_window().EndPage(ctx);
}

void Choices::CloseClickMap(EngineContext& ctx) {
  // The hover look is painted into the base's pixels, because the graphs that showed it are about
  // to go. Kind 1 blends the region's hover part; the other kinds overwrite with the piece of the
  // hover picture that DrawClickMap shows.
  if (hovered_ > 0 && hovered_ <= static_cast<int>(entries_.size())) {
    const Entry& e = entries_[static_cast<size_t>(hovered_ - 1)];
    if (map_kind_ == 1) {
      if (const Picture* part = PartPicture(e.hover_part))
        BlendImage(base_.image, e.hover_at.x, e.hover_at.y, part->image);
    } else if (hover_.loaded()) {
      CopyRect(base_.image, e.hover_at.x, e.hover_at.y, hover_.image, e.rect);
    }
  }
  // The map as it was left, the chosen region with it, stays on the screen.
  if (base_.loaded()) ctx.graphics().AdoptBackgroundPicture(ctx, std::move(base_.image), map_base_name_);
  // This has to follow the handing over of the base's pixels, since freeing resets the picture.
  // The base's graph was not handed over and is deleted here.
  for (Picture* p : {&base_, &hover_, &third_}) FreePicture(ctx, *p);
  for (Picture& p : parts_) FreePicture(ctx, p);
  parts_.clear();
  FreeEntries(ctx);
  hovered_ = 0;
  ctx.interpreter().ClearCancelTarget();
}

// --- Drawing -------------------------------------------------------------------------

void Choices::DrawChoiceList(EngineContext& ctx) {
  // The role's DrawButtons leads here in other modes too, and entries_ also holds a map's regions,
  // so the mode is tested before anything is drawn as a button.
  if (ctx.shell().engine_mode != EngineMode::Choice) return;
  Kit& kit = ctx.kit();
  MessageWindow* window = WindowOf(ctx);
  const Handle normal = window ? window->choice_button(1).graph : kNoHandle;
  // Without a hover button picture the normal one stays, and only the text shows the hover.
  const Handle hovered = window && window->choice_button(2).loaded() ? window->choice_button(2).graph : normal;
  const Point o = ctx.input().picture_offset;
  kit.SetBlend(255);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const bool hover = static_cast<int>(i) + 1 == hovered_;
    if (normal != kNoHandle) kit.DrawGraph(o.x + e.rect.x, o.y + e.rect.y, hover ? hovered : normal);
    kit.DrawGraph(o.x + e.rect.x, o.y + e.rect.y, hover ? e.hover_text_graph : e.text_graph);
  }
}

void Choices::DrawClickMap(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  kit.SetBlend(255);
  kit.DrawGraph(o.x, o.y, base_.graph, false);
  if (map_kind_ == 1) {
    auto part = [&](int index) {
      const Picture* p = PartPicture(index);
      return p ? p->graph : kNoHandle;
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      kit.DrawGraph(o.x + e.rect.x, o.y + e.rect.y, part(e.part));
      // The hover part is drawn right after its own region's part, so the parts of later entries
      // may cover it. Kind 1 has no fading and returns before the object layers.
      if (static_cast<int>(i) + 1 == hovered_)
        kit.DrawGraph(o.x + e.hover_at.x, o.y + e.hover_at.y, part(e.hover_part));
    }
    return;
  }
  Graphics& graphics = ctx.graphics();
  graphics.DrawObjectLayer(ctx, 1);
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    // Fading counts draws, not time. While hovered the counter is held at 16; afterwards a slow
    // region loses 1 per draw and stays visible for 16 more draws with falling strength, while any
    // other loses all 16 at once and is gone after a single one.
    if (static_cast<int>(i) + 1 == hovered_) {
      e.fade = kMapFadeFrames;
      kit.SetBlend(255);
    } else if (e.fade > 0) {
      kit.SetBlend(e.fade * 16);
      e.fade = e.slow_fade ? e.fade - 1 : std::max(0, e.fade - kMapFadeFrames);
    } else {
      continue;
    }
    kit.DrawPartGraph(o.x + e.hover_at.x, o.y + e.hover_at.y, e.rect, hover_.graph);
  }
  // The loop may leave the blend at a fading region's value, which would carry over to the object
  // layer drawn above the regions.
  kit.SetBlend(255);
  graphics.DrawObjectLayer(ctx, 2);
}

void Choices::RemakeGraphs(EngineContext& ctx, bool lost) {
  std::vector<Handle*> graphs = {&base_.graph, &hover_.graph, &third_.graph};
  for (Picture& p : parts_) graphs.push_back(&p.graph);
  for (Entry& e : entries_) {
    graphs.push_back(&e.text_graph);
    graphs.push_back(&e.hover_text_graph);
  }
  // Lost graphs are only forgotten, as their handles no longer stand for anything; otherwise they
  // are deleted. The handles must be reset before MakeGraph runs, because it deletes the handle it
  // finds.
  for (Handle* h : graphs) {
    if (!lost) ctx.kit().DeleteGraph(*h);
    *h = kNoHandle;
  }
  for (Picture* p : {&base_, &hover_, &third_}) MakeGraph(ctx, *p);
  for (Picture& p : parts_) MakeGraph(ctx, p);
  for (Entry& e : entries_) {
    e.text_graph = ctx.kit().MakeGraph(e.text_image);
    e.hover_text_graph = ctx.kit().MakeGraph(e.hover_text_image);
  }
}

void Choices::SnapshotPicture(EngineContext& ctx, render::Image& snap) {
  // The game behind the list, as its plain background shows it.
  if (const render::Image* picture = ctx.kit().Graph(ctx.graphics().background().graph))
    BlendImage(snap, 0, 0, *picture);
}

void Choices::SnapshotButtons(EngineContext& ctx, render::Image& snap) {
  MessageWindow* window = WindowOf(ctx);
  // Drawn from the pictures in memory in the normal look: neither the hovered entry nor the offset
  // of the picture in the window shows in the snapshot.
  for (const Entry& e : entries_) {
    if (window && window->choice_button(1).loaded())
      BlendImage(snap, e.rect.x, e.rect.y, *window->choice_button(1).image);
    BlendImage(snap, e.rect.x, e.rect.y, e.text_image);
  }
}

}  // namespace tsu
