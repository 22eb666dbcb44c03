// The backlog's screens: read pages shown again in the message window over the screen as
// it was on each, and the full-screen panel of every read line with its voices.
#include "engine/screens/backlog/backlog_screens.h"

#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/resources/resources.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "engine/script/variables.h"
#include "engine/text/message_tags.h"
#include "kit/kit.h"

namespace tsu {

namespace {

constexpr int kTransition = 4;
constexpr int kBacklogColour = SystemValue::kBacklogTextColour;
constexpr int kPanelColour = SystemValue::kPanelTextColour;
constexpr int kDefaultLineHeight = 40;
// Both name the first of a run of neighbouring system values that Open saves and RestoreScreen
// writes back by index, so `saved_.zoom[0]` is the background kind itself.
constexpr int kZoomFirst = SystemValue::kBackgroundKind, kSpriteValuesFirst = SystemValue::kSpriteReserved;

// Null when the message window role is filled by some other class; callers test for it before they
// use the window.
MessageWindow* WindowOf(EngineContext& ctx) { return dynamic_cast<MessageWindow*>(&ctx.roles().message_window()); }

// Splits at "," (the record's own separator; names hold no commas).
std::vector<std::string_view> SplitCommas(std::string_view s) {
  // There is at least one field, even for empty text, so callers read `fields[0]` without a check.
  // "a,,b" gives three fields, the middle one empty. The views point into the caller's text, which
  // must outlive them.
  std::vector<std::string_view> out;
  for (;;) {
    const size_t comma = s.find(',');
    out.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// The separator goes onto the clear canvas as it is: a blend would keep the canvas's
// clear alpha.
void CopyOnto(render::Image& dest, int x, int y, const render::Image& src) {
  // A negative position starts the loop inside the source, so at y = -3 the first three source
  // rows are skipped. Pixels with zero alpha leave the canvas as it was.
  for (int sy = std::max(0, -y); sy < src.height && y + sy < dest.height; ++sy) {
    for (int sx = std::max(0, -x); sx < src.width && x + sx < dest.width; ++sx) {
      const render::Pixel p = src.At(sx, sy);
      if ((p >> 24) != 0) dest.At(x + sx, y + sy) = p;
    }
  }
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Both ways of skipping are dropped together: the mode and the held flag. Otherwise the story
// could run on skipping once a backlog screen has closed.
void EndSkipping(EngineContext& ctx) {
  ctx.SetSkipMode(false, EngineContext::SkipMirror::kUntouched);
  ctx.shell().skip_held = false;
}

}  // namespace

// "bg01,120,320,240" gives background bg01, zoom 120 and the point 320, 240. Fields missing at the
// end read as 0, and a zoom of 0 means the page was not zoomed.
BacklogScreenEntry ParseBacklogScreen(std::string_view text) {
  const auto fields = SplitCommas(text);
  BacklogScreenEntry e;
  e.background = std::string(fields[0]);
  auto number = [&](size_t k) { return k < fields.size() ? ParseInt(fields[k]) : 0; };
  e.zoom = number(1);
  e.zoom_x = number(2);
  e.zoom_y = number(3);
  return e;
}

BacklogSprites ParseBacklogSprites(std::string_view text) {
  BacklogSprites s;
  // Splitting empty text would give one empty name, and with it a sprite count of 1 instead of 0.
  if (text.empty()) return s;
  for (std::string_view field : SplitCommas(text)) {
    if (!field.empty() && Digit(field[0])) {
      s.line = ParseInt(field);
    } else if (s.names.size() < kSpriteSlots) {
      // Names beyond `kSpriteSlots` are dropped, because ShowRecord uses the position here as an
      // index into the sprite names.
      s.names.emplace_back(field);
    }
  }
  return s;
}

// Turns each record into `blank` empty lines, a head line such as ">Name,voice1,voice2", and its
// text wrapped to `bytes`. BacklogPanelScreen::DrawText tells head lines from text by the leading
// ">".
std::vector<std::string> BuildBacklogLines(const BacklogRecords& records, int blank, int bytes) {
  bytes = std::max(bytes, 2);  // room for one double-byte character, so the wrap always advances
  std::vector<std::string> lines;
  for (size_t r = 0; r < records.text.size(); ++r) {
    for (int k = 0; k < blank; ++k) lines.emplace_back();
    // The speaker list may be shorter than the text list; such a record is treated as having
    // neither speaker nor voices.
    const std::string_view speaker_voices = r < records.speaker.size() ? records.speaker[r] : std::string_view();
    const size_t comma = speaker_voices.find(',');
    const std::string_view speaker = speaker_voices.substr(0, comma);
    const std::string_view voices =
        comma == std::string_view::npos ? std::string_view() : speaker_voices.substr(comma + 1);
    if (!speaker.empty() || !voices.empty()) lines.push_back(">" + std::string(speaker) + "," + std::string(voices));
    std::string text = StripMessageTags(records.text[r]);
    size_t at = 0;
    while (at < text.size()) {
      // Whole characters only: the cut steps back from a split lead byte, and takes a closing
      // mark that would begin the next line with it.
      size_t cut = at;
      // Adds characters while they fit whole. With a width of 5 and double-byte text the cut goes
      // 2, 4 and stops, as 6 would pass the limit, so the line holds 4 bytes.
      while (cut < text.size() && cut - at < static_cast<size_t>(bytes)) {
        const size_t n = IsSjisLead(static_cast<unsigned char>(text[cut])) ? 2 : 1;
        if (cut + n - at > static_cast<size_t>(bytes)) break;
        cut += n;
      }
      if (cut < text.size() && IsSjisLead(static_cast<unsigned char>(text[cut])) && cut + 1 < text.size()) {
        const auto code = static_cast<uint16_t>(static_cast<unsigned char>(text[cut]) << 8 |
                                                static_cast<unsigned char>(text[cut + 1]));
        // Only one such mark is taken along, so a line can be two bytes longer than `bytes`. The
        // panel's Open asks for a width two bytes short to leave room for it.
        if (NoBreakBefore(code)) cut += 2;
      }
      // Each turn must use up at least one byte, or the loop would not end.
      if (cut == at) cut = std::min(text.size(), at + 1);
      std::string_view piece(text.data() + at, cut - at);
      const size_t feed = piece.find('\n');
      // A line feed ends the line early, and wrapping starts afresh after it. At a width of ten
      // bytes, "ab\ncd" gives the lines "ab" and "cd".
      if (feed != std::string_view::npos) {
        lines.emplace_back(piece.substr(0, feed));
        at += feed + 1;
        continue;
      }
      lines.emplace_back(piece);
      at = cut;
    }
  }
  return lines;
}

void ClearBacklogRecords(EngineContext& ctx) {
  // Empties all the record lists at once, so that an index means the same record in each of them.
  // Without a message window there is nothing to do.
  if (MessageWindow* window = WindowOf(ctx)) window->page().backlog() = {};
}

// --- The window stepping back -----------------------------------------------------------

// The backlog's page asks nothing of the window: it is laid out at once and runs no actions.
class BacklogScreen::NullHost : public PageHost {
 public:
  bool WindowShown(EngineContext&) override { return true; }
  void OpenWindowAtOnce(EngineContext&) override {}
  void ShowName(EngineContext&, const std::string&) override {}
  void HideNameBox(EngineContext&) override {}
  void HideKeptNameBox(EngineContext&) override {}
  void SetAutoWait(EngineContext&, int) override {}
};

BacklogScreen::BacklogScreen() : host_(std::make_unique<NullHost>()) {}
BacklogScreen::~BacklogScreen() = default;

// Refuses without changing anything when the screen cannot open. Otherwise it first saves all that
// ShowRecord will overwrite, then lends the window a page of its own and shows the newest record.
bool BacklogScreen::Open(EngineContext& ctx, int) {
  ShellState& sh = ctx.shell();
  if (sh.sub_screen != SubScreen::None) return false;  // another screen is up, or this one
  if (sh.engine_mode != EngineMode::Game && sh.engine_mode != EngineMode::Choice &&
      sh.engine_mode != EngineMode::ClickMap) {
    return false;
  }
  MessageWindow* window = WindowOf(ctx);
  if (window == nullptr || window->page().backlog().text.empty()) return false;
  window_ = window;
  Graphics& g = ctx.graphics();
  Variables& v = ctx.vars();
  saved_ = {};
  saved_.background = g.background().name;
  // Index 0 takes the background kind, which RestoreScreen later examines on its own.
  for (size_t i = 0; i < saved_.zoom.size(); ++i) saved_.zoom[i] = v.S(kZoomFirst + static_cast<int>(i));
  saved_.sprite_names = g.sprite_names();
  saved_.sprite_count = g.sprite_count();
  saved_.sprites_line = g.record().sprites_line;
  for (size_t i = 0; i < saved_.sprite_values.size(); ++i) {
    saved_.sprite_values[i] = v.S(kSpriteValuesFirst + static_cast<int>(i));
  }
  // A count of -1 means the characters were placed slot by slot and not through the list of sprite
  // names. Each occupied slot is then saved with its place, alpha and zoom, so that PlaceChar can
  // set it up again.
  if (saved_.sprite_count == -1) {
    for (int i = 0; i < kCharSlots; ++i) {
      const SpriteSlot& s = g.slots()[static_cast<size_t>(i)];
      if (s.part_count > 0) saved_.chars.push_back({i, {s.name, s.place_x, s.place_y, s.alpha, s.zoom}});
    }
  }
  saved_.face = g.face().name;
  saved_.name = window->name_plate();
  saved_.window_shown = v.S(SystemValue::kWindowShown);

  window->page().ShowAllText();
  sh.sub_screen = SubScreen::Backlog;
  // The records hold no face, so the current one is taken off here and shown again by
  // RestoreScreen.
  if (!saved_.face.empty()) g.ShowFace(ctx, "", -1);
  // Counts back from the newest record: 1 is the last one, and the number of records is the first
  // one.
  offset_ = 1;
  v.S(SystemValue::kWindowShown) = 1;
  page_ = std::make_unique<MessagePage>(window->atlas(), *host_);
  // The window keeps a plain pointer to this page, so it must be given null before `page_` is
  // destroyed. `window->page()` still gives the story's page, which holds the records.
  window->ShowOtherPage(page_.get());
  ShowRecord(ctx, window->page().backlog().text.size() - 1);
  return true;
}

// Shows one record: its text, background, sprites, name and voice. The screen, sprite and speaker
// lists may each be shorter than the text list, and a missing entry leaves that part as it stands.
void BacklogScreen::ShowRecord(EngineContext& ctx, size_t index) {
  const BacklogRecords& records = window_->page().backlog();
  if (index >= records.text.size()) return;
  Variables& v = ctx.vars();
  const auto colour = static_cast<uint32_t>(v.S(kBacklogColour)) & 0xFFFFFFu;
  std::vector<std::string> lines;
  for (std::string_view text = records.text[index];;) {
    const size_t feed = text.find('\n');
    lines.emplace_back(text.substr(0, feed));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  page_->RenderTextLines(ctx, lines, colour);

  // A record without a screen entry leaves the screen as it is.
  Graphics& g = ctx.graphics();
  if (index < records.screen.size()) {
    const BacklogScreenEntry screen = ParseBacklogScreen(records.screen[index]);
    // A reference to the system value itself. It is set before ShowBackground is called, so that
    // the call finds the wanted kind.
    int32_t& kind = v.S(SystemValue::kBackgroundKind);
    if (screen.zoom != 0) {
      if (kind == kBgPlain) kind = kBgZoomRequested;
      v.S(SystemValue::kZoom) = screen.zoom;
      // Both pairs of coordinates get the same point and the step count is 0, so the zoom is asked
      // for in place and not as a movement.
      v.S(SystemValue::kZoomCx) = v.S(SystemValue::kZoomTx) = screen.zoom_x;
      v.S(SystemValue::kZoomCy) = v.S(SystemValue::kZoomTy) = screen.zoom_y;
      v.S(SystemValue::kZoomSteps) = 0;
    } else if (kind == kBgZoomRequested || kind == kBgZoomed) {
      kind = kBgZoomRelease;
    }
    g.ShowBackground(ctx, screen.background, kTransition);
  }
  if (index < records.sprites.size()) {
    const BacklogSprites sprites = ParseBacklogSprites(records.sprites[index]);
    // Characters placed slot by slot have to go first, because the count set below switches the
    // screen over to the list of names.
    if (g.sprite_count() == -1) g.ClearSprites(ctx, -1);
    // A record may name fewer sprites than the page shown before it, and names left in the later
    // slots would remain.
    for (auto& name : g.sprite_names()) name.clear();
    for (size_t i = 0; i < sprites.names.size(); ++i) g.sprite_names()[i] = sprites.names[i];
    g.set_sprite_count(static_cast<int>(sprites.names.size()));
    // 0 means that the record held no line number; the current one is kept.
    if (sprites.line != 0) g.record().sprites_line = sprites.line;
    g.ShowSprites(ctx, kTransition);
  }
  if (index < records.speaker.size()) {
    const auto fields = SplitCommas(records.speaker[index]);
    // Only the first voice of a record is replayed here. The panel offers the others too.
    if (fields.size() > 1 && !fields[1].empty()) ctx.roles().sound().ReplayVoice(ctx, std::string(fields[1]));
    window_->SetNamePlate(ctx, {1, std::string(fields[0]), colour});
  }
}

// With 3 records, a step back from offset 1 gives offset 2 and shows index 1. At offset 3 a
// further step back does nothing, while a step forward from offset 1 closes the backlog.
void BacklogScreen::Step(EngineContext& ctx, bool back) {
  if (window_ == nullptr) return;
  const int count = static_cast<int>(window_->page().backlog().text.size());
  if (back) {
    if (count - offset_ <= 0) return;
    ++offset_;
  } else {
    if (offset_ < 2) {
      // Leave clears `window_`, so the method must return before ShowRecord would use it.
      Leave(ctx);
      return;
    }
    --offset_;
  }
  ShowRecord(ctx, static_cast<size_t>(count - offset_));
}

// The right button wins when both are down. Every press counts as taken, including those that do
// nothing here.
InputResult BacklogScreen::MouseDown(EngineContext& ctx, int bits) {
  if (bits & kButtonRight) {
    Leave(ctx);
  } else if (bits & kButtonLeft) {
    Step(ctx, false);
  }
  return InputResult::kTaken;
}

// Moves one record for each call, whatever the size of `delta`; a positive one goes to older
// pages.
InputResult BacklogScreen::Wheel(EngineContext& ctx, int delta) {
  if (delta != 0) Step(ctx, delta > 0);
  return InputResult::kTaken;
}

void BacklogScreen::Draw(EngineContext& ctx) {
  // The composition leaves the window out while the backlog is up: it is drawn here with
  // the backlog's page in it.
  if (window_ != nullptr) window_->Draw(ctx);
}

// Puts back what Open saved. The system values are set around the drawing calls in a fixed order,
// so that those calls find what they need and the saved values still stand at the end.
void BacklogScreen::RestoreScreen(EngineContext& ctx) {
  Graphics& g = ctx.graphics();
  Variables& v = ctx.vars();
  int32_t& kind = v.S(SystemValue::kBackgroundKind);
  const int32_t saved_kind = saved_.zoom[0];
  // A finished zoom is not written back as such: unless the screen is zoomed now, it is requested
  // anew. The other zoom values go in before ShowBackground, and the kind is left to follow from
  // the request.
  if (saved_kind == kBgZoomed) {
    if (kind != kBgZoomed) kind = kBgZoomRequested;
    for (size_t i = 1; i < saved_.zoom.size(); ++i) v.S(kZoomFirst + static_cast<int>(i)) = saved_.zoom[i];
  } else if (kind == kBgZoomRequested || kind == kBgZoomed) {
    kind = kBgZoomRelease;
  }
  g.ShowBackground(ctx, saved_.background, kTransition);
  // For these kinds all the values go back after the call, the kind included, which replaces any
  // release set above.
  if (saved_kind <= kBgZoomRelease) {
    for (size_t i = 0; i < saved_.zoom.size(); ++i) v.S(kZoomFirst + static_cast<int>(i)) = saved_.zoom[i];
  }

  if (saved_.sprite_count == -1) {
    g.ClearSprites(ctx, kTransition);
    for (const auto& [slot, c] : saved_.chars) {
      // Alpha and zoom are set by slot, so the character has to be in its slot before them.
      g.PlaceChar(ctx, slot, c.name, c.x, c.y);
      g.SetSpriteAlpha(slot, c.alpha);
      g.SetSpriteZoom(slot, c.zoom);
    }
  } else {
    g.sprite_names() = saved_.sprite_names;
    g.set_sprite_count(saved_.sprite_count);
    g.ShowSprites(ctx, kTransition);
  }
  // Written after the sprites are shown, so that the saved values stand whatever the calls above
  // have stored.
  for (size_t i = 0; i < saved_.sprite_values.size(); ++i) {
    v.S(kSpriteValuesFirst + static_cast<int>(i)) = saved_.sprite_values[i];
  }
  g.record().sprites_line = saved_.sprites_line;
  if (!saved_.face.empty()) g.ShowFace(ctx, saved_.face, -1);
  v.S(SystemValue::kWindowShown) = saved_.window_shown;
}

// The window gets the story's page back before the backlog's page is destroyed, since it holds a
// pointer to it. A second call finds no window and does nothing.
void BacklogScreen::Leave(EngineContext& ctx) {
  if (window_ == nullptr) return;
  window_->ShowOtherPage(nullptr);
  window_->SetNamePlate(ctx, saved_.name);
  RestoreScreen(ctx);
  page_.reset();
  window_ = nullptr;
  ctx.shell().sub_screen = SubScreen::None;
  EndSkipping(ctx);
}

// Unlike Leave, this restores no background or sprites and does not touch `sub_screen`.
void BacklogScreen::Close(EngineContext& ctx) {
  // The story restarts: its layers are cleared anyway, only the window is given back.
  if (window_ != nullptr) {
    window_->ShowOtherPage(nullptr);
    window_->SetNamePlate(ctx, saved_.name);
  }
  page_.reset();
  window_ = nullptr;
}

// --- The panel ----------------------------------------------------------------------------

BacklogPanelScreen::BacklogPanelScreen() = default;
BacklogPanelScreen::~BacklogPanelScreen() = default;

void BacklogPanelScreen::ReadDefinitions(EngineContext& ctx) {
  // Reset first, so that a missing entry or row gives the defaults and not the values of an
  // earlier opening.
  dark_ = {};
  type_ = 0;
  exit_ = {};
  // Read from the archive directly: the definition slot may hold a script called with CALL2.
  auto entry = ctx.LoadScriptEntry("_SYSTEM");
  if (!entry) return;
  for (const std::string& line : entry->image.strings) {
    const std::string key = Field(line, 0);
    if (key == "BLOG_DARK") {
      // The four values are later narrowed to `uint8_t`, where anything outside 0 to 255 would
      // wrap round.
      for (int k = 0; k < 4; ++k) dark_[static_cast<size_t>(k)] = std::clamp(FieldInt(line, k + 1), 0, 255);
    } else if (key == "BLOG_TYPE") {
      type_ = FieldInt(line, 1);
    } else if (key == "BLOG_EXIT") {
      const int x1 = FieldInt(line, 1), y1 = FieldInt(line, 2), x2 = FieldInt(line, 3), y2 = FieldInt(line, 4);
      // The row gives two corners, the rectangle a corner and a size: 700,10,780,40 becomes 80
      // wide and 30 high at 700,10.
      exit_ = {x1, y1, x2 - x1, y2 - y1};
    }
  }
}

// Replaces the part's graph with one made from its present image. It must run after each change to
// the pixels, as the screen is drawn from the graph; a part without an image gets no handle and
// DrawPart skips it.
void BacklogPanelScreen::MakePartGraph(EngineContext& ctx, Part& part) {
  ctx.kit().DeleteGraph(part.graph);
  part.graph = part.image ? ctx.kit().MakeGraph(*part.image) : kNoHandle;
}

void BacklogPanelScreen::LoadPart(EngineContext& ctx, PartId id, const char* name) {
  Part& part = parts_[id];
  part.image = ctx.archives() ? ctx.archives()->LoadPictureFromArchives(name) : std::nullopt;
  MakePartGraph(ctx, part);
}

void BacklogPanelScreen::Release(EngineContext& ctx) {
  for (Part& part : parts_) {
    // The handle has to be deleted before the part is reset, or it would be lost.
    ctx.kit().DeleteGraph(part.graph);
    part = {};
  }
  lines_.clear();
  voices_ = {};
  dragging_ = false;
  hovered_ = kNone;
  window_ = nullptr;
}

// Builds the whole panel for one opening: definitions, layout, pictures, then the wrapped lines.
// The lines are made once here, so scrolling only redraws a part of them.
bool BacklogPanelScreen::Open(EngineContext& ctx, int) {
  if (ctx.vars().S(SystemValue::kSaveControl) == 3 || ctx.shell().sub_screen != SubScreen::None) return false;
  MessageWindow* window = WindowOf(ctx);
  if (window == nullptr) return false;
  Release(ctx);
  ReadDefinitions(ctx);
  const EngineConfiguration& c = ctx.config();
  const auto& b = c.backlog_values;
  layout_.bar = {b[0], b[1]};
  layout_.track_start = b[2];
  layout_.track_end = b[3];
  layout_.thumb_x = b[4];
  layout_.up_y = b[5];
  layout_.down_y = b[6];
  layout_.button_x = b[7];
  // In the configuration the size (8, 9) comes before the position (10, 11). Negative sizes become
  // 0.
  layout_.text = {b[10], b[11], std::max<int>(b[8], 0), std::max<int>(b[9], 0)};
  // Must be above zero, as the number of rows is found by dividing by it.
  layout_.line_height = b[12] > 0 ? b[12] : kDefaultLineHeight;
  layout_.replay_x = b[13];
  layout_.blank_lines = c.backlog_blank_lines;

  // The background: a colour over the game, or the panel's own picture, without which the
  // panel would show whatever lies under it.
  if (dark_[3] != 0) {
    parts_[kBase].image =
        render::Image(c.screen_width, c.screen_height, true,
                      render::MakePixel(static_cast<uint8_t>(dark_[0]), static_cast<uint8_t>(dark_[1]),
                                        static_cast<uint8_t>(dark_[2]), static_cast<uint8_t>(dark_[3])));
    MakePartGraph(ctx, parts_[kBase]);
  } else {
    LoadPart(ctx, kBase, "sys_bl_base");
    if (!parts_[kBase].image) {
      ctx.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:sys_bl_base がない"));
      Release(ctx);
      return false;
    }
  }
  static constexpr std::array<std::pair<PartId, const char*>, 11> kParts = {{{kBar, "sys_bl_bar"},
                                                                             {kThumb, "sys_bl_cur"},
                                                                             {kUp1, "sys_bl_up1"},
                                                                             {kUp2, "sys_bl_up2"},
                                                                             {kDown1, "sys_bl_down1"},
                                                                             {kDown2, "sys_bl_down2"},
                                                                             {kReplay1, "sys_bl_vr1"},
                                                                             {kReplay2, "sys_bl_vr2"},
                                                                             {kEnd1, "sys_bl_end1"},
                                                                             {kEnd2, "sys_bl_end2"},
                                                                             {kLine, "sys_bl_line"}}};
  // Unlike the base picture, these may be missing: the part is then not drawn and its size comes
  // from an empty part.
  for (const auto& [id, name] : kParts) LoadPart(ctx, id, name);
  if (type_ != 0) LoadPart(ctx, kHighlight, "sys_bl_om");
  // Only the image is made here; its graph follows in DrawText, once there is text on it.
  parts_[kCanvas].image = render::Image(layout_.text.w, layout_.text.h, true, 0);

  window_ = window;
  int pitch = ctx.vars().S(SystemValue::kCharPitch);
  // The same fallback as in DrawText, so that wrapping and drawing agree. A cell 36 wide gives 24,
  // and the minimum of 1 keeps the division below valid.
  if (pitch <= 0) pitch = std::max(window->atlas().cell_width() - 12, 1);
  // A text area 420 high with lines of 40 gives 10 rows. The limit keeps the row numbers within
  // `voices_`.
  rows_ = std::clamp((layout_.text.h - 20) / layout_.line_height, 0, kMaxRows);
  // Each pitch counts as two bytes, less two for a closing mark pulled onto the line. A width of
  // 800 at a pitch of 20 gives 78 bytes.
  lines_ = BuildBacklogLines(window->page().backlog(), layout_.blank_lines, layout_.text.w / pitch * 2 - 2);

  window->page().ShowAllText();
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kOpen);
  ctx.shell().sub_screen = SubScreen::BacklogPanel;
  offset_ = 1;
  // Called directly, because SetOffset does not draw when the offset is unchanged.
  DrawText(ctx);
  return true;
}

// The offset at which the oldest line is at the top: 50 lines in 10 rows give 41. When all lines
// fit, only offset 1 remains.
int BacklogPanelScreen::MaxOffset() const { return std::max(1, static_cast<int>(lines_.size()) + 1 - rows_); }

void BacklogPanelScreen::SetOffset(EngineContext& ctx, int offset) {
  offset = std::clamp(offset, 1, MaxOffset());
  if (offset == offset_) return;
  offset_ = offset;
  DrawText(ctx);
}

// Draws the visible rows on the canvas afresh and works out, from the same lines, the voice of
// each row and the place of the thumb. HitTest and Draw depend on both.
void BacklogPanelScreen::DrawText(EngineContext& ctx) {
  Part& canvas = parts_[kCanvas];
  if (!canvas.image || window_ == nullptr) return;
  render::Image& image = *canvas.image;
  std::fill(image.pixels.begin(), image.pixels.end(), 0u);
  const int count = static_cast<int>(lines_.size());
  const int top = std::max(0, count + 1 - rows_ - offset_);
  voices_ = {};
  const GlyphAtlas& atlas = window_->atlas();
  int pitch = ctx.vars().S(SystemValue::kCharPitch);
  if (pitch <= 0) pitch = std::max(atlas.cell_width() - 12, 1);
  const render::Pixel colour = (static_cast<uint32_t>(ctx.vars().S(kPanelColour)) & 0xFFFFFFu) | 0xFF000000u;
  const int lh = layout_.line_height;
  for (int n = 0; n < rows_ && top + n < count; ++n) {
    const std::string& line = lines_[static_cast<size_t>(top + n)];
    if (line.empty()) continue;
    if (line[0] != '>') {
      if (atlas.built()) atlas.DrawTextToImage(line, 0, n * lh, image, pitch, colour);
      continue;
    }
    // The separator lies in the row above the speaker, 16 pixels down. The first two rows get
    // none.
    if (n > 1 && parts_[kLine].image) CopyOnto(image, 0, (n - 1) * lh + 16, *parts_[kLine].image);
    const auto fields = SplitCommas(std::string_view(line).substr(1));
    if (!fields[0].empty() && atlas.built()) atlas.DrawTextToImage(fields[0], 0, n * lh, image, pitch, colour);
    for (size_t k = 1; k < fields.size(); ++k) {
      // The first voice belongs to the speaker's row and each further one to the next row down, so
      // every voice has its own replay button. Those past the last row are left out.
      const size_t slot = static_cast<size_t>(n) + k - 1;
      if (slot < static_cast<size_t>(rows_) && !fields[k].empty()) voices_[slot] = std::string(fields[k]);
    }
  }
  MakePartGraph(ctx, canvas);
  const int track = layout_.track_end - layout_.track_start;
  // With a track of 300, 50 lines and 10 rows, top 20 puts the thumb at 150 and top 40 at 300.
  // When all lines fit, the divisor would be zero or less, so the thumb stays at 0.
  thumb_ = count > rows_ ? track * top / (count - rows_) : 0;
}

// Centres the thumb on the mouse and turns its place into an offset, reversed because offsets
// count from the newest line. The bottom gives 1; the top gives 42 for 50 lines and 10 rows, which
// SetOffset limits to 41.
void BacklogPanelScreen::DragTo(EngineContext& ctx, int mouse_y) {
  const int end = layout_.track_end;
  const int t =
      std::clamp(mouse_y - layout_.bar.y - layout_.track_start - parts_[kThumb].size().h / 2, 0, std::max(end, 0));
  const int count = static_cast<int>(lines_.size());
  const int offset = end > 0 ? (count - rows_ + 1) * (end - t) / end + 1 : 1;
  SetOffset(ctx, offset);
}

int BacklogPanelScreen::HitTest(EngineContext& ctx) const {
  const int mx = ctx.input().mouse_x, my = ctx.input().mouse_y;
  const Size button = parts_[kUp1].size();
  const int column_x = layout_.bar.x + layout_.button_x;
  if (mx >= column_x && mx < column_x + button.w) {
    const Size down = parts_[kDown1].size();
    if (my >= layout_.bar.y + layout_.up_y && my < layout_.bar.y + layout_.up_y + button.h) return kUp;
    if (my >= layout_.bar.y + layout_.down_y && my < layout_.bar.y + layout_.down_y + down.h) return kDown;
    // `thumb_` is the thumb's upper edge, so at the end of the track the thumb reaches its own
    // height further down.
    if (my >= layout_.bar.y + layout_.track_start && my < layout_.bar.y + layout_.track_end + parts_[kThumb].size().h) {
      return kTrack;
    }
  }
  if (exit_.Contains(mx, my)) return kExit;
  const Size replay = parts_[kReplay1].size();
  for (int n = 0; n < rows_; ++n) {
    // Rows without a voice have no button and must not react.
    if (voices_[static_cast<size_t>(n)].empty()) continue;
    if (Rect{layout_.replay_x, layout_.text.y + layout_.line_height * n, replay.w, replay.h}.Contains(mx, my)) {
      return kReplay + n;
    }
  }
  return kNone;
}

bool BacklogPanelScreen::MouseMove(EngineContext& ctx) {
  // While dragging, the hovered part is left alone, so passing over a button neither lights it nor
  // counts as pointing at it.
  if (dragging_) {
    DragTo(ctx, ctx.input().mouse_y);
  } else {
    hovered_ = HitTest(ctx);
  }
  return true;
}

InputResult BacklogPanelScreen::MouseDown(EngineContext& ctx, int bits) {
  if (bits & kButtonRight) {
    Leave(ctx);
    return InputResult::kTaken;
  }
  if (!(bits & kButtonLeft)) return InputResult::kTaken;
  // Tested again at the press, as scrolling may have changed what lies under a mouse that has not
  // moved. The scroll buttons are only noted here; Update acts on them.
  hovered_ = HitTest(ctx);
  // Rows are coded as `kReplay` plus their number, so `kReplay` has to stay above the other codes.
  if (hovered_ >= kReplay) {
    ctx.roles().sound().ReplayVoice(ctx, voices_[static_cast<size_t>(hovered_ - kReplay)]);
  } else if (hovered_ == kExit) {
    Leave(ctx);
  } else if (hovered_ == kTrack) {
    dragging_ = true;
    DragTo(ctx, ctx.input().mouse_y);
  }
  return InputResult::kTaken;
}

InputResult BacklogPanelScreen::MouseUp(EngineContext&, int) {
  dragging_ = false;
  return InputResult::kTaken;
}

InputResult BacklogPanelScreen::Wheel(EngineContext& ctx, int delta) {
  if (delta > 0) SetOffset(ctx, offset_ + 1);
  if (delta < 0) SetOffset(ctx, offset_ - 1);
  return InputResult::kTaken;
}

void BacklogPanelScreen::Update(EngineContext& ctx) {
  // A held scroll button scrolls a line a frame.
  if (!(ctx.input().buttons & kButtonLeft) || dragging_) return;
  // `hovered_` follows the mouse, so moving off the button stops the scrolling even while the
  // mouse button is held.
  if (hovered_ == kUp) SetOffset(ctx, offset_ + 1);
  if (hovered_ == kDown) SetOffset(ctx, offset_ - 1);
}

void BacklogPanelScreen::DrawPart(Kit& kit, PartId id, int x, int y) const {
  if (parts_[id].graph != kNoHandle) kit.DrawGraph(x, y, parts_[id].graph);
}

void BacklogPanelScreen::Draw(EngineContext& ctx) {
  if (window_ == nullptr) return;
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  const Point bar = {o.x + layout_.bar.x, o.y + layout_.bar.y};
  kit.SetBlend(255);
  DrawPart(kit, kBase, o.x, o.y);
  DrawPart(kit, kBar, bar.x, bar.y);
  // In type 1 a scroll button shows only as a highlight, two pixels up and to the left of its
  // place. Other types draw a normal or a lit picture for each button.
  if (type_ == 1) {
    if (hovered_ == kUp || hovered_ == kDown) {
      const int y = hovered_ == kUp ? layout_.up_y : layout_.down_y;
      DrawPart(kit, kHighlight, bar.x + layout_.button_x - 2, bar.y + y - 2);
    }
  } else {
    DrawPart(kit, hovered_ == kUp ? kUp2 : kUp1, bar.x + layout_.button_x, bar.y + layout_.up_y);
    DrawPart(kit, hovered_ == kDown ? kDown2 : kDown1, bar.x + layout_.button_x, bar.y + layout_.down_y);
  }
  DrawPart(kit, kThumb, bar.x + layout_.thumb_x, bar.y + layout_.track_start + thumb_);
  DrawPart(kit, kCanvas, o.x + layout_.text.x, o.y + layout_.text.y);
  DrawPart(kit, hovered_ == kExit ? kEnd2 : kEnd1, o.x + exit_.x, o.y + exit_.y);
  for (int n = 0; n < rows_; ++n) {
    if (voices_[static_cast<size_t>(n)].empty()) continue;
    DrawPart(kit, hovered_ == kReplay + n ? kReplay2 : kReplay1, o.x + layout_.replay_x,
             o.y + layout_.text.y + layout_.line_height * n);
  }
}

// Setting `sub_screen` back to None is what lets a backlog screen open again, as both Open methods
// refuse any other value.
void BacklogPanelScreen::Leave(EngineContext& ctx) {
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kClose);
  Release(ctx);
  EndSkipping(ctx);
  ctx.shell().sub_screen = SubScreen::None;
}

void BacklogPanelScreen::Close(EngineContext& ctx) { Release(ctx); }

}  // namespace tsu
