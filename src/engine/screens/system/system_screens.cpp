// The system menu, the yes/no panel and its name entry, the window menu's items, the
// screen modes and the openers of the sub-screens.
#include "engine/screens/system/system_screens.h"

#include <algorithm>
#include <cmath>

#include "base/sjis.h"
#include "engine/caption/caption.h"
#include "engine/config/engine_config.h"
#include "engine/config/settings_store.h"
#include "engine/core/context.h"
#include "engine/core/screen_stack.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/resources/resources.h"
#include "engine/screens/backlog/backlog_screens.h"
#include "engine/script/command_table.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/text/message_window.h"
#include "kit/kit.h"

namespace tsu {

namespace {

using render::MakePixel;
using render::Pixel;

// Panel timing, in frames.
constexpr int kOpeningFrames = 7;
// How long the chosen yes button blinks before PanelFrame closes the panel.
constexpr int kBlinkFrames = 20;
constexpr int kNoticeFrames = 32;
constexpr int kRefusalFrames = 180;  // the refused name's line: about three seconds
// The name entry takes twelve double-byte characters.
constexpr int kNameBytes = 24;
// The transition that leads back to the title.
constexpr int kTitleTransition = 133;

// The menus: a popup of 20-pixel rows, 80 pixels wide; a 24-pixel bar of 120-pixel items.
constexpr int kPopupWidth = 80, kPopupRow = 20, kBarHeight = 24, kBarItem = 120, kBarLeft = 16, kBarItems = 6;
constexpr Pixel kMenuFill = MakePixel(192, 192, 192, 192), kMenuFrame = MakePixel(0, 0, 0),
                kCaptionEnabled = MakePixel(0, 0, 0), kCaptionDisabled = MakePixel(0x80, 0x80, 0x80),
                kCaptionHovered = MakePixel(255, 255, 255), kPopupBand = MakePixel(0x30, 0x30, 0xFF),
                kBarBand = MakePixel(0x30, 0x30, 0xC0);
// Indexed by item number minus one. The last two rows appear only when the title has a quick save
// page.
constexpr std::array<const char*, 6> kPopupCaptions = {"窓消", "スキップ", "オート", "ログ", "Ｑセーブ", "Ｑロード"};
constexpr std::array<const char*, 6> kBarCaptions = {"ゲーム終了", "タイトルヘ", "セーブ",
                                                     "ロード",     "設定",       "ウィンドウ"};
// Quick actions of the message window the popup items run (items 1–4).
constexpr std::array<int, 4> kPopupActions = {2, 1, 4, 3};

// A row's position is its index in messages_, so rows cannot be moved freely. The texts are UTF-8
// here and become Shift-JIS when they are copied there.
constexpr std::array<SystemMessageDefault, kSystemMessageCount> kMessages = {{
    {"CONFIRM_EXIT", "ゲームを終了しますか？"},
    {"CONFIRM_KAISO", "回想を終了しますか？"},
    {"CONFIRM_TITLE", "タイトルへ戻りますか？"},
    {"CONFIRM_LOAD", "ロードしますか？"},
    {"CONFIRM_SAVED", "セーブしました"},
    {"CONFIRM_QL", "Ｑロードしますか？"},
    {"CONFIRM_QS", "Ｑセーブしました"},
    {"CONFIRM_DELETE", "削除しますか？"},
    {"CONFIRM_OVERCOPY", "上書きコピーしますか？"},
    {"CONFIRM_OVERSAVE", "上書きしますか？"},
    {"CONFIRM_CHANGE_NAME", "名前を変更しますか？"},
    {"CONFIRM_CANTSAVE", "通常セーブ不可ページです"},
}};

// Also true for None, so callers rule out a closed panel first.
bool HasYesAndNo(ConfirmKind kind) {
  return kind != ConfirmKind::NameEntry && kind != ConfirmKind::Notice && kind != ConfirmKind::Ok;
}
// These kinds have a single button, which is placed, hit and drawn at the no button's position.
bool HasOk(ConfirmKind kind) { return kind == ConfirmKind::NameEntry || kind == ConfirmKind::Ok; }

// Clips the rectangle to the image first, so a band or line that reaches past the edge writes no
// pixel outside it.
void FillImage(render::Image& image, Rect r, Pixel colour) {
  const Rect c = r.Intersect({0, 0, image.width, image.height});
  for (int y = c.y; y < c.bottom(); ++y) {
    for (int x = c.x; x < c.right(); ++x) image.At(x, y) = colour;
  }
}

void Frame(render::Image& image) {
  FillImage(image, {0, 0, image.width, 1}, kMenuFrame);
  FillImage(image, {0, image.height - 1, image.width, 1}, kMenuFrame);
  FillImage(image, {0, 0, 1, image.height}, kMenuFrame);
  FillImage(image, {image.width - 1, 0, 1, image.height}, kMenuFrame);
}

// The right-click menu, alone on its layer: it decides for itself when it is open.
class SystemMenuScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override {
    // A click the menu does not use is passed on to the screens below; this is how a click reaches
    // the story while no menu is open.
    SystemScreens& s = ctx.system_screens();
    return s.MenuClick(ctx, bits) ? InputResult::kTaken : InputResult::kPass;
  }
  // The screens below follow the mouse as well.
  bool MouseMove(EngineContext& ctx) override {
    ctx.system_screens().MenuMouseMove(ctx);
    return false;
  }
  void Draw(EngineContext& ctx) override { ctx.system_screens().DrawMenu(ctx); }
  bool HoldsStory() const override { return false; }
  void Close(EngineContext& ctx) override { ctx.system_screens().CloseMenu(ctx); }
  void Controls(EngineContext& ctx, std::vector<Rect>& out) override { ctx.system_screens().MenuControls(out); }
};

// The yes/no panel of one kind; every kind shares the one panel.
class ConfirmationScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override {
    // The result is ignored on purpose of the layer: whatever the panel does with a click, nothing
    // below it gets that click.
    ctx.system_screens().PanelMouseDown(ctx, bits);
    return InputResult::kTaken;
  }
  bool MouseMove(EngineContext& ctx) override {
    ctx.system_screens().PanelMouseMove(ctx);
    return true;
  }
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
  // The panel's frame runs its timers and the name entry between its draws: the frame's
  // update does not run while it is open.
  void Frame(EngineContext& ctx, FramePass pass) override { ctx.system_screens().PanelFrame(ctx, pass); }
  void Controls(EngineContext& ctx, std::vector<Rect>& out) override { ctx.system_screens().PanelControls(out); }
};

}  // namespace

const std::array<SystemMessageDefault, kSystemMessageCount>& SystemMessageDefaults() { return kMessages; }

// Splits at the two characters backslash and n (or N), not at a real newline. The list starts with
// one empty line, so an empty text still gives one line, and a break at the end gives an empty
// last line that counts when the text is centred.
std::vector<std::string> PanelTextLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A double-byte character is copied as a pair because its second byte may equal the backslash
    // (0x5C). Looked at alone, that byte followed by an n would break the line inside a character.
    // A lead byte at the very end has no partner and is copied singly.
    if (IsSjisLead(b) && i + 1 < text.size()) {
      lines.back() += text.substr(i, 2);
      ++i;
    } else if (b == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// Walks in steps of two and tests the lead bytes; the second bytes are not examined. Three bytes
// fail, because the last one has no partner, and an empty text passes.
bool AllDoubleByte(const std::string& sjis) {
  for (size_t i = 0; i < sjis.size(); i += 2) {
    if (!IsSjisLead(static_cast<unsigned char>(sjis[i])) || i + 1 >= sjis.size()) return false;
  }
  return true;
}

SystemScreens::SystemScreens() {
  // Fills in the built-in texts at once, so the panel has its questions even before
  // ReadSystemDefinitions has run.
  for (size_t i = 0; i < kMessages.size(); ++i) messages_[i] = Sjis(kMessages[i].text_utf8);
}

SystemScreens::~SystemScreens() = default;

void SystemScreens::RegisterScreens(ScreenStack& screens) {
  // Each kind gets its own screen object, but these hold no state: they all work on the one
  // panel_. None has no screen, as it stands for a closed panel.
  for (ConfirmKind kind :
       {ConfirmKind::NameEntry, ConfirmKind::Exit, ConfirmKind::Title, ConfirmKind::OverwriteSave, ConfirmKind::Delete,
        ConfirmKind::Notice, ConfirmKind::Load, ConfirmKind::EndReplay, ConfirmKind::OverwriteCopy, ConfirmKind::Ok}) {
    screens.Register(Layer::kConfirmation, kind, std::make_unique<ConfirmationScreen>());
  }
  screens.Register(Layer::kSystemMenu, 0, std::make_unique<SystemMenuScreen>());
}

void SystemScreens::ReadSystemDefinitions(EngineContext& ctx) {
  // Goes back to the built-in texts first, so a second reading does not keep a message from the
  // one before.
  for (size_t i = 0; i < kMessages.size(); ++i) messages_[i] = Sjis(kMessages[i].text_utf8);
  // The built-in texts stand when the title has no messages of its own.
  auto loaded = ctx.LoadScriptEntry("_SYS_MES");
  if (!loaded) return;
  for (const std::string& line : loaded->image.strings) {
    const std::string key = Field(line, 0);
    // This line carries no text: it gives the x and y of a picture used as the message, and
    // whether x means the picture's centre.
    if (key == "CONFIRM_GRA") {
      message_picture_offset_ = {FieldInt(line, 1), FieldInt(line, 2)};
      message_picture_centred_ = FieldInt(line, 3) != 0;
      continue;
    }
    // A key that is not in the table is ignored, and of two lines with the same key the later one
    // stands. The title's text is stored as read, without the conversion the built-in texts need.
    for (size_t i = 0; i < kMessages.size(); ++i) {
      if (key == kMessages[i].key) messages_[i] = Field(line, 1);
    }
  }
}

// Gives the wording used when a caller passes no text of its own. One kind can serve several
// questions, so a caller with another meaning has to pass its text: an empty one for Notice, say,
// reports a quick save.
std::string SystemScreens::MessageFor(ConfirmKind kind) const {
  switch (kind) {
    case ConfirmKind::NameEntry:
      return message(SystemMessage::kChangeName);
    case ConfirmKind::Exit:
      return message(SystemMessage::kExit);
    case ConfirmKind::Title:
      return message(SystemMessage::kTitle);
    case ConfirmKind::OverwriteSave:
      return message(SystemMessage::kOverwriteSave);
    case ConfirmKind::Delete:
      return message(SystemMessage::kDelete);
    case ConfirmKind::Notice:
      return message(SystemMessage::kQuickSaved);
    case ConfirmKind::Load:
      return message(SystemMessage::kLoad);
    case ConfirmKind::EndReplay:
      return message(SystemMessage::kEndReplay);
    case ConfirmKind::OverwriteCopy:
      return message(SystemMessage::kOverwriteCopy);
    case ConfirmKind::Ok:
      return message(SystemMessage::kCannotSave);
    case ConfirmKind::None:
      break;
  }
  return {};
}

// --- Openers of the sub-screens --------------------------------------------------------------

void SystemScreens::OpenSaveScreen(EngineContext& ctx, bool load) {
  // Find gives null when no such screen is registered, and the request is then dropped. The second
  // argument tells the screen whether to load (1) or save (0).
  if (Screen* s = ctx.screens().Find(Layer::kSubScreen, SubScreen::SaveLoad)) s->Open(ctx, load ? 1 : 0);
}

void SystemScreens::OpenSettingsScreen(EngineContext& ctx) {
  if (Screen* s = ctx.screens().Find(Layer::kSubScreen, SubScreen::Settings)) s->Open(ctx, 0);
}

bool SystemScreens::BacklogPanelSelected(EngineContext& ctx) {
  return ctx.vars().G(GlobalValue::kBacklogPresentation) == 0;
}

void SystemScreens::ClearBacklog(EngineContext& ctx) { ClearBacklogRecords(ctx); }

void SystemScreens::OpenBacklog(EngineContext& ctx, bool panel) {
  if (Screen* s = ctx.screens().Find(Layer::kSubScreen, panel ? SubScreen::BacklogPanel : SubScreen::Backlog)) {
    s->Open(ctx, 0);
  }
}

// --- The panel --------------------------------------------------------------------------------

void SystemScreens::AskConfirmation(EngineContext& ctx, ConfirmKind kind, const std::string& text_sjis,
                                    std::function<void(EngineContext&)> on_yes) {
  if (kind == ConfirmKind::None) return;
  // When the panel cannot open, the question is not asked and on_yes is discarded without being
  // run.
  if (!OpenPanel(ctx, kind, text_sjis.empty() ? MessageFor(kind) : text_sjis)) return;
  // Must follow OpenPanel, which empties panel_ and would wipe an action set earlier. Yes runs it
  // only for the overwrite, delete, load and copy kinds.
  panel_.on_yes = std::move(on_yes);
}

void SystemScreens::OpenNameEntry(EngineContext& ctx, const std::string& text_sjis, int n) {
  if (!OpenPanel(ctx, ConfirmKind::NameEntry, text_sjis.empty() ? message(SystemMessage::kChangeName) : text_sjis)) {
    return;
  }
  // Set after OpenPanel for the same reason: opening starts from an empty panel_.
  panel_.name_index = n;
  // Keeps the present name so that cancelling can put it back. An index outside 0 to 3 still shows
  // the entry, but then no name is read or changed.
  if (n >= 0 && n < 4) panel_.name_copy = ctx.config().names[static_cast<size_t>(n)];
  StartTextInput(ctx);
}

// Returns an empty record, with no graph and no size, when there are no archives or the picture is
// not found; callers test the graph for kNoHandle.
SystemScreens::PanelPicture SystemScreens::LoadPanelPicture(EngineContext& ctx, const std::string& name) {
  PanelPicture p;
  if (!ctx.archives()) return p;
  auto image = ctx.archives()->LoadPictureFromArchives(name);
  if (!image) return p;
  // The size is taken before the image is moved into the graph, as the image cannot be read
  // afterwards.
  p.size = {image->width, image->height};
  p.graph = ctx.kit().MakeGraph(std::move(*image));
  return p;
}

void SystemScreens::DropPicture(EngineContext& ctx, PanelPicture& p) {
  ctx.kit().DeleteGraph(p.graph);
  // Empties the record, so that the deleted handle is not drawn or deleted again through it.
  p = {};
}

// Opens the one panel for a kind: loads the pictures, builds the message and places the buttons.
// Returns false, with nothing changed, while another panel is open or a movie plays.
bool SystemScreens::OpenPanel(EngineContext& ctx, ConfirmKind kind, const std::string& text_sjis) {
  ShellState& sh = ctx.shell();
  if (sh.confirm_kind != ConfirmKind::None || ctx.roles().display().MoviePlaying(ctx)) return false;
  // A missing panel picture draws nothing, and the panel still asks: its question and
  // buttons are laid out on a panel of no size. The author is told.
  PanelPicture base = LoadPanelPicture(ctx, "sys_panel");
  if (base.graph == kNoHandle) {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("確認パネルの画像 sys_panel がない"));
  }
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kOpen);
  // Context 3 switches off the window menu's save, load, settings, exit and title items while the
  // question stands; ClosePanel goes back to context 0.
  UpdateMenuItems(ctx, 3);
  ctx.SetSkipMode(false, EngineContext::SkipMirror::kUntouched);
  sh.skip_held = false;
  // An open menu would stay on the screen without answering, as MenuClick refuses clicks while a
  // panel is open.
  CloseMenu(ctx);

  panel_ = {};
  panel_.kind = kind;
  panel_.text = text_sjis;
  panel_.panel = base;
  panel_.back = LoadPanelPicture(ctx, "sys_panel_back");
  panel_.ok = LoadPanelPicture(ctx, "sys_panel_o1");
  panel_.ok_hover = LoadPanelPicture(ctx, "sys_panel_o2");
  // A missing yes or no button is drawn with the OK button's picture.
  auto or_ok = [&](const char* name, const char* ok_name) {
    PanelPicture p = LoadPanelPicture(ctx, name);
    return p.graph != kNoHandle ? p : LoadPanelPicture(ctx, ok_name);
  };
  panel_.yes = or_ok("sys_panel_y1", "sys_panel_o1");
  panel_.yes_hover = or_ok("sys_panel_y2", "sys_panel_o2");
  panel_.no = or_ok("sys_panel_n1", "sys_panel_o1");
  panel_.no_hover = or_ok("sys_panel_n2", "sys_panel_o2");
  // Needs panel_.text and the panel's picture, whose size the message picture takes, so it comes
  // after both are set.
  MakeMessagePicture(ctx);

  const EngineConfiguration& c = ctx.config();
  const Size ps = panel_.panel.size;
  // The plain no picture gives the size for hit tests on both buttons, so the yes picture should
  // have the same size.
  const Size bs = panel_.no.size;
  panel_.button = bs;
  panel_.origin = {(c.screen_width - ps.w) / 2, (c.screen_height - ps.h) / 2};
  const Point o = panel_.origin;
  const auto& offsets = c.confirm_panel;
  // The buttons are centred on a quarter and three quarters of the panel's width, 16 pixels above
  // its lower edge, then moved by the title's offsets. On a 1280 by 720 screen with a panel of 400
  // by 200, buttons of 80 by 30 and offsets of 0, the origin is (440, 260), yes lands at (500,
  // 414) and no at (700, 414).
  panel_.yes_at = {offsets[0] + ps.w / 4 + o.x - bs.w / 2, offsets[1] + o.y + ps.h - bs.h - 16};
  panel_.no_at = {o.x + 3 * ps.w / 4 + offsets[2] - bs.w / 2, offsets[3] + o.y + ps.h - bs.h - 16};
  // The lone OK button goes midway between the two places, to x 600 in the example above. The name
  // entry keeps its button on the right, clear of the text field.
  if (kind == ConfirmKind::Ok) {
    panel_.no_at = {(panel_.yes_at.x + panel_.no_at.x) / 2, (panel_.yes_at.y + panel_.no_at.y) / 2};
  }
  // The extra pixel puts the pointer just inside the button rather than on its corner.
  if (ctx.vars().G(GlobalValue::kCursorToDefault) == 1) {
    ctx.kit().SetMousePosition({panel_.yes_at.x + 1, panel_.yes_at.y + 1});
  }
  // A notice has no opening movement: its counter drives the fade in PanelFrame instead.
  panel_.opening = kind != ConfirmKind::Notice;
  // PanelFrame treats a difference between this and panel_.kind as a panel closed from elsewhere,
  // so the two are kept equal as long as the panel is open.
  sh.confirm_kind = kind;
  return true;
}

void SystemScreens::MakeMessagePicture(EngineContext& ctx) {
  const std::string& text = panel_.text;
  // A text that starts with ">" names a picture: ">ask" loads the picture "ask" instead of writing
  // any words.
  if (!text.empty() && text[0] == '>') {
    panel_.message = LoadPanelPicture(ctx, text.substr(1));
    panel_.message_is_picture = true;
    return;
  }
  const Size ps = panel_.panel.size;
  // The picture has the panel's own size, so DrawPanel can lay it on the panel's corner and the
  // positions below count from there.
  render::Image image(ps.w, ps.h, true, 0);
  const std::vector<std::string> lines = PanelTextLines(text);
  const int font = std::max(1, ctx.config().message_font_size);
  // A configured height of 0 means none was given, and the text then stands around a quarter of
  // the panel's height.
  const int top = ctx.config().confirm_panel[6] != 0 ? ctx.config().confirm_panel[6] : ps.h / 4;
  const int n = static_cast<int>(lines.size());
  MessageWindow& window = ctx.message_window();
  for (int i = 0; i < n; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    // In Shift-JIS a byte takes half a character's width. Ten bytes at font size 24 are 120 pixels
    // wide, which gives x 140 on a panel of 400.
    const int x = (ps.w - static_cast<int>(line.size()) * font / 2) / 2;
    // Lines are 32 pixels apart and the block is balanced around top. With top at 50, one line
    // sits at 50, and two lines sit at 34 and 66.
    const int y = i * 32 + top - n * 16 + 16;
    if (window.atlas().built()) {
      window.atlas().DrawTextToImage(line, x, y, image, font, MakePixel(255, 255, 255));
    } else {
      // Before the message font exists (or without the engine's window) the captions'
      // font still says what is asked.
      DrawCaption(ctx.caption_atlas(), line, x, y, image, MakePixel(255, 255, 255), ps.w);
    }
  }
  panel_.message = {ctx.kit().MakeGraph(std::move(image)), ps};
}

void SystemScreens::StartTextInput(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  // Deletes the input in use before making a new one, so the same call serves the first opening
  // and the fresh start after a refused name.
  kit.DeleteTextInput(panel_.input);
  panel_.input = kit.CreateTextInput(kNameBytes);
  kit.ActivateTextInput(panel_.input);
}

void SystemScreens::ClosePanel(EngineContext& ctx) {
  // Makes a second call harmless: without a kind there is nothing left to release.
  if (panel_.kind == ConfirmKind::None) return;
  for (PanelPicture* p : {&panel_.back, &panel_.panel, &panel_.yes, &panel_.yes_hover, &panel_.no, &panel_.no_hover,
                          &panel_.ok, &panel_.ok_hover, &panel_.message}) {
    DropPicture(ctx, *p);
  }
  ctx.kit().DeleteTextInput(panel_.input);
  // Drops on_yes together with the rest, so an action that was not confirmed cannot run for a
  // later question.
  panel_ = {};
  ctx.shell().confirm_kind = ConfirmKind::None;
  UpdateMenuItems(ctx, 0);
}

// Compares in game pixels, without the picture offset that the drawing adds. The right and lower
// edges are outside, so buttons that touch do not both answer.
bool SystemScreens::OnButton(EngineContext& ctx, Point at) const {
  const InputState& in = ctx.input();
  return in.mouse_x >= at.x && in.mouse_x < at.x + panel_.button.w && in.mouse_y >= at.y &&
         in.mouse_y < at.y + panel_.button.h;
}

void SystemScreens::PanelMouseMove(EngineContext& ctx) {
  // During the opening no button is shown yet, and during the blink the choice has been made, so
  // the hovered button stays as it is.
  if (panel_.kind == ConfirmKind::None || panel_.opening || panel_.blinking) return;
  int hovered = 0;
  if (HasYesAndNo(panel_.kind) && OnButton(ctx, panel_.yes_at)) hovered = 1;
  // Tested second, so position 2 wins if the two buttons overlap. It stands for no or OK,
  // depending on the kind.
  if ((HasYesAndNo(panel_.kind) || HasOk(panel_.kind)) && OnButton(ctx, panel_.no_at)) hovered = 2;
  // Sounds when the pointer comes onto a button, not when it leaves one or moves within it.
  if (hovered != panel_.hovered && hovered != 0) ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kHover);
  panel_.hovered = hovered;
}

bool SystemScreens::PanelMouseDown(EngineContext& ctx, int bits) {
  if (panel_.kind == ConfirmKind::None) return false;
  // Swallows clicks while the yes button blinks, so the action cannot run a second time.
  if (panel_.blinking) return true;
  // A click cuts the opening short and is then judged as usual. The flag has to be cleared first,
  // because PanelMouseMove does nothing while the panel opens.
  if (panel_.opening) {
    panel_.opening = false;
    panel_.counter = 0;
  }
  // Finds the button again from the present position, since the pointer may already have stood
  // there when the panel appeared.
  PanelMouseMove(ctx);
  // A right click is a no for every kind. It closes the panel without on_yes, and a name being
  // typed is given up before it was stored.
  if (bits & kButtonRight) {
    ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kCancel);
    ClosePanel(ctx);
    return true;
  }
  if (!(bits & kButtonLeft)) return true;
  if (panel_.hovered == 2) {
    if (panel_.kind == ConfirmKind::NameEntry) {
      AcceptName(ctx);
    } else {
      // Reached for both no and a plain OK, so an acknowledged message closes with the cancel
      // sound too.
      ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kCancel);
      ClosePanel(ctx);
    }
  } else if (panel_.hovered == 1 && panel_.kind != ConfirmKind::Notice) {
    Yes(ctx);
  }
  return true;
}

// Carries out the action at once; the blink that follows is only shown, and PanelFrame closes the
// panel when it ends.
void SystemScreens::Yes(EngineContext& ctx) {
  panel_.blinking = true;
  // The same counter served the opening, so it starts again from 0 for the blink.
  panel_.counter = 0;
  switch (panel_.kind) {
    case ConfirmKind::Exit:
      ctx.ResetToGame();
      ctx.shell().quit_requested = true;
      break;
    case ConfirmKind::Title: {
      // The game is brought back to its plain state before the title script starts. The panel
      // closes here without a blink, and the return below skips the accept sound.
      ctx.ResetToGame();
      ctx.shell().SetEngineMode(EngineMode::Game);
      ctx.vars().S(SystemValue::kGameContext) = 0;
      ClosePanel(ctx);
      ctx.graphics().ShowBackground(ctx, "S000", kTitleTransition);
      // The old calls are dropped before the title script starts, so that it cannot return into
      // the script that was left.
      ctx.interpreter().ClearCallStack();
      ctx.interpreter().StartScriptByName("stitle", false);
      return;
    }
    case ConfirmKind::EndReplay:
      ctx.roles().extras_room().EndReplay(ctx);
      break;
    case ConfirmKind::OverwriteSave:
    case ConfirmKind::Delete:
    case ConfirmKind::Load:
    case ConfirmKind::OverwriteCopy:
      // The panel is still open at this point, so another question asked from within the action
      // would be refused by OpenPanel.
      if (panel_.on_yes) panel_.on_yes(ctx);
      break;
    // The remaining kinds offer no yes button and bring no action.
    default:
      break;
  }
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kAccept);
}

void SystemScreens::AcceptName(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  std::string name = kit.TextInputText(panel_.input);
  const int n = panel_.name_index;
  const bool editable = n >= 0 && n < 4;
  // An emptied field means the title's default name, which then goes through the same test as a
  // typed one.
  if (name.empty() && editable) name = ctx.config().default_names[static_cast<size_t>(n)];
  // Runs before anything is stored, so a refused name leaves the configuration as it was and the
  // panel open.
  if (!AllDoubleByte(name)) {
    // Only double-byte names are taken; the player starts again with an empty field,
    // told why for a few seconds.
    StartTextInput(ctx);
    panel_.refusal_frames = kRefusalFrames;
    return;
  }
  // For an index outside 0 to 3 the text is dropped, yet the panel closes as usual.
  if (editable) ctx.config().names[static_cast<size_t>(n)] = name;
  StoreNames(ctx);
  ClosePanel(ctx);
}

void SystemScreens::StoreNames(EngineContext& ctx) {
  EngineConfiguration& c = ctx.config();
  bool changed = false;
  // Looks at all four names, not just the edited one: putting one name back to its default leaves
  // the flag set while another still differs.
  for (size_t i = 0; i < 4; ++i) changed |= c.names[i] != c.default_names[i];
  c.names_changed = changed;
  ctx.vars().S(SystemValue::kNamesChanged) = changed ? 1 : 0;
  const int n = panel_.name_index;
  // Comes after the flag is renewed, so an index out of range still updates the flag but writes
  // nothing to the store.
  if (n < 0 || n > 3) return;
  const std::string key = "Software\\" + c.registry_key;
  // Writes the edited name and those after it, numbered from 1: index 2 writes NAME3 and NAME4 and
  // leaves the stored NAME1 and NAME2 alone.
  for (int i = n; i < 4; ++i) {
    ctx.settings().WriteString(key, c.registry_section, "NAME" + std::to_string(i + 1),
                               c.names[static_cast<size_t>(i)]);
  }
}

// Draws only when pass.draw is set and changes state only when pass.advance is set, so a frame
// drawn again neither runs the timer down nor accepts a name twice.
void SystemScreens::NameEntryFrame(EngineContext& ctx, FramePass pass) {
  Kit& kit = ctx.kit();
  switch (kit.GetTextInputState(panel_.input)) {
    case TextInputState::Typing: {
      const std::string text = kit.TextInputText(panel_.input);
      const Point o = ctx.input().picture_offset;
      const Point at{o.x + panel_.origin.x + 80, o.y + panel_.origin.y + 3 * panel_.panel.size.h / 4 - 20};
      const int h = kit.KitTextHeight() + 6;
      if (pass.draw) {
        // A panel 400 pixels wide gives a field of 160; the lower limit of 40 keeps a usable field
        // on a very small or missing panel.
        const int w = std::max(panel_.panel.size.w / 2 - 40, 40);  // clear of the OK button
        kit.SetBlend(255);
        kit.DrawBox({at.x, at.y, w, h}, MakePixel(0x40, 0x40, 0x40));
        kit.DrawBox({at.x + 1, at.y + 1, w - 2, h - 2}, MakePixel(0xFF, 0xFF, 0xF4));
        kit.DrawKitText(at.x + 4, at.y + 3, text, MakePixel(0x10, 0x10, 0x10));
        // The caret after the text, blinking.
        if ((ctx.shell().frame_counter / 16) % 2 == 0) {
          kit.DrawBox({at.x + 5 + kit.KitTextWidth(text), at.y + 3, 1, h - 6}, MakePixel(0x10, 0x10, 0x10));
        }
        // The input mode: the name takes full-width characters.
        const Point mode{o.x + panel_.origin.x + 30, o.y + panel_.origin.y + panel_.panel.size.h - 30};
        kit.DrawBox({mode.x, mode.y, h, h}, MakePixel(0x40, 0x40, 0x40));
        kit.DrawBox({mode.x + 1, mode.y + 1, h - 2, h - 2}, MakePixel(0xFF, 0xFF, 0xF4));
        kit.DrawKitText(mode.x + 3, mode.y + 3, Sjis("あ"), MakePixel(0x10, 0x10, 0x10));
      }
      // A refusal starts with an empty field, so any text here means the player is typing again
      // and the line can go.
      if (pass.advance && !text.empty()) panel_.refusal_frames = 0;
      if (panel_.refusal_frames > 0) {
        if (pass.advance) --panel_.refusal_frames;
        if (pass.draw) {
          kit.DrawKitText(at.x, at.y + h + 4, Sjis("全角の文字で入力してください"), MakePixel(0xC0, 0x10, 0x10));
        }
      }
      break;
    }
    case TextInputState::Done:
      // A refused name replaces the input with a new one, and the panel carries on with that.
      if (pass.advance) AcceptName(ctx);
      break;
    case TextInputState::Cancelled: {
      if (!pass.advance) break;
      const int n = panel_.name_index;
      // Puts back the name kept by OpenNameEntry; StoreNames then writes it out again, so store
      // and configuration agree.
      if (n >= 0 && n < 4) ctx.config().names[static_cast<size_t>(n)] = panel_.name_copy;
      StoreNames(ctx);
      ClosePanel(ctx);
      break;
    }
  }
}

// Runs the whole life of the panel: the fade of a notice, or the opening, then the standing panel,
// its blink and the name entry. A pass may draw, advance or do both, and counters move only when
// it advances.
void SystemScreens::PanelFrame(EngineContext& ctx, FramePass pass) {
  if (panel_.kind == ConfirmKind::None) return;
  if (ctx.shell().confirm_kind != panel_.kind) {
    // Something else closed the panel (a reset): let go of its pictures.
    if (pass.advance) ClosePanel(ctx);
    return;
  }
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  const Point at{o.x + panel_.origin.x, o.y + panel_.origin.y};
  const Size ps = panel_.panel.size;

  int alpha = 255;
  if (panel_.kind == ConfirmKind::Notice) {
    const int c = pass.advance ? ++panel_.counter : panel_.counter;
    // Frames 1 to 7 fade in from 32 to 224, frames 8 to 23 stand at 255, and 24 to 31 fade out
    // from 255 to 31. Frame 32 gives 0, which closes the notice below.
    alpha = c <= 7 ? 32 * c : c <= 23 ? 255 : c < kNoticeFrames ? 1023 - 32 * c : 0;
    if (alpha <= 0) {
      if (pass.advance) ClosePanel(ctx);
      return;
    }
  } else if (panel_.opening) {
    const int c = pass.advance ? ++panel_.counter : panel_.counter;
    if (c < kOpeningFrames) {
      if (!pass.draw) return;
      // The panel unfolds from its middle line by an eighth of its height per frame: at 200
      // pixels, frame 1 shows 25 and frame 6 shows 150. Frame 7 ends the opening and draws the
      // full panel straight away.
      const int h = 2 * c * ps.h / 16;
      kit.SetBlend(255);
      kit.DrawGraph(o.x, o.y, panel_.back.graph);
      kit.DrawStretchGraph({at.x, at.y + ps.h / 2 - h / 2, ps.w, h}, panel_.panel.graph);
      return;
    }
    if (pass.advance) {
      panel_.opening = false;
      panel_.counter = 0;
    }
  }
  if (pass.draw) DrawPanel(ctx, alpha);
  // The count goes up after the drawing, so the first blink frame is drawn with 0. At 20 the panel
  // closes, and the return keeps the rest from working on an emptied panel_.
  if (pass.advance && panel_.blinking && ++panel_.counter >= kBlinkFrames) {
    ClosePanel(ctx);
    return;
  }
  if (panel_.kind == ConfirmKind::NameEntry) NameEntryFrame(ctx, pass);
}

void SystemScreens::DrawPanel(EngineContext& ctx, int alpha) {
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  const Point at{o.x + panel_.origin.x, o.y + panel_.origin.y};
  // The fade applies to the backdrop, the panel and its message. Buttons are drawn solid, which
  // fits because the one kind that fades, the notice, has none.
  kit.SetBlend(alpha);
  kit.DrawGraph(o.x, o.y, panel_.back.graph);
  kit.DrawGraph(at.x, at.y, panel_.panel.graph);
  if (panel_.message_is_picture) {
    // When centred, the configured x is the picture's middle: a picture 300 wide at x 200 starts
    // at 50.
    const int shift = message_picture_centred_ ? panel_.message.size.w / 2 : 0;
    kit.DrawGraph(at.x + message_picture_offset_.x - shift, at.y + message_picture_offset_.y, panel_.message.graph);
  } else {
    kit.DrawGraph(at.x, at.y, panel_.message.graph);
  }
  kit.SetBlend(255);

  const Point no{o.x + panel_.no_at.x, o.y + panel_.no_at.y};
  if (HasYesAndNo(panel_.kind)) {
    kit.DrawGraph(no.x, no.y, panel_.hovered == 2 ? panel_.no_hover.graph : panel_.no.graph);
    // Bit 4 of the counter switches every four frames: shown for 0 to 3, hidden for 4 to 7, shown
    // for 8 to 11, and so on. The hover picture is used throughout the blink.
    const bool shown = !panel_.blinking || (panel_.counter & 4) == 0;
    if (shown) {
      kit.DrawGraph(o.x + panel_.yes_at.x, o.y + panel_.yes_at.y,
                    panel_.hovered == 1 || panel_.blinking ? panel_.yes_hover.graph : panel_.yes.graph);
    }
  } else if (HasOk(panel_.kind)) {
    kit.DrawGraph(no.x, no.y, panel_.hovered == 2 ? panel_.ok_hover.graph : panel_.ok.graph);
  }
}

// --- The system menu ------------------------------------------------------------------------

int SystemScreens::MenuItemCount() const { return menu_style_ == 2 ? kBarItems : menu_rect_.h / kPopupRow; }

std::string SystemScreens::MenuCaption(EngineContext& ctx, int item) const {
  const size_t i = static_cast<size_t>(item - 1);
  if (menu_style_ == 2) {
    // In this context the second item ends the replay instead of going to the title; MenuClick
    // makes the same test, and the two must agree.
    if (item == 2 && ctx.vars().S(SystemValue::kGameContext) == 2) return Sjis("回想終了");
    return Sjis(kBarCaptions[i]);
  }
  return Sjis(kPopupCaptions[i]);
}

void SystemScreens::OpenPopup(EngineContext& ctx) {
  const EngineConfiguration& c = ctx.config();
  const int items = c.quick_save_page != 0 ? 6 : 4;
  const int s0 = ctx.vars().S(SystemValue::kSaveControl);
  // Starts with every item on, since the array is shared with the bar and still holds the state of
  // the last menu. Places here are item numbers minus one: 4 is quick save, 5 quick load and 1
  // skip.
  menu_enabled_.fill(true);
  if (s0 == 1) menu_enabled_[4] = false;
  if (s0 == 2 || s0 == 3) menu_enabled_[4] = menu_enabled_[5] = false;
  // Skip is off on a line not read before, unless the setting is 2 or more.
  if (ctx.vars().S(SystemValue::kLineRead) == 0 && ctx.vars().G(GlobalValue::kSkipFollowsReadMarks) < 2) {
    menu_enabled_[1] = false;
  }
  const int h = kPopupRow * items + 2;
  // Near the right edge the popup moves left so that its full width stays on the screen: on 1280
  // pixels, x is at most 1200.
  const int x = std::min(ctx.input().mouse_x, c.screen_width - kPopupWidth);
  const int y = std::min(ctx.input().mouse_y, c.screen_height + 2 - kPopupRow * items);
  // Style and rectangle are set before RedrawMenu, which takes the captions, the number of rows
  // and the size of the picture from them.
  menu_style_ = 1;
  menu_hovered_ = 0;
  menu_rect_ = {x, y, kPopupWidth, h};
  RedrawMenu(ctx);
}

// Builds the menu's picture anew for each change of the hovered item and deletes the old graph
// first, so at most one is held.
void SystemScreens::RedrawMenu(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  kit.DeleteGraph(menu_graph_);
  menu_graph_ = kNoHandle;
  if (menu_style_ == 0) return;
  render::Image image(menu_rect_.w, menu_rect_.h, true, kMenuFill);
  Frame(image);
  const CaptionAtlas& atlas = ctx.caption_atlas();
  const int items = MenuItemCount();
  for (int item = 1; item <= items; ++item) {
    const int k = item - 1;
    const bool hovered = item == menu_hovered_;
    const bool enabled = menu_enabled_[static_cast<size_t>(k)];
    const Pixel colour = hovered ? kCaptionHovered : enabled ? kCaptionEnabled : kCaptionDisabled;
    if (menu_style_ == 1) {
      // The extra pixel keeps the band below the upper frame line, and the narrower width keeps it
      // off the side lines.
      if (hovered) FillImage(image, {1, kPopupRow * k + 1, kPopupWidth - 2, kPopupRow}, kPopupBand);
      DrawCaption(atlas, MenuCaption(ctx, item), 8, kPopupRow * k + 4, image, colour, 118);
    } else {
      if (hovered) FillImage(image, {kBarItem * k + kBarLeft, 1, kBarItem, kBarHeight - 2}, kBarBand);
      DrawCaption(atlas, MenuCaption(ctx, item), kBarItem * k + kBarLeft, 4, image, colour, 90);
    }
  }
  menu_graph_ = kit.MakeGraph(std::move(image));
}

// Lists the items that can be chosen, in screen position. These rectangles must follow the ones
// MenuItemAt tests, or a listed spot would lead to another item.
void SystemScreens::MenuControls(std::vector<Rect>& out) const {
  for (int item = 1; item <= (menu_style_ == 0 ? 0 : MenuItemCount()); ++item) {
    if (!menu_enabled_[static_cast<size_t>(item - 1)]) continue;
    if (menu_style_ == 1) {
      out.push_back(Rect{menu_rect_.x + 1, menu_rect_.y + 1 + (item - 1) * kPopupRow, kPopupWidth - 2, kPopupRow});
    } else {
      out.push_back(Rect{kBarLeft + (item - 1) * kBarItem, 0, kBarItem, kBarHeight});
    }
  }
}

void SystemScreens::PanelControls(std::vector<Rect>& out) const {
  const ConfirmKind kind = panel_.kind;
  // A notice has no buttons and a blinking panel takes no further choice. An opening panel does
  // list its buttons, because a click ends the opening and counts at once.
  if (kind == ConfirmKind::None || kind == ConfirmKind::Notice || panel_.blinking) return;
  const Size b = panel_.button;
  const bool ok_only = kind == ConfirmKind::NameEntry || kind == ConfirmKind::Ok;
  if (!ok_only) out.push_back(Rect{panel_.yes_at.x, panel_.yes_at.y, b.w, b.h});
  out.push_back(Rect{panel_.no_at.x, panel_.no_at.y, b.w, b.h});
}

// Gives the item number from 1, or 0 for none. It does not look at whether the item is enabled;
// callers do that.
int SystemScreens::MenuItemAt(EngineContext& ctx) const {
  const InputState& in = ctx.input();
  if (menu_style_ == 1) {
    const int x = in.mouse_x - menu_rect_.x, y = in.mouse_y - menu_rect_.y - 1;
    // The negative values are ruled out before the division, which rounds toward zero and would
    // make item 1 of a spot just above the popup.
    if (x < 0 || x >= kPopupWidth || y < 0) return 0;
    // The frame's upper line is already taken off y: a pointer 45 pixels below the popup's top has
    // y 44 and is on item 3.
    const int item = y / kPopupRow + 1;
    // The lower frame line falls into a row past the last one; this turns it into no item.
    return item <= MenuItemCount() ? item : 0;
  }
  if (menu_style_ == 2) {
    const int x = in.mouse_x - kBarLeft;
    if (in.mouse_y < 0 || in.mouse_y >= kBarHeight || x < 0 || x >= kBarItem * kBarItems) return 0;
    // The items start 16 pixels in: a pointer at 260 has x 244 and is on item 3.
    return x / kBarItem + 1;
  }
  return 0;
}

void SystemScreens::MenuMouseMove(EngineContext& ctx) {
  const ShellState& sh = ctx.shell();
  const bool in_bar_rows = ctx.input().mouse_y >= 0 && ctx.input().mouse_y < kBarHeight;
  if (menu_style_ == 0) {
    // The bar belongs to the full-screen modes, where the window menu is gone. It opens when the
    // pointer enters the top 24 rows and no panel or sub-screen is in the way.
    if (sh.screen_mode == 0 || !in_bar_rows || sh.confirm_kind != ConfirmKind::None ||
        sh.sub_screen != SubScreen::None) {
      return;
    }
    const int s0 = ctx.vars().S(SystemValue::kSaveControl);
    menu_enabled_.fill(true);
    // On the bar, save and load stand at places 2 and 3, unlike the quick entries at 4 and 5 of
    // the popup.
    if (s0 == 1) menu_enabled_[2] = false;
    if (s0 == 2 || s0 == 3) menu_enabled_[2] = menu_enabled_[3] = false;
    menu_style_ = 2;
    menu_hovered_ = 0;
    menu_rect_ = {0, 0, ctx.config().screen_width, kBarHeight};
  } else if (menu_style_ == 2 && !in_bar_rows) {
    CloseMenu(ctx);
    return;
  }
  int item = MenuItemAt(ctx);
  // A disabled item counts as none, so it gets no band.
  if (item != 0 && !menu_enabled_[static_cast<size_t>(item - 1)]) item = 0;
  // The test of the graph matters for a bar just opened: its hovered item is 0 and may still be 0
  // here, yet it has no picture so far.
  if (item == menu_hovered_ && menu_graph_ != kNoHandle) return;
  menu_hovered_ = item;
  RedrawMenu(ctx);
}

void SystemScreens::CloseMenu(EngineContext& ctx) {
  menu_style_ = 0;
  menu_hovered_ = 0;
  ctx.kit().DeleteGraph(menu_graph_);
  menu_graph_ = kNoHandle;
}

void SystemScreens::DrawMenu(EngineContext& ctx) {
  if (menu_style_ == 0 || menu_graph_ == kNoHandle) return;
  const Point o = ctx.input().picture_offset;
  ctx.kit().SetBlend(255);
  // The bar sticks to the top of the display and leaves out the vertical offset; the popup moves
  // with the game picture.
  ctx.kit().DrawGraph(o.x + menu_rect_.x, menu_style_ == 2 ? 0 : o.y + menu_rect_.y, menu_graph_);
}

// Returns true when the click is used up. The tests run from the most pressing to the least: a
// panel or movie, skip and auto mode, the open popup, the open bar, and last the action set for
// the right button.
bool SystemScreens::MenuClick(EngineContext& ctx, int bits) {
  ShellState& sh = ctx.shell();
  DisplayRole& display = ctx.roles().display();
  if (sh.confirm_kind != ConfirmKind::None || display.BlockingMovieRunning(ctx) || display.AnimationOpen(ctx)) {
    return false;
  }
  Roles& roles = ctx.roles();
  // A right click first ends skipping or auto mode.
  if ((bits & kButtonRight) && (sh.skip_mode || sh.auto_mode)) {
    ctx.SetSkipMode(false);
    sh.skip_held = sh.auto_mode = false;
    return true;
  }
  if (menu_style_ == 1) {
    // Item and state are read before CloseMenu, which clears the style; after it MenuItemAt would
    // find nothing.
    const int item = MenuItemAt(ctx);
    const bool enabled = item != 0 && menu_enabled_[static_cast<size_t>(item - 1)];
    CloseMenu(ctx);
    // A click beside the popup or on a disabled item just closes it and is used up, so it does not
    // advance the story as well.
    if ((bits & kButtonRight) || !(bits & kButtonLeft) || !enabled) return true;
    if (item <= 4) {
      roles.message_window().QuickAction(ctx, kPopupActions[static_cast<size_t>(item - 1)]);
    } else if (item == 5) {
      roles.saves().QuickSave(ctx);
      OpenConfirmation(ctx, ConfirmKind::Notice);
    } else {
      roles.saves().QuickLoad(ctx);
    }
    return true;
  }
  // A left click in the bar's free part finds no item and ends at the test below, which passes it
  // on because a menu is open.
  if (menu_style_ == 2 && (bits & kButtonLeft)) {
    const int item = MenuItemAt(ctx);
    if (item != 0) {
      const bool enabled = menu_enabled_[static_cast<size_t>(item - 1)];
      CloseMenu(ctx);
      if (!enabled) return true;
      switch (item) {
        case 1:
          OpenConfirmation(ctx, ConfirmKind::Exit);
          break;
        case 2:
          // Chooses by the same value as MenuCaption, so the question fits the caption the player
          // clicked.
          OpenConfirmation(ctx,
                           ctx.vars().S(SystemValue::kGameContext) == 2 ? ConfirmKind::EndReplay : ConfirmKind::Title);
          break;
        case 3:
        case 4:
          OpenSaveScreen(ctx, item == 4);
          break;
        case 5:
          OpenSettingsScreen(ctx);
          break;
        default:
          ChangeScreenMode(ctx, 0);
          break;
      }
      return true;
    }
  }
  // From here on only a right click with no menu and no sub-screen open, in a game context other
  // than 0, has an effect.
  if (menu_style_ != 0 || ctx.vars().S(SystemValue::kGameContext) == 0 || sh.sub_screen != SubScreen::None ||
      !(bits & kButtonRight)) {
    return false;
  }
  MessageWindowRole& window = roles.message_window();
  switch (ctx.vars().G(GlobalValue::kRightClickAction)) {
    case 0:
      OpenPopup(ctx);
      break;
    case 1:
      window.QuickAction(ctx, 2);
      break;
    case 2:
      window.QuickAction(ctx, 1);
      break;
    case 3: {
      static constexpr std::array<int, 3> kConfigured = {9, 16, 4};
      const int configured = ctx.config().right_click_action;
      // A configured value of 3 or more starts no action, but the click is still used up.
      if (configured < 3) window.QuickAction(ctx, kConfigured[static_cast<size_t>(configured)]);
      break;
    }
    case 4:
      window.QuickAction(ctx, 16);
      break;
    // A setting outside 0 to 4 leaves the click to the screens below.
    default:
      return false;
  }
  return true;
}

// --- The window menu ------------------------------------------------------------------------

void SystemScreens::BuildWindowMenu(EngineContext& ctx, bool with_items) {
  Kit& kit = ctx.kit();
  for (const std::string& item : kit.MenuItems()) kit.RemoveMenuItem(item);
  InputState& in = ctx.input();
  // Cleared before the early return, so the flag does not outlive the item when the menu is left
  // empty.
  in.standard_size_item = false;
  if (ctx.shell().screen_mode != 0 || !with_items) return;
  std::vector<const char*> items = {"タイトルへ戻る", "ゲーム終了"};
  // The replay entry exists only in this context, so the menu has to be built again when the
  // context changes.
  if (ctx.vars().S(SystemValue::kGameContext) == 2) items.push_back("回想終了");
  items.insert(items.end(), {"セーブ", "ロード", "設定"});
  if (in.window_scale != 1.0) {
    items.push_back("標準サイズ");
    in.standard_size_item = true;
  }
  items.push_back("最大化");
  if (ctx.options().key_list_item) items.push_back(kKeyListItem);  // the player's, last
  for (const char* item : items) kit.AddMenuItem(Sjis(item));
  // Items are found by their caption, so the wording here and in UpdateMenuItems must match the
  // list above exactly.
  if (ctx.vars().S(SystemValue::kGameContext) != 1) {
    const int s0 = ctx.vars().S(SystemValue::kSaveControl);
    kit.EnableMenuItem(Sjis("セーブ"), false);
    if (s0 == 2 || s0 == 3) kit.EnableMenuItem(Sjis("ロード"), false);
  }
}

void SystemScreens::UpdateMenuItems(EngineContext& ctx, int context) {
  // Kept even in full screen, where there is no menu to change, so that ChangeScreenMode can apply
  // it once the window menu is back.
  menu_context_ = context;
  if (ctx.shell().screen_mode != 0) return;
  Kit& kit = ctx.kit();
  const bool no_sub = ctx.shell().sub_screen == SubScreen::None;
  const int s0 = ctx.vars().S(SystemValue::kSaveControl);
  // With the save control at 0, context 0 leaves everything on, 1 takes away save, 2 save and
  // load, and 3 all of them. The save control values 1, 2 and 3 narrow the items in the same
  // steps, and an open sub-screen turns everything off.
  const bool save = no_sub && (context < 1 || context > 3) && (s0 < 1 || s0 > 3);
  const bool load = no_sub && context != 2 && context != 3 && s0 != 2 && s0 != 3;
  const bool others = no_sub && context != 3 && s0 != 3;
  kit.EnableMenuItem(Sjis("セーブ"), save);
  kit.EnableMenuItem(Sjis("ロード"), load);
  for (const char* item : {"設定", "ゲーム終了", "回想終了", "タイトルへ戻る"}) kit.EnableMenuItem(Sjis(item), others);
}

// --- Screen modes ----------------------------------------------------------------------------

void SystemScreens::WriteScreenMode(EngineContext& ctx) {
  EngineConfiguration& c = ctx.config();
  // Copies the mode from the shell, so sh.screen_mode must be set before this is called.
  c.screen_mode = ctx.shell().screen_mode;
  ctx.settings().WriteInt("Software\\" + c.registry_key, c.registry_section, "CFG_SCR", c.screen_mode);
  ctx.vars().S(SystemValue::kRefreshRate) = ctx.kit().RefreshRate();
}

// Picks a display mode for mode 1, or nullopt when none fits. A configured size comes first and is
// not checked against the display's list; after that come the special cases, an exact match, and
// the smallest mode that holds the picture.
std::optional<Size> SystemScreens::ChooseFullScreenMode(EngineContext& ctx) const {
  const EngineConfiguration& c = ctx.config();
  if (c.fs_x != 0) return Size{c.fs_x, c.fs_y};
  const int w = c.screen_width, h = c.screen_height;
  if (w == 800 && h == 600) return Size{800, 600};
  const std::vector<Rect> modes = ctx.kit().DisplayModes();
  auto largest =
      std::max_element(modes.begin(), modes.end(), [](const Rect& a, const Rect& b) { return a.w * a.h < b.w * b.h; });
  // A 4:3 title on a full-HD desktop looks best on a wide mode of the same height.
  if (w == 1024 && h == 768 && largest != modes.end() && largest->w == 1920 && largest->h == 1080) {
    std::optional<Size> wide;
    for (const Rect& m : modes) {
      // No break: when several of these widths are offered, the last one in the display's list is
      // taken.
      if (m.h == 768 && (m.w == 1366 || m.w == 1360 || m.w == 1280)) wide = Size{m.w, m.h};
    }
    if (wide) return wide;
  }
  // Widens the title's size to a 16:9 shape, so the mode found suits a wide display.
  Size target{w, h};
  const double shape = static_cast<double>(w) / h, wide_shape = 16.0 / 9.0;
  // Shapes are compared in whole hundredths, and a difference of up to 4 is let through. For 1024
  // by 768 it is 44, so the width becomes 1365; 1280 by 720 stays as it is.
  if (static_cast<int>(std::fabs(wide_shape - shape) * 100) > 4) {
    if (shape < wide_shape) {
      target.w = static_cast<int>(wide_shape * h + 0.5);
    } else {
      target.h = static_cast<int>(w * 9.0 / 16.0 + 0.5);
    }
  }
  for (const Rect& m : modes) {
    if (m.w == target.w && m.h == target.h) return target;
  }
  std::optional<Size> best;
  for (const Rect& m : modes) {
    // The mode must hold the target in both directions and be less than twice as large in either.
    // For 1365 by 768, 1366 by 768 and 1920 by 1080 qualify, while 2730 pixels of width is already
    // too much.
    if (m.w < target.w || m.h < target.h || m.w >= 2 * target.w || m.h >= 2 * target.h) continue;
    // Keeps the smallest area, so the picture is enlarged as little as possible.
    if (!best || m.w * m.h < best->w * best->h) best = Size{m.w, m.h};
  }
  return best;
}

// Mode 0 is the window; 1 looks for a display mode of its own and 2 does without one. Returns
// false only when mode 1 finds no fitting display mode.
bool SystemScreens::ChangeScreenMode(EngineContext& ctx, int mode) {
  ShellState& sh = ctx.shell();
  // Asking for the present mode or an unknown one changes nothing and still counts as success.
  if (mode == sh.screen_mode || mode < 0 || mode > 2) return true;
  Kit& kit = ctx.kit();
  InputState& in = ctx.input();
  CloseMenu(ctx);
  // The kit fits the game picture into the display and keeps its shape with black bars,
  // and maps the mouse back into game pixels: the picture offset stays 0 in every mode.
  in.picture_offset = {};
  if (mode == 0) {
    kit.SetWindowed(true);
    const EngineConfiguration& c = ctx.config();
    double scale = 1.0;
    // The 64 pixels leave room around the picture. A title 1080 pixels high on a work area of 1040
    // is scaled by 1040 / 1144, about 0.91.
    if (c.window_size_policy == 0 && kit.WorkAreaHeight() < c.screen_height + 64) {
      scale = static_cast<double>(kit.WorkAreaHeight()) / (c.screen_height + 64);
    }
    kit.SetWindowScale(scale);
    // Read back from the kit rather than copied, so the value is the scale really in force.
    // BuildWindowMenu needs it for the standard size entry.
    in.window_scale = kit.WindowScale();
    // Set before the menu is built, because both menu functions return early while the mode is not
    // 0.
    sh.screen_mode = 0;
    BuildWindowMenu(ctx, true);
    // A rebuilt menu starts with its items on again; this applies the context kept since before
    // the switch.
    UpdateMenuItems(ctx, menu_context_);
    WriteScreenMode(ctx);
    return true;
  }
  std::optional<Size> display_mode;
  if (mode == 1) {
    display_mode = ChooseFullScreenMode(ctx);
    if (!display_mode) {
      // No display mode fits: the window stays (or comes back).
      if (sh.screen_mode != 0) ChangeScreenMode(ctx, 0);
      WriteScreenMode(ctx);
      return false;
    }
    fullscreen_mode_ = *display_mode;
  }
  kit.SetWindowed(false);
  sh.screen_mode = mode;
  // In a full-screen mode this just removes the old items, as the function stops right after that.
  BuildWindowMenu(ctx, false);
  WriteScreenMode(ctx);
  return true;
}

// --- Commands --------------------------------------------------------------------------------

void RegisterSystemScreenCommands(CommandHandlers& handlers) {
  handlers.Register(Op::kSetName, [](EngineContext& ctx, CommandArgs& a) {
    // The operands are read in the order the script holds them: first the text, then the number of
    // the name.
    const std::string text = a.operands.Text();
    const int n = a.operands.U8();
    ctx.system_screens().OpenNameEntry(ctx, text, n);
    // Ends the script's stepping for this frame, unless one of the step counters in RunScriptSteps
    // is still running.
    return Step::kEndsStep;
  });
  handlers.Register(Op::kConfig, [](EngineContext& ctx, CommandArgs&) {
    ctx.roles().system_screens().OpenSettingsScreen(ctx);
    return Step::kEndsStep;
  });
}

void RegisterSystemScreenKeys(KeyActions& keys) {
  keys.Register(
      KeyAction::kScreenMode,
      [](EngineContext& ctx) {
        // Switches between mode 2 and the window; from mode 1 it goes to mode 2 first.
        ctx.roles().system_screens().SetScreenMode(ctx, ctx.shell().screen_mode == 2 ? 0 : 2);
        return true;
      },
      [](EngineContext& ctx) { return ctx.config().key_disable[kKeyW] == 0; });
}

}  // namespace tsu
