// The message window: pictures, layout modes, fades, name box, click-wait icon, quick
// buttons, skip and auto mode, the panic picture, and the text and window commands.
#include "engine/text/message_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "base/bytes.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/config/settings_store.h"
#include "engine/core/context.h"
#include "engine/core/screen.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/command_table.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {

// Draws the story's message window and carries out what the player and the script do to it. The
// layout lives in system values, which the layout methods and script commands write and the
// drawing reads back. Pictures keep their pixels beside the kit handle, so handles can be remade.
// OpenWindow and CloseWindow only set up a fade, and Draw takes one step of it a call. The page
// lays out the text and calls back here for the name box and the auto wait. InitWindow must run
// before a name is shown, since it makes the picture names are written into.
constexpr int kHideWindowMs = 1000;
constexpr int kDefaultRefreshRate = 60;
// Stands in for "win_parts" when the archives have none: a grey at about half alpha, 48 pixels
// square, so that FrameFromParts cuts it into thirds of 16.
constexpr render::Pixel kMissingPartsFill = render::MakePixel(64, 64, 64, 128);
constexpr int kMissingPartsSize = 48;
constexpr Size kChoiceButtonSize = {500, 40};

bool InClickWait(const ShellState& sh) {
  return sh.wait_state == WaitState::PageWait || sh.wait_state == WaitState::ClickWait;
}

// The number is padded to two digits: k = 7 with kind 'A' gives "SYS_QB07A". InitWindow asks for
// 'A' as the normal picture, 'B' for hover and 'C' for active.
std::string ButtonPictureName(int k, char kind) {
  char name[16];
  std::snprintf(name, sizeof name, "SYS_QB%02d%c", k, kind);
  return name;
}

}  // namespace

// The panic picture over everything until a click: the sound comes back as it was.
class MessageWindow::PanicScreen : public Screen {
 public:
  explicit PanicScreen(MessageWindow& window) : window_(window) {}
  InputResult MouseDown(EngineContext& ctx, int) override {
    Close(ctx);
    // The click that closes the picture is reported as taken.
    return InputResult::kTaken;
  }
  // A click, or the story restarted from outside.
  void Close(EngineContext& ctx) override {
    ctx.shell().sub_screen = SubScreen::None;
    ctx.roles().sound().ApplyVolumes(ctx);
    // ShowPanic loads the picture anew each time, so nothing is kept between two showings.
    window_.DropPicture(ctx, window_.panic_);
  }
  bool HoldsStory() const override { return false; }
  void Draw(EngineContext& ctx) override {
    if (window_.panic_.graph == kNoHandle) return;
    const Point o = ctx.input().picture_offset;
    ctx.kit().SetBlend(255);
    ctx.kit().DrawGraph(o.x, o.y, window_.panic_.graph, false);
  }

 private:
  MessageWindow& window_;
};

// Builds a frame of any size from a 3 by 3 sheet: corners are copied once, edges and centre are
// tiled. A sheet under 3 pixels in either direction has no thirds to cut and gives the output back
// as it was made.
render::Image FrameFromParts(const render::Image& parts, int w, int h) {
  render::Image out(std::max(w, 0), std::max(h, 0));
  const int tw = parts.width / 3, th = parts.height / 3;
  if (tw == 0 || th == 0) return out;
  // Source coordinate along one axis: the first third at the start, the last at the end, the middle
  // third repeated between them.
  auto source = [](int d, int size, int third) {
    // With a third of 16 and a size of 500, d = 5 reads 5, d = 100 reads 16 + 84 % 16 = 20, and d
    // = 490 reads 32 + 6 = 38. When the size is under two thirds the start wins where both ends
    // overlap, because it is tested first.
    if (d < third) return d;
    if (d >= size - third) return 2 * third + (d - (size - third));
    return third + (d - third) % third;
  };
  for (int y = 0; y < out.height; ++y) {
    const int sy = source(y, out.height, th);
    for (int x = 0; x < out.width; ++x) out.At(x, y) = parts.At(source(x, out.width, tw), sy);
  }
  return out;
}

// The page keeps references to the atlas and to this window as its host, so the window must stay
// at one address for as long as the page lives.
MessageWindow::MessageWindow(FaceSource face) : face_source_(std::move(face)), page_(atlas_, *this) {}

MessageWindow::~MessageWindow() = default;

// --- Pictures -------------------------------------------------------------------------------

WindowPicture MessageWindow::LoadPicture(EngineContext& ctx, const std::string& name) {
  WindowPicture p;
  // No archives or an empty name gives an empty picture without a handle. The drawing code tests
  // the handle or loaded(), so a title may leave optional pictures out.
  if (!ctx.archives() || name.empty()) return p;
  p.image = ctx.archives()->LoadPictureFromArchives(name);
  MakeGraph(ctx, p);
  return p;
}

// Makes the handle again from the stored pixels and frees the old one first, so it can be called
// after each change to the image. A picture without pixels ends with no handle.
void MessageWindow::MakeGraph(EngineContext& ctx, WindowPicture& p) {
  if (p.graph != kNoHandle) ctx.kit().DeleteGraph(p.graph);
  p.graph = p.image ? ctx.kit().MakeGraph(*p.image) : kNoHandle;
}

void MessageWindow::DropPicture(EngineContext& ctx, WindowPicture& p) {
  if (p.graph != kNoHandle) ctx.kit().DeleteGraph(p.graph);
  p = {};
}

void MessageWindow::LoadWindowPicture(EngineContext& ctx, const std::string& name) {
  DropPicture(ctx, window_);
  window_picture_name_ = name;
  window_ = LoadPicture(ctx, name);
  Variables& v = ctx.vars();
  // The recolour replaces red, green and blue of each pixel but keeps its alpha, so the window's
  // shape and soft edges stay. The colour is made with alpha 0 so that the OR below cannot disturb
  // the kept alpha byte.
  if (window_.image && v.G(GlobalValue::kWindowRecolour) != 0) {
    const render::Pixel colour = render::MakePixel(static_cast<uint8_t>(v.G(GlobalValue::kWindowRed)),
                                                   static_cast<uint8_t>(v.G(GlobalValue::kWindowGreen)),
                                                   static_cast<uint8_t>(v.G(GlobalValue::kWindowBlue)), 0);
    for (auto& px : window_.image->pixels) px = (px & 0xFF000000u) | colour;
    // LoadPicture already made a handle from the original colours, so it is made again from the
    // changed pixels.
    MakeGraph(ctx, window_);
  }
}

// Can be run again for a reload: each picture is dropped before its slot is filled, which frees
// the old handle. The configuration is read first because the icon strip, the button pictures, the
// name picture and the layout below depend on it.
void MessageWindow::InitWindow(EngineContext& ctx) {
  config_ = WindowConfigOf(ctx.config());
  highlight_style_ = config_.Has(window_switch::kHighlightButtons);
  DropPicture(ctx, name_frame_);
  name_frame_ = LoadPicture(ctx, "sys_np");
  DropPicture(ctx, icon_strip_);
  if (config_.icon_frames > 0) icon_strip_ = LoadPicture(ctx, "sys_clickw");
  if (auto parts = ctx.archives() ? ctx.archives()->LoadPictureFromArchives("win_parts") : std::nullopt) {
    win_parts_ = std::move(*parts);
  } else {
    win_parts_ = render::Image(kMissingPartsSize, kMissingPartsSize, true, kMissingPartsFill);
  }
  DropPicture(ctx, choice_button_);
  DropPicture(ctx, choice_button2_);
  choice_button_ = LoadPicture(ctx, "sys_sel");
  choice_button2_ = LoadPicture(ctx, "sys_sel2");
  // Only the first choice button gets a substitute, a 500 by 40 frame tiled from the window parts,
  // which is why the parts are loaded before it.
  if (!choice_button_.loaded()) {
    choice_button_.image = FrameFromParts(win_parts_, kChoiceButtonSize.w, kChoiceButtonSize.h);
    MakeGraph(ctx, choice_button_);
  }
  for (int k = 1; k <= kButtonCount; ++k) {
    QuickButton& b = buttons_[static_cast<size_t>(k - 1)];
    for (auto& p : b.pictures) DropPicture(ctx, p);
    b.pictures[0] = LoadPicture(ctx, ButtonPictureName(k, 'A'));
    // The hover picture is skipped in the highlight style, which marks the hovered button with an
    // overlay instead.
    if (!highlight_style_) b.pictures[1] = LoadPicture(ctx, ButtonPictureName(k, 'B'));
    b.pictures[2] = LoadPicture(ctx, ButtonPictureName(k, 'C'));
    // State -1 marks a button without a normal picture; hover, clicks and drawing pass over it.
    // The others use 0 normal, 1 hovered, 2 active.
    b.state = b.pictures[0].loaded() ? 0 : -1;
    b.zoom = 0;
  }
  DropPicture(ctx, highlight_);
  DropPicture(ctx, highlight2_);
  if (highlight_style_) {
    highlight_ = LoadPicture(ctx, "SYS_QB_ON");
    highlight2_ = LoadPicture(ctx, "SYS_QB_ON2");
  }
  DropPicture(ctx, name_text_);
  // A transparent canvas of the configured size. ShowName writes into this image without testing
  // that it exists.
  name_text_.image = render::Image(config_.name_box_size.w, config_.name_box_size.h, true, 0);
  MakeGraph(ctx, name_text_);
  name_state_ = 0;
  name_.clear();
  hovered_ = 0;
  // -1 equals no real mode, so the call below cannot return early as "already in this layout" and
  // the pictures and values are loaded afresh.
  layout_mode_ = -1;
  SetWindowLayout(ctx, 0);
  page_.EndMessagePage(ctx);
  ctx.screens().Register(Layer::kSubScreen, SubScreen::Panic, std::make_unique<PanicScreen>(*this));
}

void MessageWindow::RemakeGraphs(EngineContext& ctx) {
  // A new picture member of the window has to be added here, or it keeps a dead handle after the
  // kit lost its pictures. The button pictures are gathered below.
  std::vector<WindowPicture*> pictures = {&window_,     &window2_,       &window_face_,   &name_frame_,
                                          &icon_strip_, &panic_,         &name_text_,     &highlight_,
                                          &highlight2_, &choice_button_, &choice_button2_};
  for (QuickButton& b : buttons_) {
    for (auto& p : b.pictures) pictures.push_back(&p);
  }
  // Every old handle goes before any new one is made: after the kit lost its pictures the
  // numbers are given out again from the lowest, and deleting an old number later would
  // take a new picture with it.
  for (WindowPicture* p : pictures) {
    ctx.kit().DeleteGraph(p->graph);
    p->graph = kNoHandle;
  }
  // The shared hiragana pictures come back before the pages remake their items, since an item may
  // use a shared picture instead of owning one.
  if (atlas_.built()) atlas_.MakeHiraganaImages(ctx.kit(), 1);
  page_.RemakeGraphs(ctx);
  if (other_page_ != nullptr) other_page_->RemakeGraphs(ctx);
  for (WindowPicture* p : pictures) MakeGraph(ctx, *p);
}

// --- Layout ---------------------------------------------------------------------------------

void MessageWindow::ApplyLayoutValues(EngineContext& ctx, const WindowLayoutValues& l) {
  // Writes the whole set, so a caller that wants to keep one value must first copy the current one
  // into the struct, as layout 1 does with the click icon.
  Variables& v = ctx.vars();
  v.S(SystemValue::kClickIconX) = l.icon.x;
  v.S(SystemValue::kClickIconY) = l.icon.y;
  v.S(SystemValue::kWindowX) = l.window.x;
  v.S(SystemValue::kWindowY) = l.window.y;
  v.S(SystemValue::kTextAreaX) = l.text_area.x;
  v.S(SystemValue::kTextAreaY) = l.text_area.y;
  v.S(SystemValue::kTextAreaW) = l.text_area.w;
  v.S(SystemValue::kTextAreaH) = l.text_area.h;
  v.S(SystemValue::kCharsPerLine) = l.chars_per_line;
  v.S(SystemValue::kLinesPerPage) = l.lines_per_page;
  v.S(SystemValue::kCharPitch) = l.pitch;
  v.S(SystemValue::kLineHeight) = l.line_height;
  v.S(SystemValue::kNameBoxX) = l.name_box.x;
  v.S(SystemValue::kNameBoxY) = l.name_box.y;
}

// Characters and lines that fit the text area as it now is.
void MessageWindow::AutoLayout(EngineContext& ctx) {
  Variables& v = ctx.vars();
  const int pitch = v.S(SystemValue::kCharPitch), line = v.S(SystemValue::kLineHeight);
  // A text area 600 wide with a pitch of 24 gives 600 / 24 - 1 = 24 characters; one 130 high with
  // lines of 30 gives (130 - 10) / 30 = 4 lines. A pitch or line height of zero leaves its count
  // as it was instead of dividing by it.
  if (pitch > 0) v.S(SystemValue::kCharsPerLine) = v.S(SystemValue::kTextAreaW) / pitch - 1;
  if (line > 0) v.S(SystemValue::kLinesPerPage) = (v.S(SystemValue::kTextAreaH) - 10) / line;
}

// Mode 0 is the normal window, mode 1 text over the full area without a window picture, and
// anything else a custom window with the given picture. The mode is stored last, and Draw and the
// click icon choose by it.
void MessageWindow::SetWindowLayout(EngineContext& ctx, int mode, const std::string& picture) {
  // CHG_TW always takes its picture, even when the window is already custom.
  if (mode == layout_mode_ && mode != 2) return;
  Variables& v = ctx.vars();
  WindowLayoutValues values = config_.normal;
  switch (mode) {
    case 0:
      ApplyLayoutValues(ctx, values);
      LoadWindowPicture(ctx, "sys_tw");
      DropPicture(ctx, window2_);
      DropPicture(ctx, window_face_);
      window2_ = LoadPicture(ctx, "sys_tw2");
      window_face_ = LoadPicture(ctx, "sys_tw_face");
      break;
    case 1:
      // The icon keeps its present place: ApplyLayoutValues writes all the values, and without
      // this the normal layout's icon position would replace it.
      values.icon = {v.S(SystemValue::kClickIconX), v.S(SystemValue::kClickIconY)};
      values.window = {0, 0};
      values.text_area = config_.full_text_area;
      values.chars_per_line = config_.full_chars_per_line;
      values.lines_per_page = config_.full_lines_per_page;
      ApplyLayoutValues(ctx, values);
      break;
    default:
      // Only the pitch and line height return to normal. Position, text area, name box and icon
      // are whatever the caller put into the system values beforehand, and the counts stay unless
      // the automatic layout is on.
      v.S(SystemValue::kCharPitch) = config_.normal.pitch;
      v.S(SystemValue::kLineHeight) = config_.normal.line_height;
      LoadWindowPicture(ctx, picture);
      break;
  }
  // Has to follow the switch, because it derives the counts from the text area and pitch just set
  // and overrides the configured ones.
  if (config_.Has(window_switch::kAutoLayout)) AutoLayout(ctx);
  layout_mode_ = mode;
}

// Screen coordinates, with the picture's offset added, for drawing. WindowRect and the button hit
// tests leave the offset out.
Point MessageWindow::WindowPosition(EngineContext& ctx) {
  const Point o = ctx.input().picture_offset;
  return {o.x + ctx.vars().S(SystemValue::kWindowX), o.y + ctx.vars().S(SystemValue::kWindowY)};
}

Rect MessageWindow::WindowRect(EngineContext& ctx) {
  const Size s = window_.size();
  return {ctx.vars().S(SystemValue::kWindowX), ctx.vars().S(SystemValue::kWindowY), s.w, s.h};
}

// --- Showing and hiding ---------------------------------------------------------------------

bool MessageWindow::WindowShown(EngineContext& ctx) { return ctx.vars().S(SystemValue::kWindowShown) != 0; }

// Also cancels a running fade, which would otherwise go on changing the level in Draw.
void MessageWindow::OpenWindowAtOnce(EngineContext& ctx) {
  ctx.vars().S(SystemValue::kWindowShown) = 1;
  fade_level_ = kFadeFull;
  fade_steps_ = 0;
}

// The window does not count as shown until Draw takes the last step. Called during a closing fade,
// it turns round from the level reached instead of starting from nothing.
void MessageWindow::OpenWindow(EngineContext& ctx, int ms) {
  if (WindowShown(ctx)) return;
  const int rate =
      ctx.vars().S(SystemValue::kRefreshRate) > 0 ? ctx.vars().S(SystemValue::kRefreshRate) : kDefaultRefreshRate;
  // The number of Draw calls the fade takes: 1000 with the default rate of 60 gives 16. Under two
  // steps, or while skipping, there is no fade.
  const int steps = ms / rate;
  if (steps < 2 || ctx.shell().skip_mode) {
    OpenWindowAtOnce(ctx);
    return;
  }
  fade_change_ = (kFadeFull - fade_level_) / steps;
  fade_target_ = kFadeFull;
  fade_steps_ = steps;
}

void MessageWindow::CloseWindow(EngineContext& ctx, int ms) {
  // An opening fade has not set the shown value yet, so the step count is tested too; otherwise a
  // window still fading in could not be closed.
  if (!WindowShown(ctx) && fade_steps_ == 0) return;
  const int rate =
      ctx.vars().S(SystemValue::kRefreshRate) > 0 ? ctx.vars().S(SystemValue::kRefreshRate) : kDefaultRefreshRate;
  const int steps = ms / rate;
  // Cleared at the start of the fade, unlike in opening. Code that asks WindowShown sees the
  // window gone at once, while Draw goes on until the steps run out.
  ctx.vars().S(SystemValue::kWindowShown) = 0;
  if (steps < 2 || ctx.shell().skip_mode) {
    fade_level_ = 0;
    fade_steps_ = 0;
    return;
  }
  fade_change_ = -fade_level_ / steps;
  fade_target_ = 0;
  fade_steps_ = steps;
}

void MessageWindow::Show(EngineContext& ctx, int ms) { OpenWindow(ctx, ms); }

// Refused during a fade in either direction, so only a window fully open can be hidden.
bool MessageWindow::HideAllowed(EngineContext& ctx) { return WindowShown(ctx) && fade_steps_ == 0; }

// --- Name box -------------------------------------------------------------------------------

void MessageWindow::ShowName(EngineContext& ctx, const std::string& name_sjis, uint32_t colour) {
  if (name_sjis.empty()) {
    HideNameBox(ctx);
    return;
  }
  name_ = name_sjis;
  name_colour_ = colour;
  render::Image& image = *name_text_.image;
  // The canvas is used again for each name, so the last one is wiped first.
  std::fill(image.pixels.begin(), image.pixels.end(), 0u);
  const int pitch = ctx.vars().S(SystemValue::kCharPitch);
  int x = 0;
  if (config_.Has(window_switch::kCentredName)) {
    // Each byte takes half a pitch, so size * pitch / 4 is half the name's width. A canvas 240
    // wide, a pitch of 24 and three two-byte characters give 120 - 36 - 12 = 72.
    x = (image.width / 2 - static_cast<int>(name_sjis.size()) * pitch / 4) - pitch / 2;
  }
  if (atlas_.built()) atlas_.DrawTextToImage(name_sjis, x, 0, image, pitch, colour | 0xFF000000u);
  // 0 is hidden, 1 shown, and 2 shown but taken away by the next HideKeptNameBox.
  name_state_ = 1;
  MakeGraph(ctx, name_text_);
  // Attached to the handle, so it must come after MakeGraph, which has just replaced that handle.
  ctx.kit().SetSharpSource(name_text_.graph, atlas_.SharpText(name_sjis, x, 0, {image.width, image.height}, pitch,
                                                              colour | 0xFF000000u, false));
}

// Names from the text carry no colour and take that of the last name shown. An empty name has gone
// through HideNameBox and left state 0, which the test for 1 below keeps from becoming a shown
// state.
void MessageWindow::ShowName(EngineContext& ctx, const std::string& name_sjis) {
  ShowName(ctx, name_sjis, name_colour_);
  // A name from the text itself lasts until the next message.
  if (name_state_ == 1) name_state_ = 2;
}

// Puts a saved name plate back with its own state. Hiding is done by hand here, because
// HideNameBox would also clear the speaker held by the page.
void MessageWindow::SetNamePlate(EngineContext& ctx, const NamePlate& plate) {
  if (plate.state == 0 || plate.name.empty()) {
    name_state_ = 0;
    name_.clear();
    name_colour_ = plate.colour;
    return;
  }
  ShowName(ctx, plate.name, plate.colour);
  // ShowName has set state 1, so the saved state must be written after it or a kept name would
  // lose its mark.
  name_state_ = plate.state;
}

void MessageWindow::SetSpeakerName(EngineContext& ctx, const std::string& name_sjis, int32_t colour) {
  ShowName(ctx, name_sjis, static_cast<uint32_t>(colour) & 0xFFFFFFu);
  // Comes after ShowName, which clears the page's speaker when the name is empty. The mask above
  // leaves only the 24 colour bits of the signed script value.
  page_.SetSpeaker(name_sjis);
}

void MessageWindow::HideNameBox(EngineContext&) {
  name_state_ = 0;
  name_.clear();
  page_.SetSpeaker({});
}

void MessageWindow::PageClosed(EngineContext& ctx) {
  // A name written on the window goes with its page; a name box waits for the next message.
  if (config_.Has(window_switch::kNameInWindow)) {
    HideNameBox(ctx);
  } else if (name_state_ == 1) {
    name_state_ = 2;
  }
}

void MessageWindow::HideKeptNameBox(EngineContext& ctx) {
  // A name in state 1 survives new messages on the same page; PageClosed turns it into 2, and the
  // next message then removes it.
  if (name_state_ == 2) HideNameBox(ctx);
}

// --- The story's text -----------------------------------------------------------------------

void MessageWindow::BeginMessage(EngineContext& ctx, const std::string& text_sjis, int32_t colour) {
  page_.BeginMessage(ctx, text_sjis, static_cast<uint32_t>(colour) & 0xFFFFFFu);
  ctx.shell().page_typing = page_.IsTextAppearing();
}

void MessageWindow::RestoreAfterLoad(EngineContext& ctx, int layout_mode, const std::string& window_picture,
                                     const std::vector<std::string>& lines, uint32_t colour,
                                     const std::string& name_plate, const std::string& speaker,
                                     const std::string& voices) {
  // A mode outside 0 to 2 keeps the present layout. Mode 2 is set even when already in force,
  // since the saved game may name another picture.
  if (layout_mode >= 0 && layout_mode <= 2 && (layout_mode != layout_mode_ || layout_mode == 2)) {
    SetWindowLayout(ctx, layout_mode, window_picture);
  }
  page_.RenderTextLines(ctx, lines, colour);
  ctx.shell().page_typing = false;
  if (!name_plate.empty()) {
    ShowName(ctx, name_plate, colour);
    // The plate is restored as a plain shown name. An empty plate leaves the name box as it is.
    name_state_ = 1;
  }
  page_.SetSpeaker(speaker);
  page_.SetVoices(voices);
}

void MessageWindow::EndPage(EngineContext& ctx) {
  page_.EndMessagePage(ctx);
  ctx.shell().page_typing = false;
}

void MessageWindow::FinishTyping(EngineContext& ctx) {
  // A click on a held [=] lets the reading go on rather than showing the rest at once.
  if (page_.latch() == 1) {
    page_.ReleaseLatch();
    return;
  }
  page_.ShowAllText();
  // The shell's flag is a copy of the page's state and has to be refreshed wherever that state may
  // have changed.
  ctx.shell().page_typing = page_.IsTextAppearing();
}

void MessageWindow::Click(EngineContext& ctx) {
  if (page_.IsTextAppearing()) FinishTyping(ctx);
}

void MessageWindow::SetAutoWait(EngineContext& ctx, int bytes) {
  ShellState& sh = ctx.shell();
  if (!sh.auto_mode) return;
  // A line of 40 bytes at level 1 waits (40 / 15 + 5) * 2 = 14. The 5 gives even an empty line a
  // wait, and a higher level stretches the whole of it.
  sh.auto_countdown = (bytes / 15 + 5) * (sh.auto_level + 1);
}

bool MessageWindow::SkipToggle(EngineContext&) { return skip_request_; }

void MessageWindow::BuildGlyphAtlas(EngineContext& ctx, bool reuse_font_set) {
  const EngineConfiguration& c = ctx.config();
  GlyphFont font;
  if (face_source_) font.face = face_source_();
  font.face_name = c.font_name;
  font.size = c.message_font_size > 0 ? c.message_font_size : 16;
  font.dpi = ctx.kit().Dpi();
  font.bold = c.font_bold != 0;
  font.y_adjust = c.font_y_adj;
  font.primitive = c.font_primitive != 0;
  font.heart = c.heart_glyph != 0;
  // A rendering that a quit signal ended is neither written nor remembered: the next start
  // renders the atlas anew.
  if ((!reuse_font_set || !atlas_.Load(ctx.title_dir(), font)) && atlas_.Build(font)) {
    // A folder that cannot take the file keeps the atlas in memory only.
    atlas_.Write(ctx.title_dir());
    // A freshly built atlas stores the font settings it was built with.
    const SettingsStore& store = ctx.settings();
    // Reached only after a fresh build. An atlas loaded from the title's folder leaves the stored
    // settings alone.
    const std::string key = c.SettingsKey();
    store.WriteString(key, c.registry_section, "FONT_NAME", c.font_name);
    store.WriteInt(key, c.registry_section, "FONT_BOLD", c.font_bold);
    store.WriteInt(key, c.registry_section, "FONT_ADJ", c.font_adj);
    store.WriteInt(key, c.registry_section, "FONT_Y_ADJ", c.font_y_adj);
  }
  // Needed on both paths, whether the atlas was loaded or built.
  atlas_.MakeHiraganaImages(ctx.kit(), 0);
}

void MessageWindow::LoadWindowParts(EngineContext& ctx) { InitWindow(ctx); }

void MessageWindow::ResetLayout(EngineContext& ctx) {
  // Forgets the mode so that layout 0 is applied even when it is already in force, which undoes
  // positions a script has changed.
  layout_mode_ = -1;
  SetWindowLayout(ctx, 0);
}

// --- Drawing --------------------------------------------------------------------------------

void MessageWindow::Draw(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  Variables& v = ctx.vars();
  const int opacity = std::clamp(v.G(GlobalValue::kWindowOpacity), 0, 255);
  // Taken before the step below, so the last step still counts as fading and the frame is drawn
  // once at the target level.
  const bool fading = fade_steps_ > 0;
  if (fading) {
    fade_level_ += fade_change_;
    if (--fade_steps_ == 0) {
      // The change per step was rounded by integer division, so the last step sets the target
      // exactly.
      fade_level_ = fade_target_;
      if (fade_target_ == kFadeFull) v.S(SystemValue::kWindowShown) = 1;
    }
  }
  // The level is fixed point: shifted down by 8 it is the text's alpha, and multiplied by the
  // opacity and shifted by 16 the window's. The player's opacity setting thus thins the window but
  // not its text.
  const int window_alpha = fading ? fade_level_ * opacity >> 16 : opacity;
  const int text_alpha = fading ? fade_level_ >> 8 : 255;
  if (!WindowShown(ctx) && !fading) return;

  const Point at = WindowPosition(ctx);
  const bool framed = layout_mode_ != 1;
  if (framed && window_.graph != kNoHandle) {
    kit.SetBlend(window_alpha);
    kit.DrawGraph(at.x, at.y, window_.graph);
  }
  kit.SetBlend(text_alpha);
  // Another page may be drawn in this page's place, but the typing flag below still follows the
  // window's own page.
  MessagePage& page = other_page_ != nullptr ? *other_page_ : page_;
  page.DrawMessageItems(ctx, {at.x + v.S(SystemValue::kTextAreaX), at.y + v.S(SystemValue::kTextAreaY)}, text_alpha);
  ctx.shell().page_typing = page_.IsTextAppearing();
  ctx.graphics().DrawFace(ctx);
  if (framed && window_face_.graph != kNoHandle) {
    kit.SetBlend(window_alpha);
    kit.DrawGraph(at.x, at.y, window_face_.graph);
  }
  // The drawing order is the stacking: window, text, face, window face, this second picture, then
  // the name on top.
  if (framed && window_alpha != 0 && window2_.graph != kNoHandle) {
    kit.SetBlend(window_alpha);
    kit.DrawGraph(at.x, at.y, window2_.graph);
  }
  if (name_state_ != 0) {
    Point name_at = at;
    if (!config_.Has(window_switch::kNameInWindow)) {
      name_at = {at.x + v.S(SystemValue::kNameBoxX), at.y + v.S(SystemValue::kNameBoxY)};
      if (name_frame_.graph != kNoHandle) {
        kit.SetBlend(window_alpha);
        kit.DrawGraph(name_at.x, name_at.y, name_frame_.graph);
      }
    }
    kit.SetBlend(text_alpha);
    kit.DrawGraph(name_at.x + config_.name_text_offset.x, name_at.y + config_.name_text_offset.y, name_text_.graph);
  }
  // The blend stays set in the kit, so it goes back to opaque for whatever is drawn next.
  kit.SetBlend(255);
}

void MessageWindow::AdvanceIcon() {
  const int f = config_.icon_frames;
  // Plays the strip forwards and back without doubling the end frames: 4 frames have a period of 6
  // and show 0, 1, 2, 3, 2, 1. One frame would make the period 0, hence the test for more than
  // one.
  if (config_.Has(window_switch::kIconPingPong) && f > 1) {
    const int period = 2 * f - 2;
    icon_step_ = (icon_step_ + 1) % period;
    icon_frame_ = icon_step_ < f ? icon_step_ : 2 * f - icon_step_ - 2;
  } else {
    icon_frame_ = f > 0 ? (icon_frame_ + 1) % f : 0;
  }
}

void MessageWindow::DrawClickWaitIcon(EngineContext& ctx) {
  const ShellState& sh = ctx.shell();
  const bool waiting = sh.engine_mode == EngineMode::Game && InClickWait(sh) && !ctx.transitions().running() &&
                       !sh.skip_mode && !page_.IsTextAppearing() && WindowShown(ctx);
  if (!waiting) {
    // Each wait starts the strip from its first frame.
    icon_counter_ = icon_step_ = icon_frame_ = 0;
    return;
  }
  if (icon_strip_.graph == kNoHandle || config_.icon_frames <= 0) return;
  // A delay of 0 or less counts as 1 and moves the icon on at each call.
  if (++icon_counter_ >= std::max(config_.icon_delay, 1)) {
    icon_counter_ = 0;
    AdvanceIcon();
  }
  const Size strip = icon_strip_.size();
  // The frames lie side by side: a strip 192 wide with 6 frames gives 32 each. The test above
  // keeps a count of zero from reaching this division.
  const int frame_w = strip.w / config_.icon_frames;
  Variables& v = ctx.vars();
  const Point at = WindowPosition(ctx);
  const Point offset =
      layout_mode_ == 0 ? config_.icon_offset : Point{v.S(SystemValue::kClickIconX), v.S(SystemValue::kClickIconY)};
  ctx.kit().SetBlend(255);
  ctx.kit().DrawPartGraph(at.x + offset.x, at.y + offset.y, {icon_frame_ * frame_w, 0, frame_w, strip.h},
                          icon_strip_.graph);
}

// --- Quick buttons --------------------------------------------------------------------------

Point MessageWindow::ButtonBase(EngineContext& ctx) {
  if (config_.Has(window_switch::kButtonsOnScreen)) return {};
  return {ctx.vars().S(SystemValue::kWindowX), ctx.vars().S(SystemValue::kWindowY)};
}

// An ignored button takes neither hover nor click, though it may still be drawn. Button 1 is
// ignored on an unread line when skipping is limited to read text, where StartSkipping would not
// start it.
bool MessageWindow::ButtonIgnored(EngineContext& ctx, int k) {
  Variables& v = ctx.vars();
  const int s0 = v.S(SystemValue::kSaveControl), s1 = v.S(SystemValue::kGameContext);
  if (s1 == 2 && k >= 5 && k <= 8) return true;
  if (k == 1 && v.G(GlobalValue::kSkipFollowsReadMarks) == 0 && v.S(SystemValue::kLineRead) == 0) return true;
  if ((k == 5 || k == 7) && (s0 == 2 || s1 != 1)) return true;
  if ((k == 6 || k == 8) && (s0 > 0 || s1 != 1)) return true;
  return false;
}

void MessageWindow::SyncButtonStates(EngineContext& ctx) {
  const ShellState& sh = ctx.shell();
  for (int k = 1; k <= kButtonCount; ++k) {
    QuickButton& b = buttons_[static_cast<size_t>(k - 1)];
    if (b.state < 0) continue;
    // Skip and auto light their buttons for as long as the mode lasts; a pressed button is lit
    // only while the mouse is on it.
    const bool active = (k == 1 && sh.skip_mode) || (k == 4 && sh.auto_mode) || (b.pressed && hovered_ == k);
    b.state = active ? 2 : hovered_ == k ? 1 : 0;
  }
}

void MessageWindow::UpdateQuickButtonHover(EngineContext& ctx) {
  const ShellState& sh = ctx.shell();
  int hovered = 0;
  const bool live = (sh.engine_mode == EngineMode::Game || sh.engine_mode == EngineMode::Choice) &&
                    sh.sub_screen == SubScreen::None && !ctx.transitions().running() && WindowShown(ctx) &&
                    ctx.vars().S(SystemValue::kAutoAdvance) == 0;
  if (live) {
    const Point base = ButtonBase(ctx);
    const InputState& in = ctx.input();
    // The search ends at the first hit, so where buttons overlap the lowest number wins.
    for (int k = 1; k <= kButtonCount && hovered == 0; ++k) {
      const QuickButton& b = buttons_[static_cast<size_t>(k - 1)];
      if (b.state < 0 || ButtonIgnored(ctx, k)) continue;
      const Point p = config_.buttons[static_cast<size_t>(k - 1)];
      const Size s = b.pictures[0].size();
      if (Rect{base.x + p.x, base.y + p.y, s.w, s.h}.Contains(in.mouse_x, in.mouse_y)) hovered = k;
    }
  }
  // Sounds on entering a button, also straight from another one, but not on leaving to empty
  // space.
  if (hovered != 0 && hovered != hovered_) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  if (hovered != hovered_ && hovered_ != 0) {
    QuickButton& old = buttons_[static_cast<size_t>(hovered_ - 1)];
    old.pressed = false;  // a pressed button lets go when the mouse leaves it
  }
  hovered_ = hovered;
  // Done even when the hover is unchanged, because skip or auto mode may have changed without the
  // mouse moving.
  SyncButtonStates(ctx);
}

void MessageWindow::QuickButtonRects(EngineContext& ctx, std::vector<Rect>& out) {
  if (!WindowShown(ctx) || ctx.shell().sub_screen != SubScreen::None) return;
  const Point base = ButtonBase(ctx);
  for (int k = 1; k <= kButtonCount; ++k) {
    const QuickButton& b = buttons_[static_cast<size_t>(k - 1)];
    if (b.state < 0 || ButtonIgnored(ctx, k)) continue;
    const Point p = config_.buttons[static_cast<size_t>(k - 1)];
    const Size s = b.pictures[0].size();
    // Appends to the caller's list without clearing it, in the coordinates of the hit test,
    // without the picture offset.
    if (s.w > 0 && s.h > 0) out.push_back(Rect{base.x + p.x, base.y + p.y, s.w, s.h});
  }
}

int MessageWindow::ButtonDrawAlpha(EngineContext& ctx, int k) {
  const int s1 = ctx.vars().S(SystemValue::kGameContext);
  if (s1 == 2 && k >= 5 && k <= 8) return config_.Has(window_switch::kDimLoadButtons) ? 128 : 0;
  if (s1 == 1 && k == 11) return 0;
  return 255;
}

void MessageWindow::DrawQuickButtons(EngineContext& ctx) {
  UpdateQuickButtonHover(ctx);
  const bool fading = fade_steps_ > 0;
  if (!WindowShown(ctx) && !fading) return;
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  const Point base = ButtonBase(ctx);
  for (int k = 1; k <= kButtonCount; ++k) {
    QuickButton& b = buttons_[static_cast<size_t>(k - 1)];
    if (b.state < 0) continue;
    if (config_.hover_zoom > 0) {
      // Grows by 10 a frame up to the limit and shrinks by 5 down to 0. It runs before the alpha
      // test, so a button that is not drawn keeps its zoom up to date.
      b.zoom = k == hovered_ ? std::min(b.zoom + 10, config_.hover_zoom) : std::max(b.zoom - 5, 0);
    }
    int alpha = ButtonDrawAlpha(ctx, k);
    if (fading) alpha = alpha * (fade_level_ >> 8) / 255;  // the buttons fade with their window
    if (alpha == 0) continue;
    kit.SetBlend(alpha);
    const Point p = config_.buttons[static_cast<size_t>(k - 1)];
    const int x = o.x + base.x + p.x, y = o.y + base.y + p.y;
    const WindowPicture& normal = b.pictures[0];
    const WindowPicture& active = b.pictures[2].loaded() ? b.pictures[2] : normal;
    const WindowPicture& hover = b.pictures[1].loaded() ? b.pictures[1] : normal;
    const WindowPicture& of_state = b.state == 2 ? active : b.state == 1 && !highlight_style_ ? hover : normal;
    if (config_.hover_zoom > 0 && b.zoom > 0) {
      const Size s = normal.size();
      // Half sizes, so the button grows about its centre: 100 by 40 at zoom 20 gives halves of 60
      // and 24, drawn 120 by 48 from 10 left of and 4 above its usual corner.
      const int hw = s.w * (b.zoom + 100) / 200, hh = s.h * (b.zoom + 100) / 200;
      kit.DrawStretchGraph({x + s.w / 2 - hw, y + s.h / 2 - hh, 2 * hw, 2 * hh}, of_state.graph);
    } else if (highlight_style_) {
      kit.DrawGraph(x, y, (b.state == 2 ? active : normal).graph);
      const WindowPicture& on = k == 2 && highlight2_.loaded() ? highlight2_ : highlight_;
      if (k == hovered_ && on.graph != kNoHandle) kit.DrawGraph(x + hover_offset_.x, y + hover_offset_.y, on.graph);
    } else if (b.state == 1) {
      kit.DrawGraph(x + hover_offset_.x, y + hover_offset_.y, of_state.graph);
    } else {
      kit.DrawGraph(x, y, of_state.graph);
    }
  }
  kit.SetBlend(255);
}

void MessageWindow::SetQuickButtonStyle(int type, Point hover_offset) {
  // Changes only how the buttons are drawn. The pictures remain those InitWindow loaded.
  highlight_style_ = type == 1;
  hover_offset_ = hover_offset;
}

bool MessageWindow::ClickQuickButtons(EngineContext& ctx) {
  // Finds the button under the mouse now, so a click counts even if no mouse move came before it.
  UpdateQuickButtonHover(ctx);
  if (hovered_ == 0) return false;
  // Copied because QuickButtonAction resets hovered_.
  const int k = hovered_;
  QuickButton& b = buttons_[static_cast<size_t>(k - 1)];
  b.pressed = b.pictures[2].loaded();
  QuickButtonAction(ctx, k);
  return true;
}

bool MessageWindow::Buttons(EngineContext& ctx, int bits) {
  if (!(bits & kButtonLeft)) return false;
  return ClickQuickButtons(ctx);
}

void MessageWindow::MouseUp(EngineContext& ctx, int) {
  for (QuickButton& b : buttons_) b.pressed = false;
  SyncButtonStates(ctx);
}

void MessageWindow::MouseMove(EngineContext& ctx) { UpdateQuickButtonHover(ctx); }

void MessageWindow::Refresh(EngineContext& ctx) { UpdateQuickButtonHover(ctx); }

void MessageWindow::StartSkipping(EngineContext& ctx) {
  ShellState& sh = ctx.shell();
  const bool was = sh.skip_mode;
  Variables& v = ctx.vars();
  const bool read = v.S(SystemValue::kLineRead) != 0;
  switch (v.G(GlobalValue::kSkipFollowsReadMarks)) {
    case 0:
      // Skips only if the current line has been read; a second press on a read line leaves
      // skipping on.
      ctx.SetSkipMode(read);
      break;
    case 1:
      // The request is remembered apart from the mode, so it can be on while an unread line keeps
      // skipping off.
      skip_request_ = !skip_request_;
      ctx.SetSkipMode(skip_request_ && read);
      break;
    default:
      skip_all_ = !skip_all_;
      ctx.SetSkipMode(skip_all_);
      break;
  }
  // The voice is cut only when skipping has just begun, not when it goes on or ends.
  if (sh.skip_mode && !was) ctx.roles().sound().StopVoice(ctx);
}

void MessageWindow::ShowPanic(EngineContext& ctx) {
  if (!ctx.archives()) return;
  // Loaded before anything is stopped, so a missing picture leaves sound and screen as they were.
  auto picture = ctx.archives()->LoadImageFile("PANIC.BMP");
  if (!picture) return;
  DropPicture(ctx, panic_);
  panic_.image = std::move(*picture);
  MakeGraph(ctx, panic_);
  Roles& roles = ctx.roles();
  roles.sound().StopVoice(ctx);
  roles.sound().StopEffect(ctx);
  roles.sound().StopEffects(ctx);
  ctx.shell().sub_screen = SubScreen::Panic;
}

void MessageWindow::QuickButtonAction(EngineContext& ctx, int k) {
  ShellState& sh = ctx.shell();
  // An open screen or a pending confirmation keeps the buttons from acting, and so does any engine
  // mode other than the story and its choices.
  if (sh.sub_screen != SubScreen::None || sh.confirm_kind != ConfirmKind::None) return;
  if (sh.engine_mode != EngineMode::Game && sh.engine_mode != EngineMode::Choice) return;
  Roles& roles = ctx.roles();
  Variables& v = ctx.vars();
  const int s0 = v.S(SystemValue::kSaveControl), s1 = v.S(SystemValue::kGameContext);
  roles.sound().PlaySystemSound(ctx, SystemSound::kQuickButton);
  switch (k) {
    case 1:
      // Skip and auto exclude each other: each button switches the other mode off first.
      sh.auto_mode = false;
      StartSkipping(ctx);
      break;
    case 2:
      CloseWindow(ctx, kHideWindowMs);
      sh.sub_screen = SubScreen::WindowHidden;
      break;
    case 3:
      // Ends the typing before the backlog opens; on a held latch FinishTyping only releases it.
      if (page_.IsTextAppearing()) FinishTyping(ctx);
      roles.system_screens().OpenBacklog(ctx, roles.system_screens().BacklogPanelSelected(ctx));
      break;
    case 4:
      ctx.SetSkipMode(false);
      if (sh.auto_mode) {
        sh.auto_mode = false;
      } else {
        sh.auto_mode = true;
        // Speed 255 gives level 1 and speed 0 gives 255 / 16 + 1 = 16, so a lower setting waits
        // longer.
        sh.auto_level = (255 - std::clamp(v.G(GlobalValue::kAutoSpeed), 0, 255)) / 16 + 1;
        // The line's own wait was passed over while auto mode was off, so one is started for 10
        // bytes: 5 * 2 = 10 at level 1. Mode and level must be set before this, as SetAutoWait
        // reads both.
        if (InClickWait(sh)) SetAutoWait(ctx, 10);
      }
      break;
    case 5:
      if (s0 == 0 && s1 == 1) roles.saves().QuickSave(ctx);
      break;
    case 6:
      if (s0 <= 1) roles.saves().QuickLoad(ctx);
      break;
    case 7:
      if (s0 == 0) roles.system_screens().OpenSaveScreen(ctx, false);
      break;
    case 8:
      if (s0 <= 1) roles.system_screens().OpenSaveScreen(ctx, true);
      break;
    case 9:
      if (s0 <= 2) roles.system_screens().OpenSettingsScreen(ctx);
      break;
    case 10:
      roles.sound().ReplayLastVoice(ctx);
      break;
    case 11:
    case 13:
    case 14:
    case 15:
      // In the story the way out is the title; elsewhere it is the end of the program.
      roles.system_screens().OpenConfirmation(ctx, s1 == 1 ? ConfirmKind::Title : ConfirmKind::Exit);
      break;
    case 12:
      roles.battle().OpenBattleCommands(ctx);
      break;
    case 16:
      ShowPanic(ctx);
      break;
    default:
      break;
  }
  hovered_ = 0;
  // The action may have opened a screen or begun to hide the window, so the hover is worked out
  // again.
  UpdateQuickButtonHover(ctx);
}

// --- Snapshot -------------------------------------------------------------------------------

void MessageWindow::Snapshot(EngineContext& ctx, render::Image& into) {
  // Blends the window's stored pixels into an image, without text or name. Layout 1 shows no
  // window picture and adds nothing.
  if (!WindowShown(ctx) || layout_mode_ == 1 || !window_.image) return;
  const int opacity = std::clamp(ctx.vars().G(GlobalValue::kWindowOpacity), 0, 255);
  const render::Image& src = *window_.image;
  const int x0 = ctx.vars().S(SystemValue::kWindowX), y0 = ctx.vars().S(SystemValue::kWindowY);
  // Starting at -y0 skips rows above the image: a window at -10 begins with its row 10. The second
  // bound cuts what hangs over the far edge.
  for (int y = std::max(0, -y0); y < src.height && y0 + y < into.height; ++y) {
    for (int x = std::max(0, -x0); x < src.width && x0 + x < into.width; ++x) {
      const render::Pixel s = src.At(x, y);
      const uint32_t a = (s >> 24) * static_cast<uint32_t>(opacity) / 255;
      render::Pixel& d = into.At(x0 + x, y0 + y);
      uint32_t out = d & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        // A channel of 200 over 100 at alpha 128 gives (200 * 128 + 100 * 127) / 255 = 150. The
        // target's own alpha byte is kept.
        out |= ((sc * a + dc * (255 - a)) / 255) << shift;
      }
      d = out;
    }
  }
}

// --- Commands -------------------------------------------------------------------------------

namespace {
// The window of the engine, when the role is ours (a test may install another).
MessageWindow* WindowOf(EngineContext& ctx) { return dynamic_cast<MessageWindow*>(&ctx.roles().message_window()); }
}  // namespace

void RegisterTextCommands(CommandHandlers& handlers) {
  handlers.Register(Op::kCls, [](EngineContext& ctx, CommandArgs&) {
    ctx.roles().message_window().EndPage(ctx);
    return Step::kEndsStep;
  });
  handlers.Register(Op::kWinOpen, [](EngineContext& ctx, CommandArgs& a) {
    // Read before the window is looked up, so the operand is consumed even when there is no window
    // of this kind.
    const int ms = a.operands.U16();
    if (MessageWindow* window = WindowOf(ctx)) window->OpenWindow(ctx, ms);
    return Step::kEndsStep;
  });
  handlers.Register(Op::kWinClose, [](EngineContext& ctx, CommandArgs& a) {
    const int ms = a.operands.U16();
    if (MessageWindow* window = WindowOf(ctx)) window->CloseWindow(ctx, ms);
    return Step::kEndsStep;
  });
  handlers.Register(Op::kTwSet, [](EngineContext& ctx, CommandArgs& a) {
    const int n = a.operands.U8();
    ctx.vars().S(SystemValue::kWindowShown) = n;
    if (MessageWindow* window = WindowOf(ctx); window && n != 0) window->OpenWindowAtOnce(ctx);
    return Step::kNext;
  });
  handlers.Register(Op::kTwMode, [](EngineContext& ctx, CommandArgs& a) {
    const int mode = a.operands.U8();
    // Larger modes are dropped here, because SetWindowLayout would take them for a custom window.
    if (MessageWindow* window = WindowOf(ctx); window && mode <= 2) window->SetWindowLayout(ctx, mode);
    return Step::kNext;
  });
  handlers.Register(Op::kChgTw, [](EngineContext& ctx, CommandArgs& a) {
    const std::string name = ctx.interpreter().CommandString(a.operands.U16());
    static constexpr std::array<int, 10> kTargets = {
        SystemValue::kWindowX,    SystemValue::kWindowY,   SystemValue::kTextAreaX, SystemValue::kTextAreaY,
        SystemValue::kTextAreaW,  SystemValue::kTextAreaH, SystemValue::kNameBoxX,  SystemValue::kNameBoxY,
        SystemValue::kClickIconX, SystemValue::kClickIconY};
    // The table's order is the order of the operands. The cast brings back the sign: 0xFFF6
    // becomes -10, so a window may start off the screen.
    for (int target : kTargets) ctx.vars().S(target) = static_cast<int16_t>(a.operands.U16());
    // Comes after the values are written, so that the automatic layout counts characters and lines
    // from the new text area.
    if (MessageWindow* window = WindowOf(ctx)) window->SetWindowLayout(ctx, 2, name);
    return Step::kNext;
  });
}

}  // namespace tsu
