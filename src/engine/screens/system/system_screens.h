// The system screens over every other screen: the right-click menu (a popup, or a bar along
// the top in the full-screen modes), the yes/no panel with its notice and name entry, the
// system messages, the window menu's items, the three screen modes and the openers of the
// sub-screens.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/rect.h"
#include "engine/core/keys.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "kit/handle_table.h"
#include "kit/render/image.h"

namespace tsu {

class CaptionAtlas;
class CommandHandlers;
class ScreenStack;
class SettingsStore;

// The texts of the panels, by their "_sys_mes" keys.
enum class SystemMessage {
  kExit,
  kEndReplay,
  kTitle,
  kLoad,
  kSaved,
  kQuickLoad,
  kQuickSaved,
  kDelete,
  kOverwriteCopy,
  kOverwriteSave,
  kChangeName,
  kCannotSave,
};
inline constexpr int kSystemMessageCount = 12;

// The "_sys_mes" keys and their built-in texts (UTF-8), in SystemMessage order.
struct SystemMessageDefault {
  const char* key;
  const char* text_utf8;
};
const std::array<SystemMessageDefault, kSystemMessageCount>& SystemMessageDefaults();

// Splits a panel text at "\n" (also "\N": definition lines are upper-cased).
std::vector<std::string> PanelTextLines(const std::string& text_sjis);
// True when every character of the name is double-byte (the name entry takes no other).
bool AllDoubleByte(const std::string& sjis);

class SystemScreens : public SystemScreensRole {
 public:
  SystemScreens();
  ~SystemScreens() override;

  // Puts the menu and the panel screens on their layers.
  void RegisterScreens(ScreenStack& screens);

  // Role.
  void ReadSystemDefinitions(EngineContext& ctx) override;
  void OpenConfirmation(EngineContext& ctx, ConfirmKind kind) override { AskConfirmation(ctx, kind, {}, {}); }
  void AskConfirmation(EngineContext& ctx, ConfirmKind kind, const std::string& text_sjis,
                       std::function<void(EngineContext&)> on_yes) override;
  void SetScreenMode(EngineContext& ctx, int mode) override { ChangeScreenMode(ctx, mode); }
  void OpenSaveScreen(EngineContext& ctx, bool load) override;
  void OpenSettingsScreen(EngineContext& ctx) override;
  void OpenBacklog(EngineContext& ctx, bool panel) override;
  // G56 0 (the configuration's default) picks the panel, 1 the window stepping back.
  bool BacklogPanelSelected(EngineContext& ctx) override;
  void ClearBacklog(EngineContext& ctx) override;
  bool SystemMenuOpen(EngineContext&) override { return menu_style_ != 0; }
  void ReenableSystemMenu(EngineContext& ctx) override { UpdateMenuItems(ctx, 0); }

  // The name entry of SETNAME: `text` (empty: "CONFIRM_CHANGE_NAME") edits name n (0–3).
  void OpenNameEntry(EngineContext& ctx, const std::string& text_sjis, int n);
  // The screen mode; false when the display mode could not be had (window mode stays).
  bool ChangeScreenMode(EngineContext& ctx, int mode);
  void BuildWindowMenu(EngineContext& ctx, bool with_items);
  // Context 0 normal, 1 as 0 without saving, 2 the load screen open, 3 another system screen.
  void UpdateMenuItems(EngineContext& ctx, int context);
  void StoreNames(EngineContext& ctx);

  // Panel (kind none when closed).
  bool PanelMouseDown(EngineContext& ctx, int bits);
  void PanelMouseMove(EngineContext& ctx);
  void PanelFrame(EngineContext& ctx, FramePass pass);
  void ClosePanel(EngineContext& ctx);
  // System menu.
  bool MenuClick(EngineContext& ctx, int bits);
  void MenuMouseMove(EngineContext& ctx);
  void DrawMenu(EngineContext& ctx);
  void CloseMenu(EngineContext& ctx);
  // The enabled items of the open menu, and the panel's buttons (game pixels).
  void MenuControls(std::vector<Rect>& out) const;
  // The caption of the hovered menu item (Shift-JIS), empty when none is.
  std::string HoveredMenuCaption(EngineContext& ctx) const {
    return menu_style_ != 0 && menu_hovered_ != 0 ? MenuCaption(ctx, menu_hovered_) : std::string();
  }
  void PanelControls(std::vector<Rect>& out) const;

  // What the state dump and the tests read.
  const std::string& message(SystemMessage m) const { return messages_[static_cast<size_t>(m)]; }
  const std::string& panel_text() const { return panel_.text; }
  int panel_hovered() const { return panel_.hovered; }
  Point yes_button() const { return panel_.yes_at; }
  Point no_button() const { return panel_.no_at; }
  int menu_style() const { return menu_style_; }  // 0 closed, 1 popup, 2 top bar
  int menu_hovered() const { return menu_hovered_; }
  bool menu_item_enabled(int item) const { return menu_enabled_[static_cast<size_t>(item - 1)]; }
  Rect menu_rect() const { return menu_rect_; }
  Size fullscreen_mode() const { return fullscreen_mode_; }

 private:
  struct PanelPicture {
    Handle graph = kNoHandle;
    Size size;
  };
  struct Panel {
    ConfirmKind kind = ConfirmKind::None;
    std::string text;
    std::function<void(EngineContext&)> on_yes;
    PanelPicture back, panel, yes, yes_hover, no, no_hover, ok, ok_hover, message;
    bool message_is_picture = false;
    Point origin, yes_at, no_at;
    Size button;
    int counter = 0;
    bool opening = false;
    bool blinking = false;
    int hovered = 0;  // 1 yes, 2 no or OK
    Handle input = kNoHandle;
    int name_index = 0;
    std::string name_copy;
    // Frames left of the line that says why the last name was not taken.
    int refusal_frames = 0;
  };

  bool OpenPanel(EngineContext& ctx, ConfirmKind kind, const std::string& text_sjis);
  PanelPicture LoadPanelPicture(EngineContext& ctx, const std::string& name);
  void MakeMessagePicture(EngineContext& ctx);
  void DropPicture(EngineContext& ctx, PanelPicture& p);
  void Yes(EngineContext& ctx);
  void NameEntryFrame(EngineContext& ctx, FramePass pass);
  void DrawPanel(EngineContext& ctx, int alpha);
  void AcceptName(EngineContext& ctx);
  void StartTextInput(EngineContext& ctx);
  bool OnButton(EngineContext& ctx, Point at) const;
  std::string MessageFor(ConfirmKind kind) const;

  void OpenPopup(EngineContext& ctx);
  void RedrawMenu(EngineContext& ctx);
  int MenuItemAt(EngineContext& ctx) const;
  int MenuItemCount() const;
  std::string MenuCaption(EngineContext& ctx, int item) const;
  void WriteScreenMode(EngineContext& ctx);
  std::optional<Size> ChooseFullScreenMode(EngineContext& ctx) const;

  std::array<std::string, kSystemMessageCount> messages_;
  Point message_picture_offset_;
  bool message_picture_centred_ = false;
  Panel panel_;

  int menu_style_ = 0;
  int menu_hovered_ = 0;
  std::array<bool, 6> menu_enabled_{};
  Rect menu_rect_;
  Handle menu_graph_ = kNoHandle;
  int menu_context_ = 0;
  Size fullscreen_mode_;
};

// Registers the handlers of SETNAME and CONFIG.
void RegisterSystemScreenCommands(CommandHandlers& handlers);
// The key that maximizes the window and back.
void RegisterSystemScreenKeys(KeyActions& keys);

}  // namespace tsu
