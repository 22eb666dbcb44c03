// The configuration screen: the player settings G46–G98 changed through controls laid out
// by the configuration's layout rectangles and the "_system" definitions, drawn from the
// title's pictures, with the character-voice page and the font chooser over it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "engine/core/screen.h"
#include "engine/screens/settings/settings_definitions.h"
#include "kit/font/font_catalog.h"
#include "kit/kit.h"
#include "kit/render/image.h"

namespace tsu {

inline constexpr int kSettingsSlotCount = 300;

// What the screen needs of the shell: the installed faces, making a face the message
// font's, and the settings store of the title.
struct SettingsHooks {
  std::function<const FontCatalog&()> fonts;
  std::function<void(const FontFace&)> set_message_face;
  std::function<void(std::string_view name, int value)> write_setting;
};

class SettingsScreen : public Screen {
 public:
  explicit SettingsScreen(SettingsHooks hooks) : hooks_(std::move(hooks)) {}

  // `how` 1: opened from a menu (no opening transition).
  bool Open(EngineContext& ctx, int how) override;
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext& ctx, int bits) override;
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
  void Update(EngineContext& ctx) override;
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;

  // Leaves the screen, keeping the changes or restoring the settings of the opening.
  void Leave(EngineContext& ctx, bool cancel);
  // Every setting of the screen back to the title's defaults.
  void Reset(EngineContext& ctx);

  // For tests and the state dump.
  struct Control {
    Rect rect;     // x1, y1 and the size
    int kind = 0;  // 0 absent, 1 button, switch or slider, 2 and 3 sliders with − and +
  };
  const Control& control(int slot) const { return controls_[static_cast<size_t>(slot)]; }
  int hovered() const { return hovered_; }
  bool character_page() const { return character_page_; }
  bool font_chooser_open() const { return chooser_.open; }
  // The screen position of a font chooser entry (name index on the current page, or one
  // of the bottom row's entries), for scripted input.
  enum class ChooserEntry { kPrevious, kNext, kBold, kSizeMinus2, kOffset0 = kSizeMinus2 + 5, kApply = kOffset0 + 3 };
  Rect ChooserNameRect(EngineContext& ctx, int index) const;
  Rect ChooserEntryRect(EngineContext& ctx, ChooserEntry entry) const;

 private:
  struct Picture {
    render::Image image;
    Handle graph = kNoHandle;
    bool loaded() const { return image.width > 0; }
  };
  struct FontChooser {
    bool open = false;
    int page = 0;
    int hovered = -1;   // name index on the page, or 100 + bottom entry
    int selected = -1;  // index into the names
    int saved_bold = 0, saved_adj = 0, saved_y_adj = 0;
  };

  void LoadPictures(EngineContext& ctx);
  void FreePictures(EngineContext& ctx);
  void LayOutControls(EngineContext& ctx);
  bool SlotActive(int slot) const;
  int SliderValueFromMouse(int slot, int side, int current, int mouse_x) const;
  // The value a slider shows, or nullopt when the slot is not a slider.
  std::optional<int> SliderValue(EngineContext& ctx, int slot) const;
  bool Lit(EngineContext& ctx, int slot) const;
  void ClickSlot(EngineContext& ctx, int slot, int side, bool dragging);
  void SetLinkedCharacterVolumes(EngineContext& ctx, int entry, int value);
  void SetLinkedVoiceBits(EngineContext& ctx, int entry, bool off);
  void PlayVoiceTest(EngineContext& ctx, const std::string& name);
  void PlayVolumeTest(EngineContext& ctx, int test);
  void DrawSample(EngineContext& ctx, Point o);
  void DrawKnob(EngineContext& ctx, Point o, int slot, int value);

  void OpenFontChooser(EngineContext& ctx);
  void CloseFontChooser(EngineContext& ctx, bool apply);
  Rect ChooserPanel(EngineContext& ctx) const;
  int ChooserHit(EngineContext& ctx) const;
  void ChooserClick(EngineContext& ctx, int bits);
  void DrawFontChooser(EngineContext& ctx, Point o);

  SettingsHooks hooks_;
  bool definitions_read_ = false;
  SettingsDefinitions defs_;
  std::array<Control, kSettingsSlotCount> controls_{};
  Picture base_, on_, knob_, hover_, sample_, voice_base_, voice_on_, voice_hover_;
  std::array<Picture, 10> hover_images_;
  bool open_ = false;
  bool character_page_ = false;
  bool dragging_ = false;
  int hovered_ = 0;  // slot + 1, 0 for none
  int side_ = 0;     // 1 the − button, 2 the + button of the hovered slider
  int click_lock_ = 0;
  int sample_frames_ = 0;
  std::array<int32_t, 100> saved_globals_{};
  int saved_screen_mode_ = 0;
  FontChooser chooser_;
};

}  // namespace tsu
