// The message window: its pictures and three layout modes, the fade in and out, the name
// box, the click-wait icon, the sixteen quick buttons, skip and auto mode; it owns the
// glyph atlas and the message page and fills the engine's message-window role.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "engine/core/keys.h"
#include "engine/core/roles.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/message_page.h"
#include "engine/text/window_config.h"
#include "kit/render/image.h"

namespace tsu {

class CommandHandlers;

// A picture the window keeps: its pixels (for recolouring and snapshots) and the drawable
// copy, remade when the kit loses its drawables.
struct WindowPicture {
  std::optional<render::Image> image;
  Handle graph = kNoHandle;
  bool loaded() const { return image.has_value(); }
  Size size() const { return image ? Size{image->width, image->height} : Size{}; }
};

class MessageWindow : public MessageWindowRole, public PageHost {
 public:
  static constexpr int kButtonCount = 16;
  static constexpr int kFadeFull = 0xFFFF;

  // The message face is chosen at start-up, after the window exists.
  MessageWindow();
  ~MessageWindow() override;

  GlyphAtlas& atlas() { return atlas_; }
  MessagePage& page() { return page_; }
  const MessagePage& page() const { return page_; }

  // Role: start-up, story, input and drawing (see MessageWindowRole).
  void LoadWindowParts(EngineContext& ctx) override;
  void BuildGlyphAtlas(EngineContext& ctx, bool reuse_font_set) override;
  void ResetLayout(EngineContext& ctx) override;
  void Refresh(EngineContext& ctx) override;
  void EndPage(EngineContext& ctx) override;
  void FinishTyping(EngineContext& ctx) override;
  bool PageTyping(EngineContext&) override { return page_.IsTextAppearing(); }
  void Click(EngineContext& ctx) override;
  void Show(EngineContext& ctx, int ms) override;
  bool Buttons(EngineContext& ctx, int bits) override;
  void MouseUp(EngineContext& ctx, int bits) override;
  void MouseMove(EngineContext& ctx) override;
  bool HideAllowed(EngineContext& ctx) override;
  void QuickAction(EngineContext& ctx, int n) override { QuickButtonAction(ctx, n); }
  void BeginMessage(EngineContext& ctx, const std::string& text_sjis, int32_t colour) override;
  void SetSpeakerName(EngineContext& ctx, const std::string& name_sjis, int32_t colour) override;
  void HideNameBox(EngineContext& ctx) override;
  void RecordVoice(EngineContext&, const std::string& name) override { page_.RecordVoice(name); }
  bool Fading(EngineContext&) override { return fade_steps_ > 0; }
  bool SkipToggle(EngineContext& ctx) override;
  void Advance(EngineContext& ctx) override;
  void Draw(EngineContext& ctx) override;
  void RunTextAction(EngineContext& ctx) override;
  void DrawOver(EngineContext& ctx) override;
  void AdvanceQuickButtons(EngineContext& ctx) override;
  void DrawQuickButtons(EngineContext& ctx) override;
  void AdvanceClickWaitIcon(EngineContext& ctx) override;
  void DrawClickWaitIcon(EngineContext& ctx) override;
  Rect WindowRect(EngineContext& ctx) override;
  void Snapshot(EngineContext& ctx, render::Image& into) override;
  void RemakeGraphs(EngineContext& ctx) override;

  // PageHost: what the page asks of the window.
  bool WindowShown(EngineContext& ctx) override;
  void OpenWindowAtOnce(EngineContext& ctx) override;
  void ShowName(EngineContext& ctx, const std::string& name_sjis) override;
  void HideKeptNameBox(EngineContext& ctx) override;
  void SetAutoWait(EngineContext& ctx, int bytes) override;
  void PageClosed(EngineContext& ctx) override;

  // Operations the commands and the quick buttons reach.
  void InitWindow(EngineContext& ctx);
  // TW_MODE n; CHG_TW writes its numbers to the layout values and comes here with mode 2 and the
  // picture's name.
  void SetWindowLayout(EngineContext& ctx, int mode, const std::string& picture = {});
  void OpenWindow(EngineContext& ctx, int ms);
  void CloseWindow(EngineContext& ctx, int ms);
  void ShowName(EngineContext& ctx, const std::string& name_sjis, uint32_t colour);
  void UpdateQuickButtonHover(EngineContext& ctx);
  void QuickButtonRects(EngineContext& ctx, std::vector<Rect>& out) override;
  bool ClickQuickButtons(EngineContext& ctx);
  void QuickButtonAction(EngineContext& ctx, int k);
  // The quick-button style of the system definitions ("QB_TYPE", "QB_OM_OFS"):
  // 1 the highlight style; the hover picture's offset.
  void SetQuickButtonStyle(int type, Point hover_offset);

  // Saved games. The CHG_TW picture the window shows (empty for the configured one).
  const std::string& window_picture_name() const { return window_picture_name_; }
  // After a load: the saved layout mode and picture, the page shown whole in `colour`
  // (0xRRGGBB), the name plate, and the speaker and voices of the page's backlog record.
  void RestoreAfterLoad(EngineContext& ctx, int layout_mode, const std::string& window_picture,
                        const std::vector<std::string>& lines, uint32_t colour, const std::string& name_plate,
                        const std::string& speaker, const std::string& voices);

  // The backlog shows a page of its own in the window while the story's page stays as it
  // is underneath, frozen; null gives the window the story's page back.
  void ShowOtherPage(MessagePage* page) { other_page_ = page; }
  // The name plate, taken and put back as it was without touching the page's speaker.
  struct NamePlate {
    int state = 0;
    std::string name;
    uint32_t colour = 0xFFFFFF;
  };
  NamePlate name_plate() const { return {name_state_, name_, name_colour_}; }
  void SetNamePlate(EngineContext& ctx, const NamePlate& plate);

  // What the state dump and the tests read.
  int layout_mode() const { return layout_mode_; }
  int fade_level() const { return fade_level_; }
  int fade_steps() const { return fade_steps_; }
  int name_state() const { return name_state_; }
  const std::string& name() const { return name_; }
  int hovered_button() const { return hovered_; }
  int button_state(int k) const { return buttons_[static_cast<size_t>(k - 1)].state; }
  int button_zoom(int k) const { return buttons_[static_cast<size_t>(k - 1)].zoom; }
  int icon_frame() const { return icon_frame_; }
  bool skip_request() const { return skip_request_; }
  bool panic_shown() const { return panic_.loaded(); }
  const WindowConfig& config() const { return config_; }
  // The source of generated frames (the choice buttons' when "sys_sel" is missing).
  const render::Image& win_parts() const { return win_parts_; }
  // The choice buttons' pictures ("sys_sel", "sys_sel2"); the first is a frame from
  // "win_parts" when the title has none.
  const WindowPicture& choice_button(int n) const { return n == 2 ? choice_button2_ : choice_button_; }

 private:
  struct QuickButton {
    int state = -1;  // -1 absent, 0 normal, 1 hover, 2 active
    int zoom = 0;
    bool pressed = false;                   // shows C from the click until the mouse is up
    std::array<WindowPicture, 3> pictures;  // A normal, B hover, C active
  };
  class PanicScreen;

  // The fade's steps left; the story is held while any are.
  void SetFadeSteps(EngineContext& ctx, int steps);
  WindowPicture LoadPicture(EngineContext& ctx, const std::string& name);
  void LoadWindowPicture(EngineContext& ctx, const std::string& name);
  void DropPicture(EngineContext& ctx, WindowPicture& p);
  void MakeGraph(EngineContext& ctx, WindowPicture& p);
  void ApplyLayoutValues(EngineContext& ctx, const WindowLayoutValues& values);
  void AutoLayout(EngineContext& ctx);
  Point WindowPosition(EngineContext& ctx);
  Point ButtonBase(EngineContext& ctx);
  bool ButtonIgnored(EngineContext& ctx, int k);
  int ButtonDrawAlpha(EngineContext& ctx, int k);
  void SyncButtonStates(EngineContext& ctx);
  void StartSkipping(EngineContext& ctx);
  void ShowPanic(EngineContext& ctx);
  void AdvanceIcon();

  GlyphAtlas atlas_;
  MessagePage page_;
  MessagePage* other_page_ = nullptr;
  WindowConfig config_;

  int layout_mode_ = -1;
  std::string window_picture_name_;
  WindowPicture window_, window2_, window_face_, name_frame_, icon_strip_, panic_;
  render::Image win_parts_;
  WindowPicture choice_button_, choice_button2_;
  WindowPicture name_text_;
  std::array<QuickButton, kButtonCount> buttons_{};
  WindowPicture highlight_, highlight2_;
  bool highlight_style_ = false;
  Point hover_offset_;

  int fade_level_ = 0;
  int fade_change_ = 0;
  int fade_steps_ = 0;  // set through SetFadeSteps
  // The window as the frame's Advance found it, for the frame's draws.
  struct FrameView {
    bool shown = false;
    bool framed = false;
    Point at;
    Point text_at;
    int window_alpha = 0;
    int text_alpha = 0;
  };
  FrameView frame_view_;
  bool icon_shown_ = false;  // the frame's Advance found the click-wait icon to show
  MessagePage& ShownPage() { return other_page_ != nullptr ? *other_page_ : page_; }
  int fade_target_ = 0;

  int name_state_ = 0;  // 0 hidden, 1 shown, 2 kept until the next message
  std::string name_;
  uint32_t name_colour_ = 0xFFFFFF;

  int hovered_ = 0;
  int icon_counter_ = 0;
  int icon_step_ = 0;  // 0 … 2F − 3 with ping-pong
  int icon_frame_ = 0;

  bool skip_request_ = false;
  bool skip_all_ = false;
};

// A frame of `w` × `h` from the "win_parts" source: thirds of the source make the corners,
// tile the edges and the inside, copied without blending.
render::Image FrameFromParts(const render::Image& parts, int w, int h);

// Registers the handlers of the text and window rows (CLS, WIN_OPEN, WIN_CLOSE, TW_SET,
// TW_MODE, CHG_TW).
void RegisterTextCommands(CommandHandlers& handlers);
// The keys that press the window's quick buttons (backlog, replay, auto, quick save and
// load, hiding the window).
void RegisterMessageWindowKeys(KeyActions& keys);

}  // namespace tsu
