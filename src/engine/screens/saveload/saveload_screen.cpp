// The save and load screen: opening over a frozen game picture, the slot descriptions and
// panels, hover and clicks, the delete, copy and move modes through the confirmation
// panel, and the drawing of the layers, panels, latest mark and thumbnail preview.
#include "engine/screens/saveload/saveload_screen.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/caption/caption.h"
#include "engine/config/engine_config.h"
#include "engine/config/settings_store.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/resources/resources.h"
#include "engine/screens/system/system_screens.h"
#include "engine/script/error_reporter.h"
#include "engine/script/variables.h"
#include "engine/text/message_window.h"
#include "kit/render/draw.h"

namespace tsu {

namespace {

// The title's line step when the configuration gives 0 for it.
constexpr int kDefaultLinePitch = 21;
constexpr int kMaxTitleLines = 10;
// The save text colour and the load text colour.
using SystemValue::kLoadTextColour, SystemValue::kSaveTextColour;
// The menu context of UpdateMenuItems while a system screen is open, and closed.
constexpr int kMenusForScreen = 3, kMenusNormal = 0;

// Takes left, top, right and bottom, so the right and bottom edges are exclusive: {10, 20, 110,
// 50} becomes a 100 by 30 rectangle at (10, 20).
Rect FromCorners(const int16_t* c) { return {c[0], c[1], c[2] - c[0], c[3] - c[1]}; }

void SetMenus(EngineContext& ctx, int context) { ctx.system_screens().UpdateMenuItems(ctx, context); }

}  // namespace

// Cuts by fixed byte offsets: the date is bytes 0 to 9, the time 11 to 18, and the title starts at
// 20, after the newline at 19. The size checks come before each later substr, which would throw
// when its start lies past the end. A description of 20 bytes or fewer gives no title lines at
// all.
SlotCaption SplitSlotDescription(const std::string& d, int width) {
  SlotCaption c;
  c.date = d.substr(0, std::min<size_t>(d.size(), 10));
  if (d.size() > 11) c.time = d.substr(11, 8);
  if (d.size() <= 20) return c;
  const std::string title = d.substr(20);
  std::string line;
  // Ends the current line and cuts it at a character boundary. With width 5 and three double-byte
  // characters (6 bytes), pos goes 0, 2, 4 and stops, since 4 + 2 exceeds 5, so two characters
  // stay.
  auto finish = [&] {
    if (width > 0 && static_cast<int>(line.size()) > width) {
      size_t pos = 0;
      while (pos < line.size()) {
        const size_t step = IsSjisLead(static_cast<unsigned char>(line[pos])) ? 2 : 1;
        if (pos + step > static_cast<size_t>(width)) break;
        pos += step;
      }
      line.resize(pos);
    }
    // An empty line is kept as a blank row; lines beyond the limit are parsed but dropped.
    if (static_cast<int>(c.title_lines.size()) < kMaxTitleLines) c.title_lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < title.size();) {
    const unsigned char b = static_cast<unsigned char>(title[i]);
    // Double-byte characters are tested first and copied whole, because the second byte of a
    // Shift-JIS character can be 0x5C, the backslash. Otherwise such a character followed by "N"
    // would be taken for a line break.
    if (IsSjisLead(b) && i + 1 < title.size()) {
      line.append(title, i, 2);
      i += 2;
    } else if (b == '\\' && i + 1 < title.size() && title[i + 1] == 'N') {
      finish();
      i += 2;
    } else {
      line.push_back(static_cast<char>(b));
      ++i;
    }
  }
  // The last line has no "\N" after it, so it is ended here; a title that ends in "\N" thus gets
  // one more, empty line.
  finish();
  return c;
}

// --- Pictures ------------------------------------------------------------------------------

const render::Image* SaveLoadScreen::Decoded(EngineContext& ctx, const std::string& name) {
  auto it = decoded_.find(name);
  if (it == decoded_.end()) {
    std::optional<render::Image> image;
    if (ctx.archives()) image = ctx.archives()->LoadPictureFromArchives(name);
    // A missing picture is remembered as missing too.
    it = decoded_.emplace(name, image ? std::move(*image) : render::Image()).first;
  }
  // Zero width marks the missing picture. The returned pointer stays good while other names are
  // added, because std::map does not move its elements.
  return it->second.width > 0 ? &it->second : nullptr;
}

// Picks its files by load_mode_, so the mode must be set first. Only a missing base makes it fail;
// the hover picture and the latest mark may be absent, and drawing then skips them.
bool SaveLoadScreen::LoadPictures(EngineContext& ctx) {
  const std::string base = load_mode_ ? "sys_ld1" : "sys_sv1";
  if (!Decoded(ctx, base)) {
    // Without its base the screen would be panels floating over the game.
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:") + base + Sjis(" がない"));
    return false;
  }
  // Overwrites the handle without deleting the old graph, so the pictures must have been freed
  // before loading.
  auto load = [&](Picture& p, const std::string& name) {
    p = {};
    if (const render::Image* image = Decoded(ctx, name)) p.graph = ctx.kit().MakeGraph(*image);
  };
  load(hover_, load_mode_ ? "sys_ld_on" : "sys_sv_on");
  // A title without a separate hover picture uses the tab's full "on" layer instead.
  if (!hover_.loaded()) load(hover_, load_mode_ ? "sys_ld2" : "sys_sv2");
  load(latest_mark_, "sys_sv_latest");
  MakeBackdrops(ctx);
  return true;
}

// Builds the two layers that the rest is drawn from: game_, the plain game picture that lit pieces
// start from, and backdrop_, the same with the tab's base over it. Without a snapshot the game
// picture stays black.
void SaveLoadScreen::MakeBackdrops(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const int w = ctx.config().screen_width, h = ctx.config().screen_height;
  game_ = render::Image(w, h, false, render::MakePixel(0, 0, 0));
  if (const render::Image* snapshot = kit.SoftImage(ctx.graphics().ComposeSnapshot(ctx))) {
    render::Draw(game_.View(), game_.View().Bounds(), snapshot->View(), 0, 0, {.use_alpha = false});
  }
  FreeGraph(ctx, backdrop_);
  // The lit pieces have the former game picture and the former tab's layer baked in, so they
  // cannot outlive either.
  FreeLitPieces(ctx);
  // Changes the key that PaintPage compares, so that the page is painted again over the new
  // backdrop.
  ++page_content_;
  if (const render::Image* base = Decoded(ctx, load_mode_ ? "sys_ld1" : "sys_sv1")) {
    // Works on a copy, since LitPiece still needs the game picture without the base.
    render::Image picture = game_;
    render::Draw(picture.View(), picture.View().Bounds(), base->View(), 0, 0, {});
    backdrop_ = kit.MakeGraph(std::move(picture));
  }
}

// The "on" layer over the game, made for one control's rectangle when it is first lit:
// only a few controls ever light, and the layer covers the whole screen.
Handle SaveLoadScreen::LitPiece(EngineContext& ctx, int control, Rect r) {
  // The entry is made before the piece, so a control that cannot have one is remembered with
  // kNoHandle and not tried again. The key is the control alone: its rectangle must not change
  // until FreeLitPieces.
  auto [it, fresh] = lit_pieces_.try_emplace(control, kNoHandle);
  if (!fresh) return it->second;
  const render::Image* on = Decoded(ctx, load_mode_ ? "sys_ld2" : "sys_sv2");
  if (!on || r.w <= 0 || r.h <= 0) return kNoHandle;
  render::Image piece(r.w, r.h, false, render::MakePixel(0, 0, 0));
  // The negative offset brings the control's corner to the piece's origin: for a control at (600,
  // 40) the game picture is drawn at (-600, -40).
  render::Draw(piece.View(), piece.View().Bounds(), game_.View(), -r.x, -r.y, {.use_alpha = false});
  render::Draw(piece.View(), piece.View().Bounds(), on->View(), -r.x, -r.y, {});
  it->second = ctx.kit().MakeGraph(std::move(piece));
  return it->second;
}

void SaveLoadScreen::FreeLitPieces(EngineContext& ctx) {
  for (auto& [control, graph] : lit_pieces_) FreeGraph(ctx, graph);
  lit_pieces_.clear();
}

// Clips the control to the screen before making the piece, so a rectangle that reaches over the
// edge gives a smaller piece and one wholly outside draws nothing. Control 0, meaning none, is
// ignored.
void SaveLoadScreen::Light(EngineContext& ctx, int control, Point origin) {
  if (control <= 0) return;
  const EngineConfiguration& c = ctx.config();
  const Rect r = ControlRect(ctx, control).Intersect({0, 0, c.screen_width, c.screen_height});
  if (r.w > 0 && r.h > 0) ctx.kit().DrawGraph(origin.x + r.x, origin.y + r.y, LitPiece(ctx, control, r), false);
}

// Resets the caller's handle as well, so freeing the same one twice does no harm.
void SaveLoadScreen::FreeGraph(EngineContext& ctx, Handle& graph) {
  if (graph != kNoHandle) ctx.kit().DeleteGraph(graph);
  graph = kNoHandle;
}

// Releases all that was made for the open screen but keeps decoded_, so the next opening need not
// decode again. It may run after a partly failed load, because empty handles are skipped.
void SaveLoadScreen::FreePictures(EngineContext& ctx) {
  for (Picture* p : {&hover_, &latest_mark_, &preview_}) {
    FreeGraph(ctx, p->graph);
    *p = {};
  }
  for (Picture& p : panels_) FreeGraph(ctx, p.graph);
  panels_.clear();
  FreeGraph(ctx, backdrop_);
  FreeLitPieces(ctx);
  FreeGraph(ctx, page_picture_);
  game_ = {};
  // Must go back to 0 together with the preview graph; otherwise SetPreview would take the same
  // slot for already shown and leave it without a picture.
  preview_slot_ = 0;
}

// --- Opening and leaving -------------------------------------------------------------------

bool SaveLoadScreen::Open(EngineContext& ctx, int how) {
  ShellState& sh = ctx.shell();
  Variables& v = ctx.vars();
  const bool load = (how & kLoadMode) != 0;
  // Refuses while any sub-screen is up, this one included, or while a movie plays.
  if (open_ || sh.sub_screen != SubScreen::None || ctx.roles().display().MoviePlaying(ctx)) return false;
  // A non-zero kSaveControl bars only the save tab; loading can still be opened.
  if (!load && v.S(SystemValue::kSaveControl) != 0) return false;
  const EngineConfiguration& c = ctx.config();
  // At least one panel, since the page count divides by it. Pages are limited to those that the
  // slots can fill: with 12 panels a page, 200 / 12 allows 16 pages, and with 5 the division gives
  // 40 but the cap of 20 holds.
  per_page_ = std::max(1, c.save_columns * c.save_rows);
  // Page buttons are controls 1–20.
  pages_ = std::clamp(c.save_pages > 0 ? c.save_pages : 10, 1, std::clamp(kSaveLoadSlots / per_page_, 1, 20));
  load_mode_ = load;
  // The shell is changed only after the pictures are there, so a failed opening leaves the game's
  // state as it was.
  if (!LoadPictures(ctx)) {
    FreePictures(ctx);
    return false;
  }
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kOpen);
  latest_ = ctx.roles().saves().LatestSave(ctx);
  if (save_page_ == 0) {
    save_page_ = load_page_ =
        ctx.settings().ReadInt(ctx.config().SettingsKey(), ctx.config().registry_section, "LATEST_SAVE_PAGE", 0);
  }
  sh.sub_screen = SubScreen::SaveLoad;
  ctx.SetSkipMode(false, EngineContext::SkipMirror::kUntouched);
  sh.skip_held = false;
  SetMenus(ctx, kMenusForScreen);
  // The descriptions must be read before the next check, which asks them whether the latest slot
  // holds a save, and before ShowPage, which draws from them.
  ReadSlots(ctx);
  if (latest_ != 0 && !shown_as_saved(latest_)) latest_ = 0;
  int page = load ? load_page_ : save_page_;
  // A remembered page may lie outside the present page count.
  if (page < 0 || page >= pages_) page = 0;
  sub_mode_ = kNormal;
  source_ = 0;
  hovered_ = 0;
  open_ = true;
  ShowPage(ctx, page);
  // Comes after ShowPage, because which panels can be hovered depends on the page. ShowPage also
  // cleared the preview, so it is set again for a panel already under the mouse; no hover sound is
  // played here.
  hovered_ = ControlAt(ctx);
  if (hovered_ >= kFirstPanel) SetPreview(ctx, SlotOf(hovered_ - kFirstPanel));
  return true;
}

// The full way out: sound, pictures, sub-screen and menus. Close only frees the pictures and
// clears open_, leaving sub_screen and the menus untouched.
void SaveLoadScreen::Leave(EngineContext& ctx) {
  if (!open_) return;
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kClose);
  FreePictures(ctx);
  open_ = false;
  ctx.shell().sub_screen = SubScreen::None;
  SetMenus(ctx, kMenusNormal);
}

void SaveLoadScreen::Close(EngineContext& ctx) {
  if (!open_) return;
  FreePictures(ctx);
  open_ = false;
}

// --- Slots and pages -----------------------------------------------------------------------

bool SaveLoadScreen::shown_as_saved(int slot) const {
  // Slots count from 1 and the array from 0. The range test lets callers pass 0, the value for no
  // latest save.
  return slot >= 1 && slot <= kSaveLoadSlots && !descriptions_[static_cast<size_t>(slot - 1)].empty();
}

void SaveLoadScreen::ReadSlot(EngineContext& ctx, int slot) {
  std::string d = ctx.roles().saves().SlotDescription(ctx, slot);
  // A file that gives no description is shown, and treated, as an empty slot.
  if (d == "(null)") d.clear();
  // The slot is not checked here; it must lie in 1 to kSaveLoadSlots.
  descriptions_[static_cast<size_t>(slot - 1)] = std::move(d);
}

void SaveLoadScreen::ReadSlots(EngineContext& ctx) {
  for (int n = 1; n <= kSaveLoadSlots; ++n) ReadSlot(ctx, n);
}

bool SaveLoadScreen::IsRotationPage(EngineContext& ctx, int page) const {
  const EngineConfiguration& c = ctx.config();
  // The configured pages count from 1 with 0 for none, while `page` counts from 0: a setting of 9
  // matches page 8.
  return (c.auto_save_page != 0 && page == c.auto_save_page - 1) ||
         (c.quick_save_page != 0 && page == c.quick_save_page - 1);
}

void SaveLoadScreen::ShowPage(EngineContext& ctx, int page) {
  // Set first, since SlotOf, and through it every DrawPanel below, works from page_.
  page_ = page;
  ctx.roles().saves().SetShownPage(ctx, page);
  // The graphs are deleted before assign replaces the entries, which would lose their handles.
  for (Picture& p : panels_) FreeGraph(ctx, p.graph);
  panels_.assign(static_cast<size_t>(per_page_), Picture{});
  for (int i = 0; i < per_page_; ++i) DrawPanel(ctx, i);
  SetPreview(ctx, 0);
}

// Does nothing for a slot on another page or for slot 0. On page 2 with 10 panels a page, slot 25
// is index 25 - 1 - 20 = 4.
void SaveLoadScreen::RedrawSlot(EngineContext& ctx, int slot) {
  const int index = slot - 1 - page_ * per_page_;
  if (index >= 0 && index < per_page_) DrawPanel(ctx, index);
}

void SaveLoadScreen::DrawPanelText(EngineContext& ctx, const std::string& text, Point at, int size, render::Image& into,
                                   render::Pixel colour) {
  if (text.empty()) return;
  // A size of 0, or a message atlas that is not built yet, falls through to the caption font at
  // its own size.
  if (size > 0) {
    if (ctx.message_window().atlas().built()) {
      ctx.message_window().atlas().DrawSizedText(text, at.x, at.y, into, colour, size, size);
      return;
    }
  }
  DrawCaption(ctx.caption_atlas(), text, at.x, at.y, into, colour, (static_cast<int>(text.size()) + 2) * 8);
}

void SaveLoadScreen::DrawPanel(EngineContext& ctx, int index) {
  const EngineConfiguration& c = ctx.config();
  Picture& panel = panels_[static_cast<size_t>(index)];
  FreeGraph(ctx, panel.graph);
  // Counted even when no panel is drawn below, since the old graph is gone and the painted page no
  // longer matches.
  ++page_content_;
  const int w = c.save_screen_a[0], h = c.save_screen_a[1];
  const int slot = SlotOf(index);
  if (w <= 0 || h <= 0 || slot > kSaveLoadSlots) return;
  // Starts fully transparent, so an empty slot still gets a panel graph, through which the
  // backdrop or the hover picture shows.
  render::Image image(w, h, true, 0);
  const std::string& d = descriptions_[static_cast<size_t>(slot - 1)];
  if (!d.empty()) {
    // The top byte is forced to 255, so the text is opaque whatever the variable holds there.
    const render::Pixel colour =
        static_cast<render::Pixel>(ctx.vars().S(load_mode_ ? kLoadTextColour : kSaveTextColour)) | 0xFF000000u;
    const SlotCaption caption = SplitSlotDescription(d, c.save_screen_b[1]);
    const Point text{c.save_screen_a[6], c.save_screen_a[7]};
    // Items are 0 title, 1 date and 2 time, two numbers each. The pair (0, 0) means not
    // configured: with the common text position at (10, 8), the fallbacks are (10, 8), (10, 29)
    // and (10, 50).
    auto position = [&](int item, Point fallback) {
      const int16_t x = c.save_text_positions[static_cast<size_t>(2 * item)];
      const int16_t y = c.save_text_positions[static_cast<size_t>(2 * item + 1)];
      return x == 0 && y == 0 ? fallback : Point{x, y};
    };
    const Point title = position(0, text), date = position(1, {text.x, text.y + 21}),
                time = position(2, {text.x, text.y + 42});
    // The first size is the title's, the second the date's and time's.
    const int title_size = c.save_text_sizes[0], stamp_size = c.save_text_sizes[1];
    DrawPanelText(ctx, caption.date, date, stamp_size, image, colour);
    DrawPanelText(ctx, caption.time, time, stamp_size, image, colour);
    const int pitch = c.save_screen_b[2] != 0 ? c.save_screen_b[2] : kDefaultLinePitch;
    for (size_t k = 0; k < caption.title_lines.size(); ++k) {
      DrawPanelText(ctx, caption.title_lines[k], {title.x, title.y + static_cast<int>(k) * pitch}, title_size, image,
                    colour);
    }
    if (c.save_panel_thumbnail != 0) {
      const std::vector<uint32_t> pixels = ctx.roles().saves().SlotThumbnail(ctx, slot);
      const int tw = c.thumbnail_width, th = c.thumbnail_height;
      // The thumbnail is used only if it has exactly the configured number of pixels, because the
      // surface below reads tw by th of them straight from the vector.
      if (tw > 0 && th > 0 && pixels.size() == static_cast<size_t>(tw) * static_cast<size_t>(th)) {
        render::ConstSurface source(pixels.data(), tw, th, tw);
        render::Draw(image.View(), image.View().Bounds(), source, c.save_thumbnail_position[0],
                     c.save_thumbnail_position[1], {.use_alpha = false});
      }
    }
  }
  panel.graph = ctx.kit().MakeGraph(std::move(image));
}

void SaveLoadScreen::SetPreview(EngineContext& ctx, int slot) {
  const EngineConfiguration& c = ctx.config();
  // With thumbnails in the panels the preview would only repeat one.
  if (c.save_panel_thumbnail != 0) slot = 0;
  // Mouse moves inside one panel end here, so the thumbnail is not fetched for each of them.
  if (slot == preview_slot_) return;
  FreeGraph(ctx, preview_.graph);
  // Remembered before the checks that may fail, so a slot without a usable thumbnail is not asked
  // again until another one has been set.
  preview_slot_ = slot;
  if (slot == 0 || !shown_as_saved(slot)) return;
  std::vector<uint32_t> pixels = ctx.roles().saves().SlotThumbnail(ctx, slot);
  const int tw = c.thumbnail_width, th = c.thumbnail_height;
  if (tw <= 0 || th <= 0 || pixels.size() != static_cast<size_t>(tw) * static_cast<size_t>(th)) return;
  render::Image image(tw, th, false);
  // The vector replaces the image's pixels as a whole, which is why its size had to match exactly.
  image.pixels = std::move(pixels);
  preview_.graph = ctx.kit().MakeGraph(std::move(image));
}

// --- Controls ------------------------------------------------------------------------------

Rect SaveLoadScreen::PanelRect(EngineContext& ctx, int index) const {
  const EngineConfiguration& c = ctx.config();
  // At least 1 each, as both are used as divisors.
  const int columns = std::max(1, static_cast<int>(c.save_columns)), rows = std::max(1, static_cast<int>(c.save_rows));
  const bool down_columns = c.save_screen_b[0] != 0;
  // Index 7 in 2 columns of 5 rows is column 1, row 3 when filled across (7 % 2, 7 / 2), but
  // column 1, row 2 when filled down (7 / 5, 7 % 5).
  const int column = down_columns ? index / rows : index % columns;
  const int row = down_columns ? index % rows : index / columns;
  const auto& a = c.save_screen_a;
  // The array holds the panel's size in 0 and 1, the first panel's corner in 2 and 3, and the step
  // between panels in 4 and 5.
  return {a[2] + column * a[4], a[3] + row * a[5], a[0], a[1]};
}

Rect SaveLoadScreen::ControlRect(EngineContext& ctx, int control) const {
  const EngineConfiguration& c = ctx.config();
  Rect r;
  if (control >= kFirstPanel) {
    r = PanelRect(ctx, control - kFirstPanel);
  } else if (control >= 1 && control <= pages_) {
    const auto& a = c.save_screen_a;
    // Both steps are multiplied by the same page number, so the buttons lie on one line: with a
    // step of (30, 0), button 3 is 60 to the right of button 1.
    r = {a[10] + (control - 1) * a[12], a[11] + (control - 1) * a[13], a[8], a[9]};
  } else if (control == kClose || control == kDelete) {
    r = FromCorners(&c.save_buttons_a[control == kClose ? 0 : 4]);
  } else if (control >= kPreviousPage && control <= kLoadTab) {
    // The rectangles lie in the order copy, move, previous page, next page, save tab, load tab.
    static constexpr std::array<int, 6> kSlot = {2, 3, 0, 1, 4, 5};  // by control from 23
    // For kCopy, 25 - 23 = 2 selects entry 0, so its corners start at 0; for kPreviousPage, entry
    // 2 starts them at 8.
    r = FromCorners(&c.save_buttons_b[static_cast<size_t>(4 * kSlot[static_cast<size_t>(control - kPreviousPage)])]);
  }
  // An empty rectangle means that the title lacks the control. For the arrows, copy, move and the
  // tabs, a left edge of 0 or less means so too.
  if (r.w <= 0 || r.h <= 0 || (control >= kPreviousPage && control <= kLoadTab && r.x <= 0)) return {};
  return r;
}

bool SaveLoadScreen::PanelHoverable(int slot) const {
  if (slot > kSaveLoadSlots) return false;
  // On the load tab an empty slot reacts only as the target of a copy or move; on the save tab
  // empty slots react as well.
  return !load_mode_ || sub_mode_ == kCopyTo || sub_mode_ == kMoveTo || shown_as_saved(slot);
}

int SaveLoadScreen::ControlAt(EngineContext& ctx) const {
  const int x = ctx.input().mouse_x, y = ctx.input().mouse_y;
  // Panels are tested first, so a panel wins where it overlaps a button.
  for (int i = 0; i < per_page_; ++i) {
    if (PanelHoverable(SlotOf(i)) && PanelRect(ctx, i).Contains(x, y)) return kFirstPanel + i;
  }
  for (int p = 1; p <= pages_; ++p) {
    if (ControlRect(ctx, p).Contains(x, y)) return p;
  }
  for (int control = kDelete; control <= kLoadTab; ++control) {
    // The save tab is out of reach while saving is barred; SwitchMode does not test this itself.
    if (control == kSaveTab && ctx.vars().S(SystemValue::kSaveControl) != 0) continue;
    if (ControlRect(ctx, control).Contains(x, y)) return control;
  }
  return 0;
}

bool SaveLoadScreen::MouseMove(EngineContext& ctx) {
  if (!open_) return false;
  const int control = ControlAt(ctx);
  // Sounds only on entering another control, not on leaving one for the bare background.
  if (control != hovered_ && control != 0) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  hovered_ = control;
  SetPreview(ctx, control >= kFirstPanel ? SlotOf(control - kFirstPanel) : 0);
  return true;
}

InputResult SaveLoadScreen::MouseDown(EngineContext& ctx, int bits) {
  if (!open_) return InputResult::kPass;
  if (bits & kButtonRight) {
    // The right button goes back one level: first out of a delete, copy or move mode, and only
    // from the normal mode out of the screen.
    if (sub_mode_ != kNormal) {
      sub_mode_ = kNormal;
      source_ = 0;
    } else {
      Leave(ctx);
    }
    return InputResult::kTaken;
  }
  if (!(bits & kButtonLeft)) return InputResult::kTaken;
  // Found anew from the mouse position, so a click does not depend on a move having come before
  // it.
  const int control = ControlAt(ctx);
  if (control >= 1 && control <= pages_) {
    ShowPage(ctx, control - 1);
    load_page_ = page_;
    // The auto and quick save pages take no manual save, so they are kept for the load tab only.
    if (!IsRotationPage(ctx, page_)) save_page_ = page_;
    return InputResult::kTaken;
  }
  switch (control) {
    case kDelete:
      sub_mode_ = kDeleting;
      break;
    case kClose:
      Leave(ctx);
      break;
    case kPreviousPage:
    case kNextPage:
      // Going back adds pages_ - 1 instead of subtracting 1, so the sum never turns negative: from
      // page 0 of 10, (0 + 9) % 10 is 9.
      ShowPage(ctx, (page_ + (control == kNextPage ? 1 : pages_ - 1)) % pages_);
      if (page_ < 8) save_page_ = page_;
      load_page_ = page_;
      break;
    case kCopy:
      // Choosing a mode again starts at its first step; source_ is then set by the next panel
      // click.
      sub_mode_ = kCopyFrom;
      break;
    case kMove:
      sub_mode_ = kMoveFrom;
      break;
    case kSaveTab:
    case kLoadTab:
      SwitchMode(ctx, control == kLoadTab);
      break;
    default:
      if (control >= kFirstPanel) ClickPanel(ctx, control - kFirstPanel);
      break;
  }
  return InputResult::kTaken;
}

void SaveLoadScreen::SwitchMode(EngineContext& ctx, bool load) {
  if (load == load_mode_) return;
  sub_mode_ = kNormal;
  source_ = 0;
  // Must come before LoadPictures, which overwrites the handles. The descriptions are kept, since
  // both tabs show the same slots.
  FreePictures(ctx);
  load_mode_ = load;
  if (!LoadPictures(ctx)) {
    FreePictures(ctx);
    open_ = false;
    ctx.shell().sub_screen = SubScreen::None;
    SetMenus(ctx, kMenusNormal);
    return;
  }
  // The panels are made again even for the same page, as their text colour depends on the tab.
  ShowPage(ctx, page_);
  hovered_ = ControlAt(ctx);
}

void SaveLoadScreen::SaveInto(EngineContext& ctx, int slot) {
  SaveRole& saves = ctx.roles().saves();
  saves.SetShownPage(ctx, page_);
  // A failed save leaves the slot's shown description as it was.
  if (saves.SaveSlot(ctx, slot)) ReadSlot(ctx, slot);
  const int previous = latest_;
  latest_ = saves.LatestSave(ctx);
  if (!shown_as_saved(latest_)) latest_ = 0;
  RedrawSlot(ctx, slot);
  // The former latest slot is redrawn too; if it was 0 or lies on another page, RedrawSlot ignores
  // it.
  if (previous != slot) RedrawSlot(ctx, previous);
}

// The changed slots must have been read again before this call, because both the latest mark and
// the panels are taken from descriptions_.
void SaveLoadScreen::AfterFileChange(EngineContext& ctx) {
  latest_ = ctx.roles().saves().LatestSave(ctx);
  if (!shown_as_saved(latest_)) latest_ = 0;
  sub_mode_ = kNormal;
  source_ = 0;
  ShowPage(ctx, page_);
  hovered_ = ControlAt(ctx);
}

void SaveLoadScreen::ClickPanel(EngineContext& ctx, int index) {
  const int slot = SlotOf(index);
  if (slot > kSaveLoadSlots) return;
  SystemScreensRole& system = ctx.roles().system_screens();
  SaveRole& saves = ctx.roles().saves();
  const bool saved = shown_as_saved(slot);
  switch (sub_mode_) {
    case kNormal:
      if (load_mode_) {
        if (!saved) return;
        // The slot is captured by value, since the answer comes through this callback and not at
        // this point. The screen is left before the load, so its sub-screen and menu changes are
        // undone first.
        system.AskConfirmation(ctx, ConfirmKind::Load, {}, [this, slot](EngineContext& c) {
          Leave(c);
          c.roles().saves().LoadSlot(c, slot);
        });
      } else if (IsRotationPage(ctx, page_)) {
        // A page of automatic or quick saves only gets a notice with no action behind it.
        system.AskConfirmation(ctx, ConfirmKind::Ok, {}, {});
      } else if (saved) {
        system.AskConfirmation(ctx, ConfirmKind::OverwriteSave, {}, [this, slot](EngineContext& c) {
          SaveInto(c, slot);
          sub_mode_ = kNormal;
        });
      } else {
        SaveInto(ctx, slot);
      }
      break;
    case kDeleting:
      // A click on an empty slot keeps the delete mode on; a finished deletion ends it.
      if (!saved) return;
      system.AskConfirmation(ctx, ConfirmKind::Delete, {}, [this, slot](EngineContext& c) {
        c.roles().saves().DeleteSlot(c, slot);
        ReadSlot(c, slot);
        AfterFileChange(c);
      });
      break;
    case kCopyFrom:
    case kMoveFrom:
      if (saved) {
        source_ = slot;
        // A saved slot becomes the source and the mode moves on to choosing the target; an empty
        // one cancels it.
        sub_mode_ = sub_mode_ == kCopyFrom ? kCopyTo : kMoveTo;
      } else {
        sub_mode_ = kNormal;
      }
      break;
    case kCopyTo: {
      if (slot == source_) return;
      // The copy replaces the target in one rename, so a failed copy leaves it as it was.
      auto copy = [this, slot, from = source_](EngineContext& c) {
        c.roles().saves().CopySlot(c, from, slot);
        ReadSlot(c, slot);
        AfterFileChange(c);
      };
      if (saved) {
        system.AskConfirmation(ctx, ConfirmKind::OverwriteCopy, {}, copy);
      } else {
        copy(ctx);
      }
      break;
    }
    case kMoveTo:
      if (slot == source_) return;
      // A taken target is exchanged with the source and so needs no question, as neither save is
      // lost.
      if (saved) {
        saves.SwapSlots(ctx, source_, slot);
      } else {
        saves.MoveSlot(ctx, source_, slot);
      }
      // Both slots have changed. They are read before AfterFileChange, which sets source_ to 0,
      // and 0 is no valid slot for ReadSlot.
      ReadSlot(ctx, source_);
      ReadSlot(ctx, slot);
      AfterFileChange(ctx);
      break;
    default:
      break;
  }
}

// --- Drawing -------------------------------------------------------------------------------

void SaveLoadScreen::DrawPanelAt(EngineContext& ctx, int index, Point at, bool hovered) {
  Kit& kit = ctx.kit();
  if (hovered && hover_.loaded()) {
    // The hover picture is laid out like the whole screen, so the panel's own rectangle is cut
    // from it; `at` differs from that rectangle's corner when the picture offset is not zero.
    const Rect r = PanelRect(ctx, index);
    kit.DrawPartGraph(at.x, at.y, r, hover_.graph);
  }
  kit.DrawGraph(at.x, at.y, panels_[static_cast<size_t>(index)].graph);
  // With no latest save latest_ is 0, which matches no panel, as slots start at 1.
  if (SlotOf(index) == latest_ && latest_mark_.loaded()) {
    kit.DrawGraph(at.x + ctx.config().save_latest_mark[0], at.y + ctx.config().save_latest_mark[1], latest_mark_.graph);
  }
}

void SaveLoadScreen::PaintPage(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const std::array<int, 4> now{page_, latest_, load_mode_ ? 1 : 0, page_content_};
  // The size test also forces painting when the graph has been freed though the key is unchanged.
  if (now == painted_page_ && kit.GraphSize(page_picture_).w > 0) return;
  FreeGraph(ctx, page_picture_);
  page_picture_ = kit.MakeCaptureTarget(ctx.config().screen_width, ctx.config().screen_height);
  // The key is not stored on failure, so the next Advance tries again; meanwhile Draw shows the
  // bare backdrop.
  if (kit.GraphSize(page_picture_).w <= 0) return;
  // The current target is put back after painting; otherwise later drawing would go into the page
  // picture.
  const Handle target = kit.DrawTarget();
  kit.SetDrawTarget(page_picture_);
  kit.SetBlend(255);
  kit.DrawGraph(0, 0, backdrop_, false);
  // Page buttons are numbered from 1, so the button of the current page is page_ + 1.
  Light(ctx, page_ + 1, {0, 0});
  for (int i = 0; i < per_page_ && i < static_cast<int>(panels_.size()) && SlotOf(i) <= kSaveLoadSlots; ++i) {
    const Rect r = PanelRect(ctx, i);
    DrawPanelAt(ctx, i, {r.x, r.y}, false);
  }
  Light(ctx, load_mode_ ? kLoadTab : kSaveTab, {0, 0});
  kit.SetDrawTarget(target);
  painted_page_ = now;
}

void SaveLoadScreen::Advance(EngineContext& ctx) {
  // Painting is done here, ahead of drawing, so that Draw only copies the finished page.
  if (open_) PaintPage(ctx);
}

void SaveLoadScreen::Draw(EngineContext& ctx) {
  if (!open_) return;
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  kit.SetBlend(255);
  kit.DrawGraph(o.x, o.y, kit.GraphSize(page_picture_).w > 0 ? page_picture_ : backdrop_, false);
  auto lit = [&](int control) { Light(ctx, control, o); };
  // A hovered panel is drawn again over its own piece of the backdrop, with the hover
  // picture under it.
  if (const int i = hovered_ - kFirstPanel; i >= 0 && i < per_page_ && i < static_cast<int>(panels_.size()) &&
                                            SlotOf(i) <= kSaveLoadSlots && hover_.loaded()) {
    const Rect r = PanelRect(ctx, i);
    // The bare backdrop first covers the panel already in the page picture; without it the text
    // and mark would be blended over themselves and the hover picture would cover the old text.
    kit.DrawPartGraph(o.x + r.x, o.y + r.y, r, backdrop_, false);
    DrawPanelAt(ctx, i, {o.x + r.x, o.y + r.y}, true);
  }
  // Panels are excluded, since they light up through the hover picture above.
  if (hovered_ > 0 && hovered_ < kFirstPanel) lit(hovered_);
  // The mode's button stays lit through both steps, choosing the source and choosing the target.
  switch (sub_mode_) {
    case kDeleting:
      lit(kDelete);
      break;
    case kCopyFrom:
    case kCopyTo:
      lit(kCopy);
      break;
    case kMoveFrom:
    case kMoveTo:
      lit(kMove);
      break;
    default:
      break;
  }
  if (preview_.graph != kNoHandle) {
    kit.DrawGraph(o.x + ctx.config().save_thumbnail_position[0], o.y + ctx.config().save_thumbnail_position[1],
                  preview_.graph, false);
  }
}

}  // namespace tsu
