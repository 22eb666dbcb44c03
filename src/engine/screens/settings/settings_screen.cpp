// The configuration screen: opening and leaving, the controls' hover, clicks and drags,
// their effects on the player settings, and the drawing of the layers, knobs, sample and
// hover images.
#include "engine/screens/settings/settings_screen.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/values.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"

namespace tsu {

namespace {

// The player settings the screen changes, by their names in values.h. The classic layout's
// volumes are G90..G94 from kMasterVolume and its mutes G95..G98 from kMusicMute.
using GlobalValue::kBacklogPresentation, GlobalValue::kCharacterVolumes, GlobalValue::kCodeVoicesOff,
    GlobalValue::kFilterVoicesOff, GlobalValue::kInstantText, GlobalValue::kMasterMute, GlobalValue::kMasterVolume,
    GlobalValue::kMusicMute, GlobalValue::kNoSecondVoiceArchive, GlobalValue::kOptionGroups,
    GlobalValue::kRightClickAction, GlobalValue::kSliderMutes, GlobalValue::kSliderVolumes,
    GlobalValue::kSlot233Setting, GlobalValue::kSlot31Switch, GlobalValue::kSoundWhileInactive,
    GlobalValue::kVoicesContinueAfterClick;

// MouseMove and MouseDown ignore input while click_lock_ is above zero, and Update takes one off
// per call, so a mode change is followed by ten updates without clicks.
constexpr int kScreenModeLockFrames = 10;
constexpr int kButtonStep = 16;
// The sample text starts again after this many updates. At text speed 0 a character takes 17
// updates, so the 14 characters of the sample need 238 and still complete within the 240.
constexpr int kSamplePeriodFrames = 240;

// The font chooser's overlay.
constexpr int kChooserColumns = 3, kChooserRows = 16, kColumnWidth = 200, kRowHeight = 20;
// 3 columns of 16 rows give 48 names. ChooserHit tells names from entries by adding 100 to the
// latter, so this must stay at or below 100.
constexpr int kChooserPerPage = kChooserColumns * kChooserRows;
constexpr int kChooserMargin = 10;
// Counts on kApply being the last enumerator; the hit test, the drawing loop and the label array
// take their size from here.
constexpr int kChooserEntryCount = static_cast<int>(SettingsScreen::ChooserEntry::kApply) + 1;
constexpr render::Pixel kCurrentFace = 0xFF00FF00u, kHoveredFace = 0xFFFFFF00u, kPlainFace = 0xFFD0D0D0u;

// --- The control table ---------------------------------------------------------------
// Every slot's effect: what a click does, what lights it, whether it plays the click
// sound and what must follow a change. Drawing (Lit, SliderValue) and clicking
// (ClickSlot) read the same rows.

enum class SlotKind : uint8_t {
  kNothing,            // only the click sound
  kScreenMode,         // SetScreenMode(slot); clicks are locked for a few frames
  kChoice,             // G = the slot's place in its run (or in its group of `group`)
  kToggle,             // G between 0 and 1; lit when G = `lit`
  kSlider,             // G from the mouse or the − and + buttons
  kSpeedButton,        // G = the speed of the "TEXT_SPD" or "AUTO_SPD" button
  kCodeVoiceSwitch,    // toggles bit (slot − first) of G
  kFilterVoiceSwitch,  // entry (slot − first) / 2 of the voice filters: odd slots off, even on
  kSliderMute,         // slider (slot − first) / 2 muted by odd slots, unmuted by even ones
  kFirstVoiceTest,     // the voice test of voice filter 0 ("CV_TEST" without a name)
  kFilterVoiceTest,    // the voice test of voice filter (slot − first)
  kVolumeTest,         // the slider layout's five tests
  kEffectTest,
  kLoopTest,
  kFontChooser,
  kPage,  // the main page and the character-voice page
  kLeave,
  kCancel,
  kReset,
  kLeaveToTitle,
  kLeaveToExit,
};

// What follows a click's change.
enum class Then : uint8_t { kNothing, kVolumes, kLinkedVolumes, kMutes, kWindow, kInstantTextSpeed };
// When a slider's knob is drawn.
enum class Shown : uint8_t { kAlways, kWithoutAutoButtons, kWithoutTextButtons, kWithRecolourSwitch };

// A marker outside the 0 and 1 a toggle takes. Lit replaces it with default_mute when it compares,
// because the table is constexpr and the configuration is known only at run time.
constexpr int kLitWhenMuted = -1;  // a mute switch is lit when it equals the configuration's mute value

// How a row's slots behave beyond their kind and setting.
struct SlotTraits {
  // 0 keeps the whole run on one setting. It may be negative: slots 84 to 86 use -1, so slot 86
  // changes the setting two places below that of slot 84.
  int g_step = 0;  // how the setting moves from slot to slot (a run of sliders or toggles)
  // With 4, slots 48 to 63 drive four settings of four choices each.
  int group = 0;   // kChoice: slots per setting (0: the whole run is one setting)
  int lit = 0;     // kToggle
  Then then = Then::kNothing;
  // Played by ClickSlot before the change takes effect, and not repeated while a slider is
  // dragged.
  bool sound = false;  // the click sound (SystemSound::kAccept)
  Shown shown = Shown::kAlways;
};

// Both ends are inclusive, so a single control has first equal to last.
struct SlotRow {
  int first, last;
  SlotKind kind;
  int g;  // the setting of the first slot
  SlotTraits traits;
};

constexpr SlotRow Row(int first, int last, SlotKind kind, int g = 0, SlotTraits traits = {}) {
  return {first, last, kind, g, traits};
}

using K = SlotKind;
// RowOf builds its index from these rows. They must not overlap, since a later row would take over
// the slot, and no last may reach kSettingsSlotCount, since the index is filled without a range
// check. The order of the rows has no other effect.
constexpr std::array kSlotRows = {
    Row(0, 2, K::kScreenMode, 0, {.sound = true}),
    Row(3, 4, K::kChoice, kInstantText, {.then = Then::kInstantTextSpeed, .sound = true}),
    Row(5, 6, K::kChoice, GlobalValue::kShortEffectsWhileSkipping, {.sound = true}),
    Row(7, 8, K::kChoice, kVoicesContinueAfterClick, {.sound = true}),
    Row(9, 10, K::kChoice, GlobalValue::kLowMemory, {.sound = true}),
    Row(11, 13, K::kChoice, GlobalValue::kSkipFollowsReadMarks, {.sound = true}),
    Row(14, 18, K::kChoice, kRightClickAction, {.sound = true}),
    Row(19, 22, K::kToggle, kMusicMute, {.g_step = 1, .lit = kLitWhenMuted, .then = Then::kMutes, .sound = true}),
    Row(23, 27, K::kSlider, kMasterVolume, {.g_step = 1, .then = Then::kVolumes, .sound = true}),
    Row(28, 28, K::kFirstVoiceTest),
    Row(29, 29, K::kSlider, GlobalValue::kWindowOpacity, {.sound = true}),
    Row(30, 30, K::kFontChooser, 0, {.sound = true}),
    Row(31, 31, K::kToggle, kSlot31Switch, {.lit = 1, .sound = true}),
    Row(32, 47, K::kCodeVoiceSwitch, kCodeVoicesOff, {.sound = true}),
    Row(48, 63, K::kChoice, kOptionGroups, {.group = 4, .sound = true}),
    Row(64, 64, K::kLeave),
    Row(65, 65, K::kCancel),
    Row(66, 66, K::kReset, 0, {.sound = true}),
    Row(67, 67, K::kLeaveToTitle, 0, {.sound = true}),
    Row(68, 68, K::kLeaveToExit, 0, {.sound = true}),
    Row(69, 70, K::kLeave, 0, {.sound = true}),
    Row(71, 71, K::kSlider, GlobalValue::kAutoSpeed, {.sound = true, .shown = Shown::kWithoutAutoButtons}),
    Row(72, 72, K::kToggle, kNoSecondVoiceArchive, {.lit = 0, .sound = true}),
    Row(73, 74, K::kChoice, GlobalValue::kShowReadColour, {.sound = true}),
    Row(75, 76, K::kChoice, GlobalValue::kSkipThroughChoices, {.sound = true}),
    Row(77, 78, K::kChoice, kBacklogPresentation, {.sound = true}),
    Row(79, 80, K::kChoice, kSoundWhileInactive, {.sound = true}),
    Row(81, 81, K::kSlider, GlobalValue::kTextSpeed, {.sound = true, .shown = Shown::kWithoutTextButtons}),
    Row(82, 82, K::kNothing, 0, {.sound = true}),  // the message-window sample
    Row(83, 83, K::kToggle, GlobalValue::kWindowRecolour, {.lit = 0, .then = Then::kWindow, .sound = true}),
    Row(84, 86, K::kSlider, GlobalValue::kWindowRed,
        {.g_step = -1, .then = Then::kWindow, .sound = true, .shown = Shown::kWithRecolourSwitch}),
    Row(87, 87, K::kEffectTest),
    Row(88, 88, K::kLoopTest),
    Row(89, 89, K::kPage),
    Row(90, 94, K::kSpeedButton, GlobalValue::kTextSpeed),
    Row(95, 99, K::kSpeedButton, GlobalValue::kAutoSpeed),
    Row(100, 131, K::kSlider, kCharacterVolumes, {.g_step = 1, .then = Then::kLinkedVolumes}),
    Row(132, 163, K::kFilterVoiceTest),
    Row(164, 227, K::kFilterVoiceSwitch, kFilterVoicesOff, {.sound = true}),
    Row(228, 229, K::kChoice, GlobalValue::kCursorToDefault, {.sound = true}),
    Row(230, 230, K::kToggle, kMasterMute, {.lit = kLitWhenMuted, .then = Then::kMutes, .sound = true}),
    Row(231, 232, K::kChoice, GlobalValue::kNoAnimations, {.sound = true}),
    Row(233, 233, K::kChoice, kSlot233Setting, {.sound = true}),
    Row(234, 239, K::kNothing, 0, {.sound = true}),
    Row(240, 249, K::kSlider, kSliderVolumes, {.g_step = 1, .then = Then::kVolumes, .sound = true}),
    Row(250, 269, K::kSliderMute, kSliderMutes, {.then = Then::kMutes, .sound = true}),
    Row(270, 274, K::kVolumeTest),
};

// Finds the row through a table from slot to row number that is built once, on the first call. The
// result is null for a number outside the slots and for a slot that no row covers, so callers test
// it before use.
const SlotRow* RowOf(int slot) {
  static const std::array<int8_t, kSettingsSlotCount> index = [] {
    std::array<int8_t, kSettingsSlotCount> rows{};
    // 0 is a valid row number, so slots without a row need -1 to be told apart from the first row.
    rows.fill(-1);
    for (size_t i = 0; i < kSlotRows.size(); ++i) {
      for (int s = kSlotRows[i].first; s <= kSlotRows[i].last; ++s)
        rows[static_cast<size_t>(s)] = static_cast<int8_t>(i);
    }
    return rows;
  }();
  // Must come before the lookup: a negative slot cast to size_t would index far past the array.
  if (slot < 0 || slot >= kSettingsSlotCount) return nullptr;
  const int i = index[static_cast<size_t>(slot)];
  return i < 0 ? nullptr : &kSlotRows[static_cast<size_t>(i)];
}

bool IsSlider(int slot) {
  const SlotRow* row = RowOf(slot);
  return row && row->kind == SlotKind::kSlider;
}

// The setting a slot of the row changes.
int SettingOf(const SlotRow& row, int slot) {
  const int place = slot - row.first;
  // Slot 53 is place 5 of the run from 48 in groups of 4, so it changes kOptionGroups + 1. Slot 25
  // is place 2 of the run from 23 with step 1, so it changes kMasterVolume + 2.
  return row.traits.group > 0 ? row.g + place / row.traits.group : row.g + place * row.traits.g_step;
}
// The value a kChoice slot gives its setting.
int ChoiceOf(const SlotRow& row, int slot) {
  const int place = slot - row.first;
  // Slot 53 gives 5 % 4 = 1, the second choice of its group. Slot 13, in the ungrouped run from
  // 11, gives 2.
  return row.traits.group > 0 ? place % row.traits.group : place;
}

// A slider's setting as the screen reads it: a saved value of any size (a damaged save)
// shows and moves as the nearest end.
int SliderSetting(Variables& v, int g) { return std::clamp(v.G(g), 0, 255); }

// Returns a reference, so the same call reads and assigns. The value is not clamped here; code
// that needs 0 to 255 clamps it itself.
int32_t& G(EngineContext& ctx, int i) { return ctx.vars().G(i); }

}  // namespace

// --- Pictures ------------------------------------------------------------------------

void SettingsScreen::LoadPictures(EngineContext& ctx) {
  // The picture is emptied before the attempt, so a failed load leaves it unloaded and not showing
  // an older image. Emptying does not go through DeleteGraph, which is why Open calls FreePictures
  // before LoadPictures.
  auto load = [&](Picture& p, const std::string& name, bool report) {
    p = {};
    std::optional<render::Image> image;
    if (ctx.archives()) image = ctx.archives()->LoadPictureFromArchives(name);
    if (image) {
      p.image = std::move(*image);
      // The image is kept beside its graph because the knob's width and height are needed later
      // for drawing and for turning the mouse position into a value.
      p.graph = ctx.kit().MakeGraph(p.image);
    } else if (report) {
      ctx.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:") + name + Sjis(" がない"));
    }
  };
  load(base_, "sys_cfg1", true);
  // Open treats a missing base as a failure to open, so there is no point in loading or reporting
  // the rest.
  if (!base_.loaded()) return;
  load(on_, "sys_cfg2", true);
  // The knob picture is needed only when volume_knob is 0. Otherwise the bars are cut from the lit
  // picture, and a missing knob is no error.
  load(knob_, "sys_cfg3", defs_.volume_knob == 0);
  // Optional: without it Draw marks the hovered control with the lit picture at half strength.
  load(hover_, "sys_cfg4", false);
  load(sample_, "sys_cfg_sample", false);
  // The files are numbered from 1 and the array from 0, so "CFG_OM1" goes to index 0. Draw
  // subtracts 1 from a hover image's number for the same reason.
  for (size_t i = 0; i < hover_images_.size(); ++i) load(hover_images_[i], "CFG_OM" + std::to_string(i + 1), false);
  if (defs_.has_filter_page) {
    load(voice_base_, "sys_pv1", false);
    load(voice_on_, "sys_pv2", false);
    load(voice_hover_, "sys_pv4", false);
  }
}

// Deletes the graphs and then empties the pictures, so a later call does not pass on a handle that
// has already been deleted. Open relies on this, as it frees before it loads.
void SettingsScreen::FreePictures(EngineContext& ctx) {
  for (Picture* p : {&base_, &on_, &knob_, &hover_, &sample_, &voice_base_, &voice_on_, &voice_hover_}) {
    ctx.kit().DeleteGraph(p->graph);
    *p = {};
  }
  for (Picture& p : hover_images_) {
    ctx.kit().DeleteGraph(p.graph);
    p = {};
  }
}

// --- Controls ------------------------------------------------------------------------

void SettingsScreen::LayOutControls(EngineContext& ctx) {
  // Rectangles from the configuration are laid first and entries of the definitions then replace
  // them, so defs_ must be filled before this runs. A control's kind is 0 when absent, 1 when
  // plain, and 2 or 3 when it is a slider with - and + buttons.
  const EngineConfiguration& config = ctx.config();
  for (int slot = 0; slot < kSettingsSlotCount; ++slot) {
    const LayoutRect& lr = config.layout_rects[static_cast<size_t>(slot)];
    // Slots without a valid rectangle are reset too, so nothing of an earlier layout stays behind
    // when the screen opens again.
    controls_[static_cast<size_t>(slot)] = lr.valid ? Control{lr.rect, 1} : Control{};
  }
  auto put = [&](int slot, Rect r) {
    // An empty rectangle is skipped, which leaves whatever the configuration gave the slot.
    if (r.w > 0 && r.h > 0) controls_[static_cast<size_t>(slot)] = {r, 1};
  };
  const SettingsDefinitions& d = defs_;
  for (size_t i = 0; i < d.text_speed.size(); ++i) put(90 + static_cast<int>(i), d.text_speed[i].rect);
  for (size_t i = 0; i < d.auto_speed.size(); ++i) put(95 + static_cast<int>(i), d.auto_speed[i].rect);
  if (d.has_filter_page) put(89, d.filter_page);
  for (int k = 0; k < kVoiceFilterCount; ++k) {
    const SettingsDefinitions::Filter& f = d.filters[static_cast<size_t>(k)];
    // Linked entries get no controls of their own; they change along with the entry they name,
    // through SetLinkedCharacterVolumes and SetLinkedVoiceBits.
    if (!f.used || f.linked >= 0) continue;
    // Moves a rectangle shared by the entries to this entry's place: with the entry at (40, 100),
    // one at (10, 5) lands at (50, 105) with its size unchanged.
    auto at = [&](Rect r) { return Rect{f.at.x + r.x, f.at.y + r.y, r.w, r.h}; };
    if (d.has_filter_volume) put(100 + k, at(d.filter_volume));
    if (d.has_filter_test) put(132 + k, at(d.filter_test));
    if (d.has_filter_button) {
      const Rect off = d.filter_button;
      // The even slot is the "on" button and the odd one the "off" button, and both have the size
      // of the "off" rectangle. Entry 3 gets slots 170 and 171.
      put(164 + 2 * k, at({d.filter_button_on.x, d.filter_button_on.y, off.w, off.h}));
      put(165 + 2 * k, at(off));
    }
  }
  for (int n = 0; n < kSliderCount; ++n) {
    const SettingsDefinitions::Slider& s = d.sliders[static_cast<size_t>(n)];
    if (!s.used) continue;
    put(240 + n, {s.at.x, s.at.y, d.bar_size.w, d.bar_size.h});
    // The mute positions are used as given, not as offsets from the slider. Slider 2 has its bar
    // in slot 242 and its mute buttons in slots 254 and 255.
    put(250 + 2 * n, {s.mute_off.x, s.mute_off.y, d.mute_size.w, d.mute_size.h});
    put(251 + 2 * n, {s.mute_on.x, s.mute_on.y, d.mute_size.w, d.mute_size.h});
  }
  for (int t = 0; t < kVolumeTestCount; ++t) {
    const SettingsDefinitions::VolumeTest& test = d.tests[static_cast<size_t>(t)];
    if (test.used) put(270 + t, {test.at.x, test.at.y, d.test_size.w, d.test_size.h});
  }
  // Comes last because put resets a control's kind to 1. Without a button size the sliders stay
  // plain and are moved on the bar alone.
  if (d.button_size.w > 0 && d.button_size.h > 0) {
    for (int slot : {23, 24, 25, 26, 27, 29, 71, 81}) {
      // Only controls that were laid out are changed, since a kind above 0 would bring an absent
      // slot to life with an empty rectangle.
      if (controls_[static_cast<size_t>(slot)].kind != 0) controls_[static_cast<size_t>(slot)].kind = 2;
    }
    if (d.has_filter_volume) {
      for (int slot = 100; slot <= 131; ++slot) {
        if (controls_[static_cast<size_t>(slot)].kind != 0) controls_[static_cast<size_t>(slot)].kind = 3;
      }
    }
  }
}

bool SettingsScreen::SlotActive(int slot) const {
  if (controls_[static_cast<size_t>(slot)].kind == 0) return false;
  // Without a character-voice page there is nothing to switch, so whatever is laid out is active
  // at once.
  if (!defs_.has_filter_page) return true;
  const bool voice_slot = (slot >= 100 && slot <= 226) || slot == 89;
  // Slot 89 passes on both pages, which is what lets the page button lead back to the main page.
  return character_page_ ? voice_slot : (slot < 100 || slot > 226);
}

int SettingsScreen::SliderValueFromMouse(int slot, int side, int current, int mouse_x) const {
  // The buttons step from the current value and stop at the ends: 10 goes down to 0 and 250 goes
  // up to 255.
  if (side == 1) return std::max(0, current - kButtonStep);
  if (side == 2) return std::min(255, current + kButtonStep);
  const Rect r = controls_[static_cast<size_t>(slot)].rect;
  // A bar has no knob, so its whole width counts. With a knob, half its width is taken off at both
  // ends so that the knob's centre follows the mouse.
  const int k = defs_.volume_knob == 0 ? knob_.image.width : 0;
  const int x1 = r.x, x2 = r.x + r.w;
  if (mouse_x < x1 + k / 2) return 0;
  // The second test also catches a slider no wider than its knob, and must stand before the
  // division below, whose divisor would then be zero or negative.
  if (mouse_x >= x2 - k / 2 || x2 - x1 - k <= 0) return 255;
  // For a slider at x 100, 220 wide, with a knob of 20, the mouse at 210 gives (210 - 100 - 10) *
  // 255 / 200 = 127.
  return std::clamp((mouse_x - x1 - k / 2) * 255 / (x2 - x1 - k), 0, 255);
}

std::optional<int> SettingsScreen::SliderValue(EngineContext& ctx, int slot) const {
  const SlotRow* row = RowOf(slot);
  if (!row || row->kind != SlotKind::kSlider) return std::nullopt;
  // A speed slider gives up its knob once there are speed buttons for the same setting, and the
  // colour sliders show theirs only when the recolour switch in slot 83 is laid out. Draw skips
  // the knob on an empty result; clicks do not look at this.
  if ((row->traits.shown == Shown::kWithoutAutoButtons && !defs_.auto_speed.empty()) ||
      (row->traits.shown == Shown::kWithoutTextButtons && !defs_.text_speed.empty()) ||
      (row->traits.shown == Shown::kWithRecolourSwitch && controls_[83].kind == 0)) {
    return std::nullopt;
  }
  return SliderSetting(ctx.vars(), SettingOf(*row, slot));
}

// Compared without adding to the saved value, which a damaged save may hold at any size.
bool SettingsScreen::Lit(EngineContext& ctx, int slot) const {
  const SlotRow* row = RowOf(slot);
  if (!row) return false;
  // Read before the kind is known. Rows without a setting have g = 0, and their cases ignore the
  // value.
  const int32_t value = ctx.vars().G(SettingOf(*row, slot));
  const int place = slot - row->first;
  switch (row->kind) {
    case SlotKind::kScreenMode:
      // The slot numbers 0 to 2 serve as the screen modes themselves, here and in ClickSlot.
      return ctx.shell().screen_mode == slot;
    case SlotKind::kChoice:
      return value == ChoiceOf(*row, slot);
    case SlotKind::kSpeedButton:
      return value == place;
    case SlotKind::kToggle:
      return value == (row->traits.lit == kLitWhenMuted ? ctx.config().default_mute : row->traits.lit);
    case SlotKind::kCodeVoiceSwitch: {
      // The shift binds tighter than the &, so this tests one bit: slot 34 is place 2 and looks at
      // the bit worth 4.
      const bool set = (value >> place & 1) != 0;
      // A set bit stands for a voice switched off, so the switch is normally lit while its bit is
      // clear; filter_reverse turns this round.
      return defs_.filter_reverse != 0 ? set : !set;
    }
    case SlotKind::kFilterVoiceSwitch:
      // One button of a pair is lit at any time: the odd one when the entry's bit is set, the even
      // one when it is clear. Slots 170 and 171 are places 6 and 7, and both look at bit 3.
      return (slot % 2 == 1) == ((value >> (place / 2) & 1) != 0);
    case SlotKind::kSliderMute: {
      const int n = place / 2;
      const bool muted = (value >> n & 1) != 0;
      return place == (muted ? 2 * n : 2 * n + 1);
    }
    default:
      // Sliders, tests and command buttons are never lit; a slider shows its state through
      // DrawKnob instead.
      return false;
  }
}

// --- Opening and leaving -------------------------------------------------------------

bool SettingsScreen::Open(EngineContext& ctx, int how) {
  ShellState& sh = ctx.shell();
  if (sh.playback_state == 1) return false;
  // The flag is set before the attempt, so the definitions are asked for once. If that load fails,
  // defs_ keeps its defaults for later openings as well.
  if (!definitions_read_) {
    definitions_read_ = true;
    if (ctx.interpreter().LoadDefinition("_system"))
      defs_ = ReadSettingsDefinitions(ctx.interpreter().slot(1).image.strings);
  }
  FreePictures(ctx);
  LoadPictures(ctx);
  if (!base_.loaded()) {
    // Without its base the screen would draw whatever lies behind it: it stays closed.
    FreePictures(ctx);
    return false;
  }
  (void)how;
  if (ctx.vars().S(SystemValue::kWindowShown) == 0) ctx.roles().message_window().Show(ctx, 0);
  ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kOpen);
  // Takes over the script's variables before the copy below is made, so those of these settings
  // that lie within G0 to G99 are saved with the script's current values. A variable number of 0
  // means that the group is not tied to a variable.
  for (int k = 0; k < 4; ++k) {
    const int var = ctx.config().option_variables[static_cast<size_t>(k)];
    if (var != 0) G(ctx, kOptionGroups + k) = ctx.vars().V(var);
  }
  // This copy is what a cancel restores. It covers G0 to G99; a setting stored at a higher index
  // keeps its change after a cancel.
  for (int i = 0; i < 100; ++i) saved_globals_[static_cast<size_t>(i)] = G(ctx, i);
  // The screen mode lives in the shell and not among the globals, so it needs a copy of its own.
  saved_screen_mode_ = sh.screen_mode;
  LayOutControls(ctx);
  sh.sub_screen = SubScreen::Settings;
  open_ = true;
  character_page_ = false;
  dragging_ = false;
  // hovered_ holds the slot plus 1, so 0 can mean that nothing is under the mouse even though slot
  // 0 exists.
  hovered_ = side_ = 0;
  click_lock_ = 0;
  sample_frames_ = 0;
  chooser_ = {};
  return true;
}

// Shared end of the accepting, cancelling and leave-to-title or exit controls and of a right
// click. The settings have been changing live, so accepting only has to store them, while a cancel
// must put the old ones back and apply them again.
void SettingsScreen::Leave(EngineContext& ctx, bool cancel) {
  SoundRole& sound = ctx.roles().sound();
  FreePictures(ctx);
  chooser_ = {};
  open_ = false;
  dragging_ = false;
  ctx.shell().sub_screen = SubScreen::None;
  if (hooks_.write_setting) hooks_.write_setting("SOUND_GLOBAL", G(ctx, kSoundWhileInactive));
  ctx.config().sound_global = G(ctx, kSoundWhileInactive);
  if (cancel) {
    sound.PlaySystemSound(ctx, SystemSound::kCancel);
    for (int i = 0; i < 100; ++i) G(ctx, i) = saved_globals_[static_cast<size_t>(i)];
    // Switching the mode is skipped when it has not changed, so an ordinary cancel does not set
    // the display up anew.
    if (ctx.shell().screen_mode != saved_screen_mode_)
      ctx.roles().system_screens().SetScreenMode(ctx, saved_screen_mode_);
    // Writing the globals back does not reach the sound by itself, so volumes and mutes are
    // applied once more.
    sound.ApplyVolumes(ctx);
    sound.ApplyMuteSettings(ctx);
  } else {
    sound.PlaySystemSound(ctx, SystemSound::kDecide);
    // Stored on the accepting path alone; after a cancel the configuration still holds the earlier
    // mode.
    if (hooks_.write_setting) hooks_.write_setting("CFG_SCR", ctx.shell().screen_mode);
    ctx.config().screen_mode = ctx.shell().screen_mode;
  }
  // The way back of the copy made in Open. It comes after a cancel has restored the globals, so
  // the script gets the final values, cut down to 16 bits.
  for (int k = 0; k < 4; ++k) {
    const int var = ctx.config().option_variables[static_cast<size_t>(k)];
    if (var != 0) ctx.vars().V(var) = static_cast<int16_t>(G(ctx, kOptionGroups + k));
  }
  // The state is read before any sound is started again, and the background voices and the loop
  // are then restarted from it. An empty loop name starts nothing.
  const SoundSaveState playing = sound.SaveState(ctx);
  sound.PlayBackgroundVoices(ctx, playing.background_voice);
  if (!playing.loop_effect.empty()) sound.PlayLoopEffect(ctx, playing.loop_effect, 0);
  sound.StopVoice(ctx);
  sound.StopEffect(ctx);
  // Comes last, when the globals and the script's variables hold their final values.
  ctx.roles().saves().WriteSystemData(ctx, true);
}

// Drops the screen without the work of Leave: no sound, nothing restored or stored, and the
// shell's sub_screen stays as it is. Does nothing when the screen is not open.
void SettingsScreen::Close(EngineContext& ctx) {
  if (!open_) return;
  FreePictures(ctx);
  chooser_ = {};
  open_ = false;
}

// Changes the settings in place and leaves the screen open. The copy made in Open is untouched, so
// a cancel after a reset still returns to the values from before. The screen mode is not reset.
void SettingsScreen::Reset(EngineContext& ctx) {
  const EngineConfiguration& c = ctx.config();
  for (int g : {kRightClickAction, kVoicesContinueAfterClick, GlobalValue::kShowReadColour,
                GlobalValue::kSkipThroughChoices, kBacklogPresentation, kSoundWhileInactive, GlobalValue::kWindowRed,
                GlobalValue::kWindowGreen, GlobalValue::kWindowBlue, GlobalValue::kAutoSpeed, GlobalValue::kTextSpeed,
                GlobalValue::kSkipFollowsReadMarks}) {
    G(ctx, g) = c.SettingDefault(g);
  }
  G(ctx, GlobalValue::kWindowOpacity) = c.settings_values[0];
  for (int g : {kInstantText, GlobalValue::kShortEffectsWhileSkipping, GlobalValue::kLowMemory, kSlot31Switch,
                kMasterMute, kMusicMute, kMusicMute + 1, kMusicMute + 2, kMusicMute + 3}) {
    G(ctx, g) = 0;
  }
  for (int i = 0; i < 5; ++i) G(ctx, kMasterVolume + i) = c.sound_defaults[static_cast<size_t>(i)];
  // The ten separate sliders are reset only when the configuration uses them; otherwise their
  // volumes and mute bits keep what they hold.
  if (c.slider_volume_mode == 1) {
    for (int n = 0; n < kSliderCount; ++n)
      G(ctx, kSliderVolumes + n) = defs_.sliders[static_cast<size_t>(n)].default_volume;
    // One bit per slider, so a single 0 unmutes the whole set.
    G(ctx, kSliderMutes) = 0;
  }
  // Linked entries are given their own default here, not that of the entry they follow. Unused
  // entries get the 0 their definition starts with.
  for (int k = 0; k < kVoiceFilterCount; ++k)
    G(ctx, kCharacterVolumes + k) = defs_.filters[static_cast<size_t>(k)].default_volume;
  // For the two voice settings 0 clears the off bits and so switches the voices on; for the option
  // groups it selects the first choice.
  for (int g :
       {kCodeVoicesOff, kOptionGroups, kOptionGroups + 1, kOptionGroups + 2, kOptionGroups + 3, kFilterVoicesOff}) {
    G(ctx, g) = 0;
  }
  ctx.roles().sound().ApplyVolumes(ctx);
  ctx.roles().sound().Resume(ctx);
}

// --- Input ---------------------------------------------------------------------------

bool SettingsScreen::MouseMove(EngineContext& ctx) {
  // The hover state is left as it was during the lock, so the mark does not jump while the mode
  // changes.
  if (click_lock_ > 0) return true;
  // While the chooser is open the controls behind it get no hover.
  if (chooser_.open) {
    chooser_.hovered = ChooserHit(ctx);
    return true;
  }
  const int mx = ctx.input().mouse_x, my = ctx.input().mouse_y;
  int hovered = 0, side = 0;
  // Searches upwards and stops at the first hit, so where controls overlap the lower slot wins. On
  // the character page the slots below 89 are inactive, and starting there saves testing them.
  for (int slot = character_page_ ? 89 : 0; slot < kSettingsSlotCount && hovered == 0; ++slot) {
    if (character_page_ && slot > 89 && slot < 100) continue;
    if (!SlotActive(slot)) continue;
    const Control& c = controls_[static_cast<size_t>(slot)];
    if (c.rect.Contains(mx, my)) {
      hovered = slot + 1;
      break;
    }
    // The bar itself was tested first, so it wins where a button overlaps it. The buttons are
    // placed from the bar's top left corner.
    if (c.kind == 2 || c.kind == 3) {
      const Size b = defs_.button_size;
      const Rect minus{c.rect.x + defs_.button_minus.x, c.rect.y + defs_.button_minus.y, b.w, b.h};
      const Rect plus{c.rect.x + defs_.button_plus.x, c.rect.y + defs_.button_plus.y, b.w, b.h};
      if (minus.Contains(mx, my)) {
        hovered = slot + 1;
        // 1 stands for - and 2 for +, as SliderValueFromMouse expects; 0 is a hit on the control
        // itself.
        side = 1;
      } else if (plus.Contains(mx, my)) {
        hovered = slot + 1;
        side = 2;
      }
    }
  }
  if (dragging_) {
    // A drag keeps its slider while the mouse leaves the bar.
    if (hovered_ != 0 && side_ == 0 && IsSlider(hovered_ - 1)) {
      ClickSlot(ctx, hovered_ - 1, 0, true);
      return true;
    }
  }
  hovered_ = hovered;
  side_ = side;
  return true;
}

InputResult SettingsScreen::MouseDown(EngineContext& ctx, int bits) {
  if (click_lock_ > 0) return InputResult::kTaken;
  if (chooser_.open) {
    ChooserClick(ctx, bits);
    return InputResult::kTaken;
  }
  // Any press without the left button steps back: from the character page to the main page, and
  // from there out of the screen.
  if ((bits & kButtonLeft) == 0) {
    if (character_page_) {
      character_page_ = false;
      hovered_ = 0;
      ctx.roles().sound().PlaySystemSound(ctx, SystemSound::kCancel);
    } else {
      // Counts as a cancel only if the layout has a cancel control; without one the changes are
      // kept.
      Leave(ctx, controls_[65].kind != 0);
    }
    return InputResult::kTaken;
  }
  // Brings the hover up to the place of the press. dragging_ is set only afterwards, so this call
  // looks for a control instead of moving a slider.
  MouseMove(ctx);
  if (hovered_ == 0) return InputResult::kTaken;
  // Set before the click, because a click may end in Leave, which clears it; set afterwards, it
  // would outlive the screen's closing.
  dragging_ = true;
  ClickSlot(ctx, hovered_ - 1, side_, false);
  return InputResult::kTaken;
}

InputResult SettingsScreen::MouseUp(EngineContext&, int) {
  dragging_ = false;
  return InputResult::kTaken;
}

void SettingsScreen::Update(EngineContext&) {
  if (click_lock_ > 0) --click_lock_;
  // Runs from 0 to 239 and starts again; DrawSample turns it into the number of characters shown.
  sample_frames_ = (sample_frames_ + 1) % kSamplePeriodFrames;
}

// Gives the volume to the entry and to those that name it as `linked`. Links are followed one step
// only: an entry linked to a linked entry is not reached.
void SettingsScreen::SetLinkedCharacterVolumes(EngineContext& ctx, int entry, int value) {
  G(ctx, kCharacterVolumes + entry) = value;
  for (int k = 0; k < kVoiceFilterCount; ++k) {
    if (defs_.filters[static_cast<size_t>(k)].linked == entry) G(ctx, kCharacterVolumes + k) = value;
  }
}

void SettingsScreen::SetLinkedVoiceBits(EngineContext& ctx, int entry, bool off) {
  auto set = [&](int k) {
    int32_t& bits = G(ctx, kFilterVoicesOff);
    // Other entries keep their bits. Switching off entry 2, with entry 5 linked to it, turns 0
    // into 4 + 32 = 36.
    bits = off ? (bits | (1 << k)) : (bits & ~(1 << k));
  };
  set(entry);
  for (int k = 0; k < kVoiceFilterCount; ++k) {
    if (defs_.filters[static_cast<size_t>(k)].linked == entry) set(k);
  }
}

void SettingsScreen::PlayVoiceTest(EngineContext& ctx, const std::string& name) {
  ctx.roles().sound().StopVoice(ctx);
  ctx.roles().sound().PlayVoice(ctx, name);
}

// Works in three steps taken from the slot's row: the click sound, the change itself according to
// kind, and the follow-up in `then`. MouseDown calls it once per press; MouseMove calls it again
// with dragging set while a slider is held.
void SettingsScreen::ClickSlot(EngineContext& ctx, int slot, int side, bool dragging) {
  const SlotRow* row = RowOf(slot);
  // A drag must not repeat toggles or commands, so only sliders go on.
  if (!row || (dragging && row->kind != SlotKind::kSlider)) return;
  SoundRole& sound = ctx.roles().sound();
  Variables& v = ctx.vars();
  if (!dragging && row->traits.sound) sound.PlaySystemSound(ctx, SystemSound::kAccept);
  const int g = SettingOf(*row, slot);
  const int place = slot - row->first;
  switch (row->kind) {
    case SlotKind::kNothing:
      break;
    case SlotKind::kScreenMode:
      ctx.roles().system_screens().SetScreenMode(ctx, slot);
      click_lock_ = kScreenModeLockFrames;
      break;
    case SlotKind::kChoice:
      v.G(g) = ChoiceOf(*row, slot);
      break;
    case SlotKind::kToggle:
      // Any value other than 0 becomes 0, so a damaged setting is back in range after one click.
      v.G(g) = v.G(g) == 0 ? 1 : 0;
      break;
    case SlotKind::kSlider:
      // The setting is clamped before the step, so a saved 10000 counts as 255 and one press of -
      // gives 239.
      v.G(g) = SliderValueFromMouse(slot, side, SliderSetting(v, g), ctx.input().mouse_x);
      break;
    case SlotKind::kSpeedButton: {
      // These slots are laid out by the "TEXT_SPD" and "AUTO_SPD" entries alone.
      const auto& buttons = g == GlobalValue::kTextSpeed ? defs_.text_speed : defs_.auto_speed;
      v.G(g) = buttons[static_cast<size_t>(place)].value;
      break;
    }
    case SlotKind::kCodeVoiceSwitch:
      // Flips one voice's bit and leaves the rest: slot 35 is place 3 and changes the bit worth 8.
      v.G(g) ^= 1 << place;
      break;
    case SlotKind::kFilterVoiceSwitch:
      SetLinkedVoiceBits(ctx, place / 2, slot % 2 == 1);
      break;
    case SlotKind::kSliderMute: {
      const int n = place / 2;
      int32_t& bits = v.G(g);
      // When only the even button of a pair is laid out it has to do both jobs, so it toggles the
      // bit. With both present, odd sets and even clears, and a repeated click changes nothing.
      const bool even_alone = slot % 2 == 0 && controls_[static_cast<size_t>(slot + 1)].kind == 0;
      if (even_alone) {
        bits ^= 1 << n;
      } else if (slot % 2 == 1) {
        bits |= 1 << n;
      } else {
        bits &= ~(1 << n);
      }
      break;
    }
    case SlotKind::kFirstVoiceTest: {
      const std::string& part = defs_.filters[0].name;
      PlayVoiceTest(ctx, part.empty() ? std::string("CV_TEST") : part + "_TEST");
      break;
    }
    case SlotKind::kFilterVoiceTest:
      PlayVoiceTest(ctx, defs_.filters[static_cast<size_t>(place)].name + "_TEST");
      break;
    case SlotKind::kVolumeTest:
      PlayVolumeTest(ctx, place);
      break;
    case SlotKind::kEffectTest:
      sound.PlayEffect(ctx, "SE_TEST");
      break;
    case SlotKind::kLoopTest:
      sound.PlayLoopEffect(ctx, "LPSE_TEST", 0);
      break;
    case SlotKind::kFontChooser:
      OpenFontChooser(ctx);
      break;
    case SlotKind::kPage:
      // Without the page's base picture there is nothing to show, so the click changes nothing.
      if (voice_base_.loaded()) {
        character_page_ = !character_page_;
        // The other page has different controls, so the old hover slot may not exist there. The
        // next mouse move finds the new one.
        hovered_ = 0;
      }
      break;
    case SlotKind::kLeave:
      Leave(ctx, false);
      break;
    case SlotKind::kCancel:
      Leave(ctx, true);
      break;
    case SlotKind::kReset:
      Reset(ctx);
      break;
    case SlotKind::kLeaveToTitle:
    case SlotKind::kLeaveToExit:
      // Leave sets the sub screen to None, so the confirmation has to be opened after it.
      Leave(ctx, false);
      ctx.roles().system_screens().OpenConfirmation(
          ctx, row->kind == SlotKind::kLeaveToTitle ? ConfirmKind::Title : ConfirmKind::Exit);
      break;
  }
  // Runs after the change, so the sound and the message window read the new setting. The rows that
  // leave the screen have kNothing here.
  switch (row->traits.then) {
    case Then::kNothing:
      break;
    case Then::kInstantTextSpeed:
      // Applies only to layouts with neither a text speed slider nor speed buttons, where these
      // two choices are the player's one way to set it: slot 4 gives 255 and slot 3 gives 180.
      if (controls_[81].kind == 0 && defs_.text_speed.empty()) v.G(GlobalValue::kTextSpeed) = slot == 4 ? 255 : 180;
      break;
    case Then::kLinkedVolumes:
      // The run starts at slot 100, so the place is the entry's number. The entry's own value is
      // written a second time without effect.
      SetLinkedCharacterVolumes(ctx, place, v.G(g));
      [[fallthrough]];
    case Then::kVolumes:
      sound.ApplyVolumes(ctx);
      break;
    case Then::kMutes:
      sound.ApplyMuteSettings(ctx);
      break;
    case Then::kWindow:
      ctx.roles().message_window().Refresh(ctx);
      break;
  }
}

void SettingsScreen::PlayVolumeTest(EngineContext& ctx, int test) {
  SoundRole& sound = ctx.roles().sound();
  const std::string& name = defs_.tests[static_cast<size_t>(test)].name;
  switch (test) {
    case 0:
      PlayVoiceTest(ctx, name);
      break;
    case 1:
      sound.PlayEffect(ctx, name);
      break;
    case 2:
      sound.PlayLoopEffect(ctx, name, 0);
      break;
    case 3:
      // The system test is the click sound itself and ignores the test's name. The table row has
      // no click sound, so it is not played twice.
      sound.PlaySystemSound(ctx, SystemSound::kAccept);
      break;
    default:
      sound.PlayBackgroundVoices(ctx, name);
      break;
  }
}

// --- Drawing -------------------------------------------------------------------------

void SettingsScreen::DrawKnob(EngineContext& ctx, Point o, int slot, int value) {
  Kit& kit = ctx.kit();
  const Rect r = controls_[static_cast<size_t>(slot)].rect;
  if (defs_.volume_knob > 0) {
    // Rounds the length down to whole steps: value 200 on a bar 100 wide gives 78, and with steps
    // of 12 that becomes 72.
    int length = value * r.w / 256 / defs_.volume_knob * defs_.volume_knob;
    // A low value would round down to nothing; one step keeps it apart from 0.
    if (value != 0) length = std::max(length, defs_.volume_knob);
    if (on_.loaded() && length > 0) kit.DrawPartGraph(o.x + r.x, o.y + r.y, {r.x, r.y, length, r.h}, on_.graph);
    return;
  }
  if (!knob_.loaded()) return;
  const int k = knob_.image.width;
  // The knob travels over the width left beside it and is centred in height. On a slider 220 wide
  // with a knob of 20, value 127 puts it 99 pixels in.
  kit.DrawGraph(o.x + r.x + value * (r.w - k) / 256, o.y + r.y + (r.h - knob_.image.height) / 2, knob_.graph);
}

void SettingsScreen::DrawSample(EngineContext& ctx, Point o) {
  Kit& kit = ctx.kit();
  const Rect r = controls_[82].rect;
  const int opacity = std::clamp(G(ctx, GlobalValue::kWindowOpacity), 0, 255);
  // With this type the window is cut from the lit picture, and no sample text is drawn.
  if (defs_.sample_type == 1) {
    if (!on_.loaded()) return;
    kit.SetBlend(opacity);
    kit.DrawPartGraph(o.x + r.x, o.y + r.y, r, on_.graph);
    kit.SetBlend(255);
    return;
  }
  kit.SetBlend(opacity);
  if (sample_.loaded()) {
    kit.DrawGraph(o.x + r.x, o.y + r.y, sample_.graph);
  } else {
    const bool recolour = G(ctx, GlobalValue::kWindowRecolour) != 0;
    const auto channel = [&](int g) {
      // Without recolouring the box is a fixed dark grey of 40 in each channel. The clamp keeps a
      // damaged setting from wrapping in the cast to eight bits.
      return recolour ? static_cast<uint8_t>(std::clamp(G(ctx, g), 0, 255)) : uint8_t{40};
    };
    kit.DrawBox({o.x + r.x, o.y + r.y, r.w, r.h},
                render::MakePixel(channel(GlobalValue::kWindowRed), channel(GlobalValue::kWindowGreen),
                                  channel(GlobalValue::kWindowBlue)));
  }
  // Back to full strength first, so the text stays readable however faint the window is.
  kit.SetBlend(255);
  // The sample text types itself out at the speed the message window will use.
  const std::string text = Sjis("文字の速さはこのくらいです。");
  const int speed = std::clamp(G(ctx, GlobalValue::kTextSpeed), 0, 255);
  // Updates per character: speed 180 gives 76 / 16 + 1 = 5. At 255 the result is 0, which stands
  // for the whole text at once and keeps the division below from being reached.
  const int per_char = speed >= 255 ? 0 : (256 - speed) / 16 + 1;
  size_t shown = text.size();
  if (per_char > 0) {
    const size_t chars = static_cast<size_t>(sample_frames_ / per_char);
    shown = 0;
    // Goes forward by characters, not bytes, so a two-byte Shift-JIS character is never cut in
    // half.
    for (size_t n = 0; shown < text.size() && n < chars; ++n)
      shown += IsSjisLead(static_cast<uint8_t>(text[shown])) ? 2 : 1;
    shown = std::min(shown, text.size());
  }
  kit.DrawKitText(o.x + r.x + 8, o.y + r.y + (r.h - kit.KitTextHeight()) / 2, text.substr(0, shown),
                  render::MakePixel(255, 255, 255));
}

// Draws from back to front: the base picture, lit controls, the hover mark, knobs, the sample, the
// hover image and finally the font chooser. The knobs come after the hover mark, which would
// otherwise cover them.
void SettingsScreen::Draw(EngineContext& ctx) {
  if (!open_) return;
  Kit& kit = ctx.kit();
  const Point o = ctx.input().picture_offset;
  const bool voice_page = character_page_ && voice_base_.loaded();
  const Picture& base = voice_page ? voice_base_ : base_;
  const Picture& on = voice_page ? voice_on_ : on_;
  const Picture& hover = voice_page ? voice_hover_ : hover_;
  kit.DrawGraph(o.x, o.y, base.graph, false);

  const int h = hovered_ - 1;
  const SettingsDefinitions::HoverImage* hover_image = nullptr;
  if (h >= 0) {
    for (const auto& hi : defs_.hover_images) {
      // The image number is checked before it is used as an index. The loop does not stop at a
      // hit, so where ranges overlap the last entry wins.
      if (h >= hi.first && h < hi.first + hi.count && hi.image >= 1 && hi.image <= 10 &&
          hover_images_[static_cast<size_t>(hi.image - 1)].loaded()) {
        hover_image = &hi;
      }
    }
  }
  for (int slot = 0; slot < kSettingsSlotCount; ++slot) {
    if (!SlotActive(slot) || !on.loaded()) continue;
    if (Lit(ctx, slot)) {
      const Rect r = controls_[static_cast<size_t>(slot)].rect;
      kit.DrawPartGraph(o.x + r.x, o.y + r.y, r, on.graph);
    }
  }
  // A control with a loaded hover image gets that image alone, without the ordinary mark.
  if (h >= 0 && !hover_image) {
    const Rect r = controls_[static_cast<size_t>(h)].rect;
    if (hover.loaded()) {
      kit.DrawPartGraph(o.x + r.x, o.y + r.y, r, hover.graph);
    } else if (on.loaded()) {
      kit.SetBlend(128);
      kit.DrawPartGraph(o.x + r.x, o.y + r.y, r, on.graph);
      kit.SetBlend(255);
    }
  }
  for (int slot = 0; slot < kSettingsSlotCount; ++slot) {
    if (!SlotActive(slot)) continue;
    if (std::optional<int> value = SliderValue(ctx, slot)) DrawKnob(ctx, o, slot, *value);
  }
  if (!voice_page && (controls_[82].kind != 0)) DrawSample(ctx, o);
  // Drawn after the knobs and the sample because its offset may place it over other controls.
  if (hover_image) {
    const Rect r = controls_[static_cast<size_t>(h)].rect;
    kit.DrawGraph(o.x + r.x + hover_image->offset.x, o.y + r.y + hover_image->offset.y,
                  hover_images_[static_cast<size_t>(hover_image->image - 1)].graph);
  }
  if (chooser_.open) DrawFontChooser(ctx, o);
}

// --- The font chooser ----------------------------------------------------------------

Rect SettingsScreen::ChooserPanel(EngineContext& ctx) const {
  // The panel is 3 * 200 + 20 = 620 wide and 17 * 20 + 30 = 370 high: sixteen rows of names, one
  // of entries, and margins above, between and below. On a screen of 800 by 600 it starts at (90,
  // 115).
  const int w = kChooserColumns * kColumnWidth + 2 * kChooserMargin;
  const int h = (kChooserRows + 1) * kRowHeight + 3 * kChooserMargin;
  return {(ctx.config().screen_width - w) / 2, (ctx.config().screen_height - h) / 2, w, h};
}

Rect SettingsScreen::ChooserNameRect(EngineContext& ctx, int index) const {
  const Rect p = ChooserPanel(ctx);
  // Names run down a column before the next one starts: index 17 is column 1, row 1.
  return {p.x + kChooserMargin + index / kChooserRows * kColumnWidth,
          p.y + kChooserMargin + index % kChooserRows * kRowHeight, kColumnWidth, kRowHeight};
}

Rect SettingsScreen::ChooserEntryRect(EngineContext& ctx, ChooserEntry entry) const {
  const Rect p = ChooserPanel(ctx);
  const int y = p.y + 2 * kChooserMargin + kChooserRows * kRowHeight, x = p.x + kChooserMargin;
  const int e = static_cast<int>(entry);
  // The tests and the numbers 3 and 8 below depend on the order of ChooserEntry: two arrows, bold,
  // five sizes, three offsets, apply. The last entry ends at 510 + 90 = 600, the full width
  // between the margins.
  if (e <= 1) return {x + 36 * e, y, 32, kRowHeight};                                                    // ← →
  if (e == 2) return {x + 80, y, 48, kRowHeight};                                                        // 太字
  if (e < static_cast<int>(ChooserEntry::kOffset0)) return {x + 140 + 34 * (e - 3), y, 30, kRowHeight};  // sizes
  if (e < static_cast<int>(ChooserEntry::kApply)) return {x + 320 + 30 * (e - 8), y, 26, kRowHeight};    // offsets
  return {x + 510, y, 90, kRowHeight};
}

int SettingsScreen::ChooserHit(EngineContext& ctx) const {
  const int mx = ctx.input().mouse_x, my = ctx.input().mouse_y;
  const auto& names = hooks_.fonts().Names();
  const int first = chooser_.page * kChooserPerPage;
  // The second condition ends a last page that is not full, so its blank places cannot be hit.
  for (int i = 0; i < kChooserPerPage && first + i < static_cast<int>(names.size()); ++i) {
    if (ChooserNameRect(ctx, i).Contains(mx, my)) return i;
  }
  for (int e = 0; e < kChooserEntryCount; ++e) {
    // Names return 0 to 47, their place on the page, and entries return 100 and up, so one number
    // carries both; -1 means neither.
    if (ChooserEntryRect(ctx, static_cast<ChooserEntry>(e)).Contains(mx, my)) return 100 + e;
  }
  return -1;
}

void SettingsScreen::OpenFontChooser(EngineContext& ctx) {
  // The chooser cannot open without a font source, and its other methods run only while it is
  // open, so they call the hook without a test.
  if (!hooks_.fonts) return;
  const EngineConfiguration& c = ctx.config();
  const auto& names = hooks_.fonts().Names();
  chooser_ = {};
  chooser_.open = true;
  // Clicks change these three in the configuration at once, so closing without applying needs the
  // old values. The font name needs no copy: the choice stays in chooser_.selected until it is
  // applied.
  chooser_.saved_bold = c.font_bold;
  chooser_.saved_adj = c.font_adj;
  chooser_.saved_y_adj = c.font_y_adj;
  const auto current = std::find(names.begin(), names.end(), c.font_name);
  chooser_.selected = current == names.end() ? -1 : static_cast<int>(current - names.begin());
  // Opens on the page that holds the current font; if that font is not in the list, page 0 is
  // shown. The page must be set before ChooserHit, which reads it.
  if (chooser_.selected >= 0) chooser_.page = chooser_.selected / kChooserPerPage;
  chooser_.hovered = ChooserHit(ctx);
}

void SettingsScreen::CloseFontChooser(EngineContext& ctx, bool apply) {
  EngineConfiguration& c = ctx.config();
  const auto& names = hooks_.fonts().Names();
  if (apply) {
    // With nothing selected the configured name is kept, and applying changes only size, weight
    // and offset.
    if (chooser_.selected >= 0 && chooser_.selected < static_cast<int>(names.size())) {
      c.font_name = names[static_cast<size_t>(chooser_.selected)];
    }
    const FontCatalog& fonts = hooks_.fonts();
    const FontFace* face = fonts.Resolve(c.font_name);
    // The configured name may have no face in the catalogue; the fallback then takes its place,
    // while font_name keeps the name.
    if (!face) face = fonts.Fallback();
    if (face && hooks_.set_message_face) hooks_.set_message_face(*face);
    // Must be set before the atlas is built, so that the glyphs get the new size.
    c.message_font_size = c.base_font_size + c.font_adj;
    // Rendering the atlas anew stores the font settings.
    ctx.roles().message_window().BuildGlyphAtlas(ctx, /*reuse_font_set=*/false);
    ctx.roles().message_window().Refresh(ctx);
  } else {
    c.font_bold = chooser_.saved_bold;
    c.font_adj = chooser_.saved_adj;
    c.font_y_adj = chooser_.saved_y_adj;
  }
  chooser_ = {};
  hovered_ = 0;
}

void SettingsScreen::ChooserClick(EngineContext& ctx, int bits) {
  const int hit = ChooserHit(ctx);
  // Anything but a left click on a name or an entry closes the chooser and undoes the changes,
  // even a click on an empty part of the panel.
  if ((bits & kButtonLeft) == 0 || hit < 0) {
    CloseFontChooser(ctx, false);
    return;
  }
  EngineConfiguration& c = ctx.config();
  const int count = static_cast<int>(hooks_.fonts().Names().size());
  // Rounds up: 100 names give 147 / 48 = 3 pages. At least one page is kept, since the page steps
  // below divide by this number.
  const int pages = std::max(1, (count + kChooserPerPage - 1) / kChooserPerPage);
  if (hit < 100) {
    // Only marks the name; the font changes when the choice is applied. Hit 5 on page 2 is name 2
    // * 48 + 5 = 101.
    chooser_.selected = chooser_.page * kChooserPerPage + hit;
    return;
  }
  const int e = hit - 100;
  if (e == static_cast<int>(ChooserEntry::kPrevious)) {
    // Adding pages - 1 steps back without going negative: from page 0 of 3 it gives 2.
    chooser_.page = (chooser_.page + pages - 1) % pages;
  } else if (e == static_cast<int>(ChooserEntry::kNext)) {
    chooser_.page = (chooser_.page + 1) % pages;
  } else if (e == static_cast<int>(ChooserEntry::kBold)) {
    c.font_bold = c.font_bold == 0 ? 1 : 0;
  } else if (e < static_cast<int>(ChooserEntry::kOffset0)) {
    // The five size entries give -2 to 2, counted from kSizeMinus2.
    c.font_adj = e - static_cast<int>(ChooserEntry::kSizeMinus2) - 2;
  } else if (e < static_cast<int>(ChooserEntry::kApply)) {
    // The three offset entries give 0, 2 and 4.
    c.font_y_adj = 2 * (e - static_cast<int>(ChooserEntry::kOffset0));
  } else {
    CloseFontChooser(ctx, true);
  }
}

void SettingsScreen::DrawFontChooser(EngineContext& ctx, Point o) {
  Kit& kit = ctx.kit();
  const EngineConfiguration& c = ctx.config();
  const Rect p = ChooserPanel(ctx);
  kit.SetBlend(208);
  kit.DrawBox({o.x + p.x, o.y + p.y, p.w, p.h}, render::MakePixel(64, 64, 64));
  kit.SetBlend(255);
  const render::Pixel white = render::MakePixel(255, 255, 255);
  kit.DrawBox({o.x + p.x, o.y + p.y, p.w, 1}, white);
  kit.DrawBox({o.x + p.x, o.y + p.y + p.h - 1, p.w, 1}, white);
  kit.DrawBox({o.x + p.x, o.y + p.y, 1, p.h}, white);
  kit.DrawBox({o.x + p.x + p.w - 1, o.y + p.y, 1, p.h}, white);
  const int text_dy = (kRowHeight - kit.KitTextHeight()) / 2;
  const auto& names = hooks_.fonts().Names();
  const int first = chooser_.page * kChooserPerPage;
  for (int i = 0; i < kChooserPerPage && first + i < static_cast<int>(names.size()); ++i) {
    const Rect r = ChooserNameRect(ctx, i);
    // The hover colour goes before the colour of the chosen name, so a selected name under the
    // mouse still shows as hovered.
    const render::Pixel colour = chooser_.hovered == i            ? kHoveredFace
                                 : first + i == chooser_.selected ? kCurrentFace
                                                                  : kPlainFace;
    kit.DrawKitText(o.x + r.x + 4, o.y + r.y + text_dy, names[static_cast<size_t>(first + i)], colour);
  }
  // Indexed by ChooserEntry, so the labels must follow its order. One label too many would not
  // compile, but a missing one would leave an entry blank.
  static const std::array<std::string, kChooserEntryCount> labels = {
      Sjis("←"), Sjis("→"), Sjis("太字"), "-2", "-1", "0", "+1", "+2", "0", "2", "4", Sjis("適用終了")};
  for (int e = 0; e < kChooserEntryCount; ++e) {
    const Rect r = ChooserEntryRect(ctx, static_cast<ChooserEntry>(e));
    bool current = false;
    if (e == static_cast<int>(ChooserEntry::kBold)) current = c.font_bold != 0;
    if (e >= static_cast<int>(ChooserEntry::kSizeMinus2) && e < static_cast<int>(ChooserEntry::kOffset0)) {
      // The same sum as in ChooserClick; the two must change together or the wrong size would be
      // marked as current.
      current = c.font_adj == e - static_cast<int>(ChooserEntry::kSizeMinus2) - 2;
    }
    if (e >= static_cast<int>(ChooserEntry::kOffset0) && e < static_cast<int>(ChooserEntry::kApply)) {
      current = c.font_y_adj == 2 * (e - static_cast<int>(ChooserEntry::kOffset0));
    }
    const render::Pixel colour = chooser_.hovered == 100 + e ? kHoveredFace : current ? kCurrentFace : kPlainFace;
    kit.DrawKitText(o.x + r.x + 2, o.y + r.y + text_dy, labels[static_cast<size_t>(e)], colour);
  }
}

}  // namespace tsu
