// The selection tree's levels and pages, its hover and clicks, its drawing and closing.
#include "engine/screens/seltree/selection_tree.h"

#include <cstdio>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/screens/viewer/extras_room.h"
#include "engine/screens/viewer/scene_replay.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {
// Runs a three-level browser over one flat list of entries, in which an entry's position decides
// what it belongs to. Open reads the list, copies the unlock flags and counts scenes; Build then
// turns level_, chapter_, route_ and page_ into the shown entries and the level's pictures. Hover
// turns the pointer into an id in hovered_, which Click acts on and Draw highlights. A change of
// level or page needs Build and then Hover, because the ids refer to the current shown_. The
// screen class at the end forwards input and drawing to the tree held by the extras room.
constexpr int kTreeMusic = 35;
constexpr int kTreeTransition = 2;
// Entry ids therefore stay within 1 to 50, below kExit at 100, so the range of an id alone tells
// an entry from a button.
constexpr int kShownLimit = 50;
constexpr Size kFallbackEntrySize = {240, 40};
constexpr render::Pixel kTextColour = render::MakePixel(255, 255, 255);

bool Inside(const Rect& r, int x, int y) { return r.Contains(x, y); }
}  // namespace

// The E flags are copied into unlocked_ once, so a flag set while the tree is open shows only
// after the next Open. When the definition cannot be loaded, the function returns before it
// changes any member.
bool SelectionTree::Open(EngineContext& ctx, bool unlock_all, const ReplayOrigin* place) {
  Interpreter& in = ctx.interpreter();
  if (!in.LoadDefinition("seltree")) return false;
  std::vector<std::string> problems;
  defs_ = ReadTreeDefinitions(in.slot(1).image.strings, &problems);
  for (const std::string& p : problems) ctx.reporter().Report(ErrorKind::kDefine, "SELTREE: " + p);
  unlocked_.assign(defs_.entries.size(), false);
  Variables& v = ctx.vars();
  for (size_t i = 0; i < defs_.entries.size(); ++i) {
    const TreeEntry& e = defs_.entries[i];
    // A page break carries no flag. Its place in unlocked_ stays false, which keeps that vector
    // parallel to defs_.entries.
    if (e.kind == TreeEntryKind::kPageBreak) continue;
    if (unlock_all) v.SetE(e.flag, true);
    unlocked_[i] = v.E(e.flag);
  }
  // Leaves before pictures, music or the engine mode are touched; only the definitions and the
  // flags have changed.
  if (unlock_all) return true;

  // Each scene counts for the last entry above it that is not a scene.
  scenes_.assign(defs_.entries.size(), 0);
  open_scenes_.assign(defs_.entries.size(), 0);
  int owner = -1;
  for (size_t i = 0; i < defs_.entries.size(); ++i) {
    // Page breaks become owners as well, so a scene listed straight after one is counted there and
    // still reaches the chapter in the second pass. Scenes above the first owner are not counted.
    if (defs_.entries[i].kind != TreeEntryKind::kScene) {
      owner = static_cast<int>(i);
    } else if (owner >= 0) {
      ++scenes_[static_cast<size_t>(owner)];
      if (unlocked_[i]) ++open_scenes_[static_cast<size_t>(owner)];
    }
  }
  // A chapter counts the scenes of its routes too.
  int chapter = -1;
  for (size_t i = 0; i < defs_.entries.size(); ++i) {
    const TreeEntry& e = defs_.entries[i];
    if (e.kind == TreeEntryKind::kChapter) {
      chapter = static_cast<int>(i);
    } else if (chapter >= 0 && e.kind != TreeEntryKind::kScene) {
      // Needs the finished counts of the first pass. A chapter with two routes of 2 and 1 scenes
      // starts at 0 and ends at 3; scenes listed directly under the chapter are already in its
      // count and are skipped by the kind test.
      scenes_[static_cast<size_t>(chapter)] += scenes_[i];
      open_scenes_[static_cast<size_t>(chapter)] += open_scenes_[i];
    }
  }

  level_ = chapter_ = route_ = page_ = 0;
  if (place) {
    // The place is taken as it is. Build falls back to a higher level when the chapter or route is
    // not in the list, and to page 0 when the page number is too high.
    level_ = place->level;
    chapter_ = place->chapter;
    route_ = place->route;
    page_ = place->page;
  }
  // The buttons a title may leave out are drawn only when it has them.
  auto load = [&](RoomPicture& p, const char* name) {
    // These pictures are loaded once per opening and serve all levels, while Build replaces only
    // the four that depend on the level.
    p = LoadRoomPicture(ctx, name, true);
    MakeRoomGraph(ctx, p);
  };
  load(exit_, "ST_EXIT");
  load(exit_hover_, "ST_EXIT_ONM");
  load(left_, "PG_L");
  load(left_hover_, "PG_L_ONM");
  load(right_, "PG_R");
  load(right_hover_, "PG_R_ONM");
  for (int i = 0; i < kTreePageButtons; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "PG_P%d", i + 1);
    load(page_pictures_[static_cast<size_t>(i)], name);
    std::snprintf(name, sizeof name, "PG_P%d_ONM", i + 1);
    load(page_hover_pictures_[static_cast<size_t>(i)], name);
  }
  Build(ctx);

  v.S(SystemValue::kSaveControl) = 1;
  ctx.roles().message_window().EndPage(ctx);
  // Cleared so that Hover compares with nothing: a pointer already resting on an unlocked entry
  // plays the hover sound as the tree opens.
  hovered_ = 0;
  ctx.shell().SetEngineMode(EngineMode::SelectionTree);
  Hover(ctx);
  ctx.roles().sound().PlayMusic(ctx, kTreeMusic);
  ctx.transitions().Start(ctx, kTreeTransition);
  return true;
}

// Counts chapters from 0 in list order and returns the list index of the n-th, or -1 when there
// are fewer or n is negative.
int SelectionTree::ChapterEntry(int n) const {
  int seen = 0;
  for (size_t i = 0; i < defs_.entries.size(); ++i) {
    if (defs_.entries[i].kind != TreeEntryKind::kChapter) continue;
    if (seen++ == n) return static_cast<int>(i);
  }
  return -1;
}

// Page 0 begins right after the chapter and page p right after its p-th break. With the chapter at
// 4 and breaks at 8 and 12, pages 0, 1 and 2 start at 5, 9 and 13. A page past the last break gets
// the start of page 0.
int SelectionTree::PageStart(int chapter_entry, int page) const {
  int breaks = 0;
  for (size_t i = static_cast<size_t>(chapter_entry) + 1; i < defs_.entries.size(); ++i) {
    const TreeEntryKind kind = defs_.entries[i].kind;
    if (kind == TreeEntryKind::kChapter) break;
    if (kind == TreeEntryKind::kPageBreak && ++breaks == page) return static_cast<int>(i) + 1;
  }
  return chapter_entry + 1;
}

// Every entry of a level has the same size, since the pictures measured here belong to the level
// and not to the entry.
Rect SelectionTree::EntryRect(int i) const {
  const TreeEntry& e = defs_.entries[static_cast<size_t>(shown_[static_cast<size_t>(i)])];
  // Without a mask picture the hover picture, then a plain size, gives the entry's size.
  Size size = mask_.loaded() ? mask_.size() : hover_.loaded() ? hover_.size() : kFallbackEntrySize;
  return {e.at.x, e.at.y, size.w, size.h};
}

// Rebuilds everything that depends on the current level and place. When the chapter or route does
// not exist it lowers level_ and calls itself again; this ends at the latest on level 0, which
// needs neither.
void SelectionTree::Build(EngineContext& ctx) {
  shown_.clear();
  page_count_ = 0;
  std::string base = "CP01";
  const int n = static_cast<int>(defs_.entries.size());
  auto collect = [&](int from, TreeEntryKind wanted, auto stop) {
    for (int i = from; i < n && static_cast<int>(shown_.size()) < kShownLimit; ++i) {
      const TreeEntryKind kind = defs_.entries[static_cast<size_t>(i)].kind;
      // The stop test comes before the match, so the entry that ends a range is never shown
      // itself.
      if (stop(kind)) break;
      if (kind == wanted) shown_.push_back(i);
    }
  };
  if (level_ == 0) {
    collect(0, TreeEntryKind::kChapter, [](TreeEntryKind) { return false; });
  } else {
    const int chapter = ChapterEntry(chapter_);
    if (chapter < 0) {
      level_ = 0;
      Build(ctx);
      return;
    }
    int breaks = 0;
    for (int i = chapter + 1; i < n && defs_.entries[static_cast<size_t>(i)].kind != TreeEntryKind::kChapter; ++i) {
      if (defs_.entries[static_cast<size_t>(i)].kind == TreeEntryKind::kPageBreak) ++breaks;
    }
    // Two breaks make three pages. A chapter without breaks gets 0 rather than 1, and that zero is
    // what keeps the page buttons from being drawn or hit.
    page_count_ = breaks == 0 ? 0 : breaks + 1;
    if (page_ >= std::max(page_count_, 1)) page_ = 0;
    const int start = PageStart(chapter, page_);
    if (level_ == 1) {
      base = defs_.entries[static_cast<size_t>(chapter)].target;
      collect(start, TreeEntryKind::kRoute,
              [](TreeEntryKind k) { return k == TreeEntryKind::kChapter || k == TreeEntryKind::kPageBreak; });
    } else {
      // route_ counts routes within the current page, not within the chapter. The walk uses the
      // same start and the same stops as level 1, so the index Click took from shown_ finds the
      // same route here.
      std::vector<int> routes;
      for (int i = start; i < n; ++i) {
        const TreeEntryKind k = defs_.entries[static_cast<size_t>(i)].kind;
        if (k == TreeEntryKind::kChapter || k == TreeEntryKind::kPageBreak) break;
        if (k == TreeEntryKind::kRoute) routes.push_back(i);
      }
      if (route_ < 0 || route_ >= static_cast<int>(routes.size())) {
        level_ = 1;
        Build(ctx);
        return;
      }
      const int route = routes[static_cast<size_t>(route_)];
      base = defs_.entries[static_cast<size_t>(route)].target;
      collect(route + 1, TreeEntryKind::kScene, [](TreeEntryKind k) { return k != TreeEntryKind::kScene; });
    }
  }

  // The old pictures must be released before the members are overwritten below.
  for (RoomPicture* p : {&background_, &hover_, &click_, &mask_}) FreeRoomPicture(ctx, *p);
  background_ = LoadRoomPicture(ctx, base);
  if (!background_.loaded()) {
    // Without a background picture a black one of screen size takes its place, so the texts and
    // thumbnails still have an image to go on.
    background_.image = render::Image(ctx.config().screen_width, ctx.config().screen_height, false, 0);
    background_.image.pixels.assign(background_.image.pixels.size(), render::MakePixel(0, 0, 0));
  }
  hover_ = LoadRoomPicture(ctx, base + "_ONM", true);
  click_ = LoadRoomPicture(ctx, base + "_CLICK", true);
  mask_ = LoadRoomPicture(ctx, base + "_MASK", true);
  const auto& desc = defs_.desc[static_cast<size_t>(level_)];
  for (int index : shown_) {
    const TreeEntry& e = defs_.entries[static_cast<size_t>(index)];
    // A locked entry gets no thumbnail, text or count; Draw puts the mask picture at its position.
    if (!unlocked_[static_cast<size_t>(index)]) continue;
    if (level_ == 2 && !e.picture.empty()) {
      RoomPicture thumbnail = LoadRoomPicture(ctx, e.picture);
      if (thumbnail.loaded()) BlendImage(background_.image, e.picture_at.x, e.picture_at.y, thumbnail.image);
    }
    // Text lines beyond the level's layout lines are left out.
    for (size_t k = 0; k < e.text.size() && k < desc.size(); ++k) {
      text_.Draw(ctx, background_.image, e.text[k], e.at.x + desc[k].offset.x, e.at.y + desc[k].offset.y, desc[k].size,
                 kTextColour);
    }
    if (level_ == 1) {
      char count[32];
      // A route with 3 of its 7 scenes unlocked shows "[03/07]".
      std::snprintf(count, sizeof count, "[%02d/%02d]", open_scenes_[static_cast<size_t>(index)],
                    scenes_[static_cast<size_t>(index)]);
      text_.Draw(ctx, background_.image, count, e.at.x + 304, e.at.y + 14, 20, kTextColour);
    }
  }
  // Comes last because thumbnails and texts are painted into the background's image; the graph has
  // to be made from the finished image.
  for (RoomPicture* p : {&background_, &hover_, &click_, &mask_}) MakeRoomGraph(ctx, *p);
}

// The first match wins: unlocked entries in shown order, then the exit, then the page buttons.
// Locked entries cannot be hovered, and a pointer outside the screen gives 0.
void SelectionTree::Hover(EngineContext& ctx) {
  const int mx = ctx.input().mouse_x, my = ctx.input().mouse_y;
  int found = 0;
  if (mx >= 0 && my >= 0 && mx < ctx.config().screen_width && my < ctx.config().screen_height) {
    for (size_t i = 0; i < shown_.size() && found == 0; ++i) {
      if (unlocked_[static_cast<size_t>(shown_[i])] && Inside(EntryRect(static_cast<int>(i)), mx, my)) {
        found = static_cast<int>(i) + 1;
      }
    }
    if (found == 0 && Inside(defs_.exit, mx, my)) found = kExit;
    if (found == 0 && page_count_ > 0) {
      if (Inside(ButtonRect(defs_.previous_page, left_), mx, my)) {
        found = kPreviousPage;
      } else if (Inside(ButtonRect(defs_.next_page, right_), mx, my)) {
        found = kNextPage;
      } else {
        for (int b = 0; b < kTreePageButtons && b < page_count_ && found == 0; ++b) {
          const size_t i = static_cast<size_t>(b);
          if (Inside(ButtonRect(defs_.page_buttons[i], page_pictures_[i]), mx, my)) found = kFirstPageButton + b;
        }
      }
    }
  }
  // Sounds only on arrival at a new target. Leaving one for empty space is silent, and coming back
  // to it sounds again.
  if (found != hovered_ && found != 0) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  hovered_ = found;
}

void SelectionTree::Click(EngineContext& ctx, int bits) {
  // Brings hovered_ up to date with the pointer, so the click does not act on the target of an
  // earlier move.
  Hover(ctx);
  if ((bits & kButtonRight) || ((bits & kButtonLeft) && hovered_ == kExit)) {
    if (level_ == 0) {
      Close(ctx);
      return;
    }
    // chapter_, route_ and page_ are kept, so going back from the scenes shows the page of routes
    // they were chosen on.
    --level_;
    Build(ctx);
    Hover(ctx);
    return;
  }
  if (!(bits & kButtonLeft) || hovered_ == 0) return;
  const int pages = std::max(page_count_, 1);
  if (hovered_ == kPreviousPage || hovered_ == kNextPage || hovered_ >= kFirstPageButton) {
    // Adding `pages` before the modulo keeps the value from going negative: page 0 of 3 wraps back
    // to 2, and the next button takes page 2 to 0.
    if (hovered_ == kPreviousPage) page_ = (page_ + pages - 1) % pages;
    if (hovered_ == kNextPage) page_ = (page_ + 1) % pages;
    if (hovered_ >= kFirstPageButton) page_ = std::min(hovered_ - kFirstPageButton, pages - 1);
    // On level 2 the same route number is looked up on the new page; if that page has fewer
    // routes, Build drops to level 1.
    Build(ctx);
    Hover(ctx);
    return;
  }
  const int index = hovered_ - 1;
  if (index < 0 || index >= static_cast<int>(shown_.size()) ||
      !unlocked_[static_cast<size_t>(shown_[static_cast<size_t>(index)])]) {
    return;
  }
  if (level_ < 2) {
    (level_ == 0 ? chapter_ : route_) = index;
    // A newly chosen chapter starts on its first page, whereas choosing a route keeps the page,
    // because route_ only has meaning together with it.
    if (level_ == 0) page_ = 0;
    ++level_;
    Build(ctx);
    Hover(ctx);
    return;
  }
  // Records the four values that Open takes back through `place`, so the replay can return to this
  // list.
  ReplayOrigin origin;
  origin.kind = ReplayOrigin::Kind::kTree;
  origin.level = level_;
  origin.chapter = chapter_;
  origin.route = route_;
  origin.page = page_;
  // A copy, so the name stays valid even if the starter has the definitions read again.
  const std::string target = defs_.entries[static_cast<size_t>(shown_[static_cast<size_t>(index)])].target;
  // Closing first lets the replay's own screen state start clean; a scene that cannot
  // start leaves the tree open again.
  if (start_scene_ && start_scene_(ctx, target, origin)) {
    // Reached only when the scene has started. The engine mode is not set here, unlike in Close.
    FreePictures(ctx);
    hovered_ = 0;
    ctx.roles().sound().PlayMusic(ctx, 0);
    ctx.roles().system_screens().ReenableSystemMenu(ctx);
  }
}

void SelectionTree::Draw(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  kit.SetBlend(255);
  kit.DrawGraph(o.x, o.y, background_.graph, false);
  for (size_t i = 0; i < shown_.size(); ++i) {
    const TreeEntry& e = defs_.entries[static_cast<size_t>(shown_[i])];
    if (!unlocked_[static_cast<size_t>(shown_[i])]) {
      kit.DrawGraph(o.x + e.at.x, o.y + e.at.y, mask_.graph);
    } else if (static_cast<int>(i) + 1 == hovered_) {
      kit.DrawGraph(o.x + e.at.x, o.y + e.at.y, hover_.graph);
    }
  }
  // The exit and the page buttons keep their plain picture under the pointer when no hover picture
  // is loaded.
  kit.DrawGraph(o.x + defs_.exit.x, o.y + defs_.exit.y,
                hovered_ == kExit && exit_hover_.loaded() ? exit_hover_.graph : exit_.graph);
  if (page_count_ == 0) return;
  kit.DrawGraph(o.x + defs_.previous_page.x, o.y + defs_.previous_page.y,
                hovered_ == kPreviousPage && left_hover_.loaded() ? left_hover_.graph : left_.graph);
  kit.DrawGraph(o.x + defs_.next_page.x, o.y + defs_.next_page.y,
                hovered_ == kNextPage && right_hover_.loaded() ? right_hover_.graph : right_.graph);
  for (int b = 0; b < kTreePageButtons && b < page_count_; ++b) {
    const size_t i = static_cast<size_t>(b);
    // The current page's button stays lit wherever the pointer is.
    const bool lit = (hovered_ == kFirstPageButton + b || page_ == b) && page_hover_pictures_[i].loaded();
    kit.DrawGraph(o.x + defs_.page_buttons[i].x, o.y + defs_.page_buttons[i].y,
                  lit ? page_hover_pictures_[i].graph : page_pictures_[i].graph);
  }
}

// Releases the level's pictures and the shared buttons together, so the tree can be drawn again
// only after another Open.
void SelectionTree::FreePictures(EngineContext& ctx) {
  for (RoomPicture* p :
       {&background_, &hover_, &click_, &mask_, &exit_, &exit_hover_, &left_, &left_hover_, &right_, &right_hover_}) {
    FreeRoomPicture(ctx, *p);
  }
  for (RoomPicture& p : page_pictures_) FreeRoomPicture(ctx, p);
  for (RoomPicture& p : page_hover_pictures_) FreeRoomPicture(ctx, p);
}

void SelectionTree::Close(EngineContext& ctx) {
  ctx.graphics().RebuildGraphImages(ctx, true);
  // Skipping ends with the tree unless the global setting lets it run on through choices.
  if (ctx.vars().G(GlobalValue::kSkipThroughChoices) == 0)
    ctx.SetSkipMode(false, EngineContext::SkipMirror::kUntouched);
  FreePictures(ctx);
  ctx.shell().SetEngineMode(EngineMode::Game);
  hovered_ = 0;
  ctx.roles().system_screens().ReenableSystemMenu(ctx);
  ctx.transitions().Start(ctx, kTreeTransition);
}

// --- The screen ------------------------------------------------------------------------

namespace {
// The pointer form of dynamic_cast gives null when the role is filled by another class; the screen
// methods below then leave the tree alone, and MouseDown still reports the click as taken.
SelectionTree* TreeOf(EngineContext& ctx) {
  auto* room = dynamic_cast<ExtrasRoom*>(&ctx.roles().extras_room());
  return room ? &room->tree() : nullptr;
}
}  // namespace

InputResult SelectionTreeScreen::MouseDown(EngineContext& ctx, int bits) {
  if (SelectionTree* tree = TreeOf(ctx)) tree->Click(ctx, bits);
  return InputResult::kTaken;
}

bool SelectionTreeScreen::MouseMove(EngineContext& ctx) {
  if (SelectionTree* tree = TreeOf(ctx)) tree->Hover(ctx);
  return true;
}

void SelectionTreeScreen::Draw(EngineContext& ctx) {
  if (SelectionTree* tree = TreeOf(ctx)) tree->Draw(ctx);
}

void SelectionTreeScreen::Close(EngineContext& ctx) {
  if (SelectionTree* tree = TreeOf(ctx)) tree->Close(ctx);
}

}  // namespace tsu
